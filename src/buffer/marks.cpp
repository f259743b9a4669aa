/*
 * Remembers cursor positions under letters in a fixed table, plus one previous-context position
 * with its own valid flag. Positions hold plain line pointers, so dropMarksOnLine has to run
 * before a line's record is given back.
 */
#include "buffer/marks.h"

#include "editor.h"

namespace {
bool isAsciiLetter(int ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}
}  // namespace

bool setMark(Editor& ed, int ch) {
  if (!isAsciiLetter(ch)) return false;
  for (Mark& m : ed.marks.markTable) {
    if (m.name == ch) {
      m.pos = ed.buffer.cursor;
      return true;
    }
  }
  // Reached only when no slot bears the letter, so a letter never holds two. With every slot taken
  // the mark is refused.
  for (Mark& m : ed.marks.markTable) {
    if (m.name == 0) {
      m.name = static_cast<char>(ch);
      m.pos = ed.buffer.cursor;
      return true;
    }
  }
  return false;
}

std::optional<LinePos> getMark(Editor& ed, int ch) {
  if (ch == '\'' || ch == '`') {
    if (!ed.marks.previousContextValid) return std::nullopt;
    return ed.marks.previousContext;
  }
  // Free slots are named 0, so a search for 0 would return one of them.
  if (ch == 0) return std::nullopt;
  for (const Mark& m : ed.marks.markTable) {
    if (m.name == static_cast<char>(ch)) return m.pos;
  }
  return std::nullopt;
}

void setPreviousContext(Editor& ed) {
  ed.marks.previousContext = ed.buffer.cursor;
  ed.marks.previousContextValid = true;
}

void clearMarks(Editor& ed) {
  for (Mark& m : ed.marks.markTable) m = Mark{};
  ed.marks.previousContextValid = false;
}

void dropMarksOnLine(Editor& ed, const Line* line) {
  for (Mark& m : ed.marks.markTable) {
    if (m.name != 0 && m.pos.line == line) m = Mark{};
  }
  if (ed.marks.previousContextValid && ed.marks.previousContext.line == line) {
    ed.marks.previousContextValid = false;
  }
}
