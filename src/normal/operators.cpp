#include "normal/operators.h"

#include <algorithm>

#include "editor.h"

namespace {

constexpr int escKey = 27;

struct Region {
  LinePos top;
  LinePos bottom;
  int32_t lines;
};

// From operatorStart to the cursor, in buffer order.
Region takeRegion(const Editor& ed) {
  Region r{ed.interpreter.operatorStart, ed.buffer.cursor, 0};
  if (posBefore(r.bottom, r.top)) swapPos(r.top, r.bottom);
  r.lines = countLines(r.top, r.bottom);
  return r;
}

// An exclusive motion leaves out the position it ends on. One that ends in
// column 0 of a later line ends the region on the line before, so that a
// word motion to the next line takes nothing from that line.
void excludeEnd(const Editor& ed, const LinePos& top, LinePos& bottom) {
  if (ed.interpreter.motionInclusive) return;
  if (bottom.index != 0) {
    --bottom.index;
  } else if (bottom.line != top.line) {
    bottom.line = bottom.line->prev;
    bottom.index = std::max(lineLength(bottom.line) - 1, 0);
  }
}

// The region of a character-wise operator, its end as the motion meant it.
Region characterRegion(const Editor& ed) {
  Region r = takeRegion(ed);
  excludeEnd(ed, r.top, r.bottom);
  r.lines = countLines(r.top, r.bottom);
  return r;
}

bool reportLines(const Editor& ed, int32_t n) {
  return n > ed.params[param::report];
}

void appendKey(std::string& s, int key) {
  s += static_cast<char>(key);
}

// The repeat string of an operator: its letter, the count when there is
// one, the motion key and the target key; a 0 ends it early.
std::string operatorString(int op, int key, int target, int32_t count) {
  std::string s;
  appendKey(s, op);
  if (count != 0) s += std::to_string(count);
  for (int k : {key, target}) {
    if (k == 0) break;
    appendKey(s, k);
  }
  return s;
}

// Copies top to bottom, both included, with each line end as LF.
bool copyRegion(Editor& ed, LinePos top, const LinePos& bottom) {
  YankState& y = ed.yank;
  while (posAtOrBefore(top, bottom)) {
    int ch = charAt(top);
    y.yankBuffer += static_cast<char>(ch == 0 ? '\n' : ch);
    if (y.yankBuffer.size() > yankLimit) {
      showMessage(ed, "yank too big for buffer");
      y.yankBuffer.clear();
      y.yankMode = YankMode::nothing;
      return false;
    }
    if (incPos(top) == -1) break;
  }
  return true;
}

void deleteAcrossLines(Editor& ed, const Region& r) {
  LinePos& cursor = ed.buffer.cursor;
  deleteChars(ed, lineLength(cursor.line) - cursor.index);
  const LinePos remembered = cursor;
  cursor = LinePos{cursor.line->next, 0};
  if (r.lines > 2) deleteLines(ed, r.lines - 2);
  cursor.index = 0;
  deleteChars(ed, r.bottom.index + 1);
  cursor = remembered;
  joinLines(ed);
}

void deleteCharacters(Editor& ed, const Region& r) {
  if (r.lines == 1) {
    deleteChars(ed, r.bottom.index - r.top.index + 1);
    return;
  }
  deleteAcrossLines(ed, r);
}

// False when the region did not fit the yank buffer and the delete was
// declined.
bool deleteRegion(Editor& ed, int key, int target, int32_t count) {
  if (!yankOperator(ed)) {
    constexpr const char* prompt = "yank buffer exceeded: press <y> to confirm";
    showMessage(ed, prompt);
    if (promptedKey(ed, prompt) != 'y') {
      showMessage(ed, "delete aborted");
      ed.buffer.cursor = ed.interpreter.operatorStart;
      return false;
    }
  }
  const bool linewise = ed.interpreter.motionLinewise;
  const Region r = linewise ? takeRegion(ed) : characterRegion(ed);
  ed.buffer.cursor = r.top;
  updateCursor(ed);
  if (linewise)
    deleteLines(ed, r.lines);
  else
    deleteCharacters(ed, r);
  ed.undo.redoBuffer = operatorString('d', key, target, count);
  if (!linewise && r.lines == 1)
    updateCursorLine(ed);
  else
    updateScreen(ed);
  if (reportLines(ed, r.lines)) showFormatted(ed, "%d fewer lines", r.lines);
  return true;
}

}  // namespace

