/*
 * Finds where cursor motions lead. Character searches and findSection move the cursor themselves,
 * while bracket and word motions walk a copy and return the position, or nullopt when incPos or
 * decPos gives -1 first. Word motions set bigWords before they classify anything, since charClass
 * reads it from the editor, and it keeps that value afterwards.
 */
#include "search/motions.h"

#include "editor.h"

namespace {

Direction opposite(Direction d) {
  return d == Direction::forward ? Direction::backward : Direction::forward;
}

bool step(Editor& ed, Direction d) {
  return d == Direction::forward ? oneRight(ed) : oneLeft(ed);
}

int classAt(const Editor& ed, const LinePos& p) {
  return charClass(ed, charAt(p));
}

bool onEmptyLine(const LinePos& p) {
  return p.index == 0 && p.line->text[0] == '\0';
}

struct BracketPair {
  char bracket;
  char partner;
  Direction direction;
};

constexpr BracketPair bracketPairs[] = {
    {'(', ')', Direction::forward}, {')', '(', Direction::backward},
    {'{', '}', Direction::forward}, {'}', '{', Direction::backward},
    {'[', ']', Direction::forward}, {']', '[', Direction::backward},
};

const BracketPair* findPair(int ch) {
  for (const BracketPair& pair : bracketPairs) {
    if (pair.bracket == ch) return &pair;
  }
  return nullptr;
}

// From p, which has class s, back to the first character of its run.
std::optional<LinePos> backOverRun(const Editor& ed, LinePos p, int s) {
  for (;;) {
    if (classAt(ed, p) != s) {
      // The walk has gone one position past the run, so this steps back onto its first character.
      incPos(p);
      return p;
    }
    if (decPos(p) == -1) return std::nullopt;
  }
}

// From p, which has class s, on to the last character of its run.
std::optional<LinePos> forwardOverRun(const Editor& ed, LinePos p, int s) {
  for (;;) {
    if (classAt(ed, p) != s) {
      decPos(p);
      return p;
    }
    if (incPos(p) == -1) return std::nullopt;
  }
}

}  // namespace

bool searchChar(Editor& ed, int ch, Direction direction, bool till) {
  const LinePos saved = ed.buffer.cursor;
  // Recorded before the search, so one that fails can still be repeated.
  ed.motions.lastCharSearch = CharSearch{ch, direction, till};
  // Skips a match right beside the cursor, or a repeated till search would stay where it is. In
  // "a,b,c", a till search for the comma from "a" passes the first one and stops on "b".
  if (till) step(ed, direction);
  for (;;) {
    if (!step(ed, direction)) {
      // Also undoes the extra till step.
      ed.buffer.cursor = saved;
      return false;
    }
    if (charAt(ed.buffer.cursor) == ch) {
      if (till) step(ed, opposite(direction));
      return true;
    }
  }
}

bool repeatCharSearch(Editor& ed, bool reverse) {
  const CharSearch last = ed.motions.lastCharSearch;
  if (last.character == 0) return false;
  const Direction d = reverse ? opposite(last.direction) : last.direction;
  const bool found = searchChar(ed, last.character, d, last.till);
  // searchChar has just stored the direction it used. Without this a reversed repeat would turn
  // the stored search round, and the next one would run the other way.
  ed.motions.lastCharSearch.direction = last.direction;
  return found;
}

std::optional<LinePos> findMatchingBracket(Editor& ed) {
  const int ch = charAt(ed.buffer.cursor);
  const BracketPair* pair = findPair(ch);
  if (ch == 0 || pair == nullptr) return std::nullopt;
  LinePos p = ed.buffer.cursor;
  int32_t depth = 0;
  for (;;) {
    const int moved = pair->direction == Direction::forward ? incPos(p) : decPos(p);
    if (moved == -1) return std::nullopt;
    const int b = charAt(p);
    if (b == ch) {
      // Only this bracket and its partner count. From the first bracket of "(a(b)c)" the inner
      // pair takes depth to 1 and back to 0, so the last bracket is the match.
      ++depth;
    } else if (b == pair->partner) {
      if (depth == 0) return p;
      --depth;
    }
  }
}

bool findSection(Editor& ed, Direction direction) {
  // A plain walk of the list: this may look at every line of a large file.
  const bool forward = direction == Direction::forward;
  // Starts on the neighbouring line, so a cursor already on a section line moves on.
  Line* line = forward ? ed.buffer.cursor.line->next : ed.buffer.cursor.line->prev;
  // The end sentinel (no next) and the start (none) end the walk.
  while (line != nullptr && line->next != nullptr && line->text[0] != '{') {
    line = forward ? line->next : line->prev;
  }
  if (line == nullptr || line->next == nullptr) return false;
  // Must come before the cursor moves, and is skipped when no section is found.
  setPreviousContext(ed);
  ed.buffer.cursor = LinePos{line, 0};
  return true;
}

int charClass(const Editor& ed, int ch) {
  // Brings a negative value from a signed char into 128 to 255, which count as punctuation.
  ch &= 0xFF;
  if (ch == ' ' || ch == '\t' || ch == 0) return 0;
  const bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  if (letter || (ch >= '0' && ch <= '9') || ch == '_') return 1;
  // With big words only blanks separate: "a.b" has classes 1, 2, 1 normally and 1, 1, 1 here.
  return ed.motions.bigWords ? 1 : 2;
}

std::optional<LinePos> nextWordStart(Editor& ed, const LinePos& start, bool big) {
  ed.motions.bigWords = big;
  const int s = classAt(ed, start);
  LinePos p = start;
  if (incPos(p) == -1) return std::nullopt;
  if (s != 0) {
    while (classAt(ed, p) == s) {
      if (incPos(p) == -1) return std::nullopt;
    }
    // A run of another class starts a word without a blank between: in "ab, cd" the motion from
    // "a" stops on the comma, but on "c" with big words.
    if (classAt(ed, p) != 0) return p;
  }
  // Blanks and line ends separate words; an empty line counts as one.
  for (;;) {
    if (classAt(ed, p) != 0 || onEmptyLine(p)) return p;
    if (incPos(p) == -1) return std::nullopt;
  }
}

std::optional<LinePos> prevWordStart(Editor& ed, const LinePos& start, bool big) {
  ed.motions.bigWords = big;
  const int s = classAt(ed, start);
  LinePos p = start;
  if (decPos(p) == -1) return std::nullopt;
  // The cursor was inside a word, so its own start is the target; otherwise blanks are crossed to
  // the word before.
  if (s != 0 && classAt(ed, p) == s) return backOverRun(ed, p, s);
  while (classAt(ed, p) == 0) {
    if (onEmptyLine(p)) return p;
    if (decPos(p) == -1) return std::nullopt;
  }
  return backOverRun(ed, p, classAt(ed, p));
}

std::optional<LinePos> wordEnd(Editor& ed, const LinePos& start, bool big) {
  ed.motions.bigWords = big;
  const int s = classAt(ed, start);
  LinePos p = start;
  // Stepping first lets a cursor already on a word's end go on: in "ab cd ef" it moves from "b" to
  // "d".
  if (incPos(p) == -1) return std::nullopt;
  if (s != 0 && classAt(ed, p) == s) return forwardOverRun(ed, p, s);
  // Empty lines are blanks here, not stops.
  while (classAt(ed, p) == 0) {
    if (incPos(p) == -1) return std::nullopt;
  }
  return forwardOverRun(ed, p, classAt(ed, p));
}
