#include "normal/commands.h"

#include <cstring>

#include "editor.h"

namespace {

constexpr int escKey = 27;

bool isLetter(int ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool isWordChar(int ch) {
  return isLetter(ch) || (ch >= '0' && ch <= '9') || ch == '_';
}

int otherCase(int ch) {
  return (ch >= 'a' && ch <= 'z') ? ch - 'a' + 'A' : ch - 'A' + 'a';
}

void queueCount(Editor& ed) {
  if (ed.loop.commandCount != 0) stuffNumber(ed, ed.loop.commandCount);
}

// The commands that are only other keys: the keys, and whether the count
// goes in front of them.
struct QueuedKeys {
  int key;
  const char* keys;
  bool takesCount;
};

constexpr QueuedKeys queuedKeysTable[] = {
    {'s', "c.", true},   // change count characters
    {'D', "d$", false},  // delete to the end of the line
    {'C', "c$", false},  // change to the end of the line
    {'Y', "yy", true},   // yank count lines
};

// Puts the cursor on the last character of its line (column 0 when empty).
void toLastChar(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  int32_t length = lineLength(cursor.line);
  cursor.index = length > 0 ? length - 1 : 0;
  ed.cursorTracking.wantColumnStale = true;
}

// Moves the next line's text, but for its first `skip` bytes, onto the end
// of the cursor line, after a space when `space` is set.
void appendNextLine(Editor& ed, int32_t skip, bool space) {
  LinePos& cursor = ed.buffer.cursor;
  Line* joined = cursor.line;
  Line* next = joined->next;
  const int32_t length = lineLength(joined);
  char* at = joined->text + length;
  if (space) *at++ = ' ';
  std::memcpy(at, next->text + skip, static_cast<size_t>(lineLength(next) - skip) + 1);
  cursor = LinePos{next, 0};
  deleteLines(ed, 1);
  cursor = LinePos{joined, length};
}

}  // namespace

bool joinLines(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  Line* next = cursor.line->next;
  if (next == nullptr || next->next == nullptr) return false;
  const int32_t n = lineLength(next);
  if (!growLine(ed, n)) return false;
  // Onto an empty line the appended text stands alone, with no space.
  const bool wasEmpty = lineEmpty(ed);
  const int32_t length = lineLength(cursor.line);
  toLastChar(ed);
  const int32_t column = cursor.index;
  if (n == 0) {
    appendNextLine(ed, 0, false);
    cursor.index = column;
    return true;
  }
  // The appended text's leading blanks give way to one space, all in the one
  // copy; only a space that needs a byte more than the line holds is added
  // after it, as any typed byte would be.
  const auto blanks = static_cast<int32_t>(std::strspn(next->text, " \t"));
  const bool spaceFits = int64_t{length} + 1 + n - blanks < cursor.line->size;
  appendNextLine(ed, blanks, !wasEmpty && spaceFits);
  if (!wasEmpty) {
    if (spaceFits) {
      ++cursor.index;
    } else {
      insertChar(ed, ' ');
    }
  }
  // Appended blanks alone leave the cursor past the end: keep it on the text.
  if (charAt(cursor) == 0 && cursor.index > 0) --cursor.index;
  return true;
}

std::string oneCharString(int key) {
  return std::string(1, static_cast<char>(key));
}

void deleteCharCommand(Editor& ed) {
  cancelOperator(ed);
  if (lineEmpty(ed)) {
    termBeep(ed);
    return;
  }
  queueCount(ed);
  stuffInput(ed, "d.");
}

void deleteBackCommand(Editor& ed) {
  cancelOperator(ed);
  if (!oneLeft(ed)) {
    termBeep(ed);
    return;
  }
  UndoState& u = ed.undo;
  u.redoBuffer = buildCommandString('X');
  resetUndo(ed);
  u.undoBuffer = buildCommandString('i', charAt(ed.buffer.cursor), escKey);
  u.changeStart = ed.buffer.cursor;
  deleteChar(ed, true);
  updateCursorLine(ed);
}

void replaceCommand(Editor& ed) {
  cancelOperator(ed);
  LinePos& cursor = ed.buffer.cursor;
  // The replacement key is taken even when there is nothing to replace:
  // left waiting, a "." after r would repeat the failing r for ever.
  int key = nextKey(ed) & 0xFF;
  if (lineEmpty(ed) || charAt(cursor) == 0) {
    termBeep(ed);
    return;
  }
  if (key == escKey) return;
  // A line's text cannot hold the byte 0: it would end the line there.
  if (key == 0) {
    termBeep(ed);
    return;
  }
  UndoState& u = ed.undo;
  resetUndo(ed);
  u.undoBuffer = buildCommandString('r', charAt(cursor));
  u.changeStart = cursor;
  putCharAt(cursor, key);
  u.redoBuffer = buildCommandString('r', key);
  noteChange(ed.buffer);
  u.undoValid = true;
  updateCursorLine(ed);
}

void toggleCaseCommand(Editor& ed) {
  cancelOperator(ed);
  if (lineEmpty(ed)) {
    termBeep(ed);
    return;
  }
  int ch = charAt(ed.buffer.cursor);
  if (isLetter(ch)) {
    stuffInput(ed, "r");
    stuffInput(ed, oneCharString(otherCase(ch)));
  }
  stuffInput(ed, "l");
}

void joinCommand(Editor& ed) {
  cancelOperator(ed);
  if (!joinLines(ed)) {
    termBeep(ed);
    return;
  }
  UndoState& u = ed.undo;
  resetUndo(ed);
  u.changeStart = ed.buffer.cursor;
  u.undoBuffer = buildCommandString('i', '\n', escKey);
  u.redoBuffer = buildCommandString('J');
  updateScreen(ed);
}

void queuedCommand(Editor& ed, int key) {
  for (const QueuedKeys& row : queuedKeysTable) {
    if (row.key != key) continue;
    if (row.takesCount) queueCount(ed);
    stuffInput(ed, row.keys);
    return;
  }
  termBeep(ed);
}

void tagWordCommand(Editor& ed) {
  cancelOperator(ed);
  LinePos& cursor = ed.buffer.cursor;
  const LinePos saved = cursor;
  while (isWordChar(charAt(cursor)) && oneLeft(ed)) {
  }
  if (!isWordChar(charAt(cursor))) oneRight(ed);
  stuffInput(ed, ":ta ");
  while (isWordChar(charAt(cursor))) {
    stuffInput(ed, oneCharString(charAt(cursor)));
    if (!oneRight(ed)) break;
  }
  stuffInput(ed, "\n");
  cursor = saved;
}

void alternateFileCommand(Editor& ed) {
  cancelOperator(ed);
  stuffInput(ed, ":e #\n");
}