bool yankOperator(Editor& ed) {
  Interpreter& in = ed.interpreter;
  YankState& y = ed.yank;
  Region r = takeRegion(ed);
  const bool ownYank = in.pendingOperator == Operator::yank;
  y.yankMode = in.motionLinewise ? YankMode::lines : YankMode::characters;
  y.yankBuffer.clear();
  if (in.motionLinewise) {
    r.top.index = 0;
    r.bottom.index = lineLength(r.bottom.line);
    if (decPos(r.bottom) == -1) {
      // An empty first line: the yank holds one empty line.
      if (ownYank) ed.buffer.cursor = in.operatorStart;
      return true;
    }
  } else {
    r = characterRegion(ed);
  }
  if (!copyRegion(ed, r.top, r.bottom)) return false;
  if (ownYank) {
    ed.buffer.cursor = in.operatorStart;
    if (reportLines(ed, r.lines)) showFormatted(ed, "%d lines yanked", r.lines);
  }
  return true;
}

void deleteOperator(Editor& ed, int key, int target, int32_t count) {
  if (!deleteRegion(ed, key, target, count)) return;
  // A region that starts on a line's end (an exclusive motion back to a
  // match of the empty string there) leaves the cursor on the text.
  LinePos& cursor = ed.buffer.cursor;
  if (charAt(cursor) == 0 && cursor.index > 0) --cursor.index;
}

void changeOperator(Editor& ed, int key, int target, int32_t count) {
  const Interpreter& in = ed.interpreter;
  const LinePos later =
      posBefore(ed.buffer.cursor, in.operatorStart) ? in.operatorStart : ed.buffer.cursor;
  const bool atEnd = atLineEnd(later);
  if (in.motionLinewise) {
    showMessage(ed, "multi-line changes not yet supported");
    return;
  }
  const bool deleted = deleteRegion(ed, key, target, count);
  const std::string initial = operatorString('c', key, target, count);
  if (deleted && atEnd && !lineEmpty(ed)) incPos(ed.buffer.cursor);
  startInsert(ed, initial.c_str(), false);
}

void shiftOperator(Editor& ed, int op, int key, int target, int32_t count) {
  const Region r = takeRegion(ed);
  LinePos& cursor = ed.buffer.cursor;
  cursor = r.top;
  shiftLines(ed, op == '<' ? ShiftDirection::left : ShiftDirection::right, r.lines);
  ed.undo.redoBuffer = operatorString(op, key, target, count);
  cursor = r.top;
  // A left shift may leave the line shorter than where the region began.
  cursor.index = std::min(cursor.index, lineLength(cursor.line));
  if (charAt(cursor) == 0 && cursor.index != 0) --cursor.index;
  updateScreen(ed);
  if (reportLines(ed, r.lines)) showFormatted(ed, "%d lines %ced", r.lines, op);
}

void shiftLines(Editor& ed, ShiftDirection direction, int32_t n) {
  UndoState& u = ed.undo;
  LinePos& cursor = ed.buffer.cursor;
  resetUndo(ed);
  u.changeStart = cursor;
  u.undoBuffer = std::to_string(n) + (direction == ShiftDirection::left ? ">>" : "<<");
  toLineStart(ed, false);
  for (int32_t i = 0; i < n; ++i) {
    cursor.index = 0;
    if (direction == ShiftDirection::right) {
      if (!insertChar(ed, '\t')) break;
    } else if (charAt(cursor) == '\t') {
      deleteChar(ed, true);
    }
    if (i + 1 == n) break;
    auto next = nextLine(cursor);
    if (!next) break;
    cursor = *next;
  }
  u.undoValid = true;
}

void putText(Editor& ed, Direction direction) {
  const YankState& y = ed.yank;
  // The text is typed into insert mode: an ESC in it would end the insertion
  // and type the rest as commands, so text from a file could run them.
  const bool holdsEscape = y.yankBuffer.find(static_cast<char>(escKey)) != std::string::npos;
  if (y.yankMode == YankMode::nothing || holdsEscape) {
    termBeep(ed);
    return;
  }
  const bool lines = y.yankMode == YankMode::lines;
  if (direction == Direction::forward)
    stuffInput(ed, lines ? "o" : "a");
  else
    stuffInput(ed, lines ? "O" : "i");
  stuffInput(ed, y.yankBuffer);
  stuffInput(ed, oneCharString(escKey));
}
