#include "editor.h"
#include "normal/commands.h"

namespace {

// Each readies the cursor for its insertion; false when it cannot.
using Prepare = bool (*)(Editor&);

bool afterCursor(Editor& ed) {
  if (charAt(ed.buffer.cursor) != 0) incPos(ed.buffer.cursor);
  return true;
}

bool afterLine(Editor& ed) {
  toLineEnd(ed);
  return afterCursor(ed);
}

bool atCursor(Editor&) {
  return true;
}

bool atFirstNonBlank(Editor& ed) {
  toLineStart(ed, true);
  return true;
}

// A line that cannot be made leaves the cursor on its line.
bool openedLine(Editor& ed, Direction direction) {
  const Line* before = ed.buffer.cursor.line;
  openLine(ed, direction);
  return ed.buffer.cursor.line != before;
}

bool lineBelow(Editor& ed) {
  return openedLine(ed, Direction::forward);
}
bool lineAbove(Editor& ed) {
  return openedLine(ed, Direction::backward);
}

struct InsertRow {
  int key;
  Prepare prepare;
  const char* undoString;  // what `u` runs at once after an empty insertion
  bool fromLineStart;
};

constexpr InsertRow insertTable[] = {
    {'a', afterCursor, "", false}, {'A', afterLine, "", false},       {'i', atCursor, "", false},
    {0x82, atCursor, "", false},   {'I', atFirstNonBlank, "", false}, {'o', lineBelow, "J", true},
    {'O', lineAbove, "", true},
};

}  // namespace

void insertCommand(Editor& ed, int key) {
  cancelOperator(ed);
  const int k = key & 0xFF;
  for (const InsertRow& row : insertTable) {
    if (row.key != k) continue;
    if (!row.prepare(ed)) return;
    resetUndo(ed);
    ed.undo.undoBuffer = row.undoString;
    startInsert(ed, oneCharString(k).c_str(), row.fromLineStart);
    return;
  }
}

void zCommand(Editor& ed) {
  if ((nextKey(ed) & 0xFF) != 'Z') {
    termBeep(ed);
    return;
  }
  if (ed.buffer.changed) {
    // Staying in the editor leaves a pending operator for the next key.
    ed.interpreter.skipEndRule = true;
    if (!ed.files.fileName) {
      showError(ed, "No output file");
      return;
    }
    if (writeFile(ed, *ed.files.fileName, std::nullopt, std::nullopt) == 0) return;
  }
  leaveEditor(ed);
}
