#include "normal/undo.h"

#include "editor.h"

namespace {

constexpr char escKey = 27;

// The recorded place can outlive its line when another file is edited; the
// undo string must then not run on memory that is gone.
bool changeStartInBuffer(const Editor& ed) {
  const LinePos& start = ed.undo.changeStart;
  for (const Line* l = ed.buffer.fileStart.line; l != nullptr && l->next != nullptr; l = l->next) {
    if (l == start.line) return start.index >= 0 && start.index <= lineLength(l);
  }
  return false;
}

// Joins the next line back at the cursor. An empty line joined on leaves the
// cursor at the end, where the next inserted line break stood.
void joinBack(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  const Line* next = cursor.line->next;
  const bool nextEmpty = next != nullptr && next->text[0] == '\0';
  const int32_t length = lineLength(cursor.line);
  if (joinLines(ed) && nextEmpty) cursor.index = length;
}

// Takes the inserted keys out again, recording them as the insertion that
// puts them back.
void removeInsertion(Editor& ed) {
  UndoState& u = ed.undo;
  LinePos& cursor = ed.buffer.cursor;
  cursor = u.changeStart;
  u.undoBuffer.assign(1, 'i');
  for (int64_t i = 0; i < u.lastInsertCount; ++i) {
    int ch = charAt(cursor);
    if (ch == 0) {
      u.undoBuffer += '\n';
      joinBack(ed);
    } else {
      u.undoBuffer += static_cast<char>(ch);
      deleteChar(ed, false);
    }
  }
  if (charAt(cursor) == 0 && cursor.index > 0) --cursor.index;
  u.undoBuffer += escKey;
  u.redoBuffer = u.undoBuffer;
  u.lastInsertCount = -1;
  updateScreen(ed);
}

}  // namespace

void resetUndo(Editor& ed) {
  ed.undo.lastInsertCount = 0;
  ed.undo.undoBuffer.clear();
  ed.undo.changeStart.line = nullptr;
}

std::string buildCommandString(int a, int b, int c) {
  std::string s;
  for (int key : {a, b, c}) {
    if (key == 0) break;
    s += static_cast<char>(key);
  }
  return s;
}

void undoCommand(Editor& ed) {
  cancelOperator(ed);
  UndoState& u = ed.undo;
  const bool hasStart = u.changeStart.line != nullptr && changeStartInBuffer(ed);
  if (!u.undoValid || (u.changeStart.line != nullptr && !hasStart)) {
    showMessage(ed, "Sorry, can't undo last edit");
    return;
  }
  if (!u.undoBuffer.empty() && hasStart) {
    ed.buffer.cursor = u.changeStart;
    stuffInput(ed, u.undoBuffer);
    u.undoBuffer.clear();
  }
  if (u.lastInsertCount > 0 && hasStart) removeInsertion(ed);
  u.undoValid = false;
}

void repeatCommand(Editor& ed) {
  cancelOperator(ed);
  stuffInput(ed, ed.undo.redoBuffer);
}
