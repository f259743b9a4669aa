#include "buffer/editing.h"

#include <algorithm>
#include <cstring>

#include "editor.h"

namespace {

// A line grows by what it needs plus this much, so typing reallocates rarely.
constexpr int32_t lineSlack = 10;

bool isClosingBracket(int ch) {
  return ch == ')' || ch == ']' || ch == '}';
}

void markChanged(Editor& ed) {
  ed.undo.undoValid = false;
  noteChange(ed.buffer);
}

// Shows the partner of a closing bracket just typed for a second; the bell
// when it has none. A partner above the window is not shown.
void showMatch(Editor& ed) {
  std::optional<LinePos> match = findMatchingBracket(ed);
  if (!match) {
    termBeep(ed);
    return;
  }
  if (match->line->key < ed.buffer.screenTop.line->key) return;
  updateScreen(ed);
  LinePos saved = ed.buffer.cursor;
  ed.buffer.cursor = *match;
  updateCursor(ed);
  termGoto(ed, ed.cursorTracking.cursorRow, ed.cursorTracking.cursorCol);
  termFlush(ed);
  termSleep(ed);
  ed.buffer.cursor = saved;
  updateCursor(ed);
}

// The key of a line linked between `before` and `after`; false when the
// buffer must be renumbered because none fits.
bool keyBetween(const Line* before, const Line* after, uint32_t& key) {
  const uint64_t low = before->key;
  if (after->next == nullptr) {
    if (low + keyStep >= sentinelKey) return false;
    key = static_cast<uint32_t>(low + keyStep);
    return true;
  }
  const uint64_t high = after->key;
  if (high <= low + 1) return false;
  key = static_cast<uint32_t>((low + high) / 2);
  return true;
}

// A new line's block: room for all of the line it is opened beside.
int32_t openedLineSize(const Line* line) {
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t{lineLength(line)} + lineSlack, int64_t{maxLineLength} + 1));
}

void linkAfter(Line* line, Line* added) {
  added->prev = line;
  added->next = line->next;
  line->next->prev = added;
  line->next = added;
}

void openLineBelow(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  Line* line = cursor.line;
  Line* added = newLine(ed, openedLineSize(line));
  if (added == nullptr) return;
  if (ed.loop.state == EditorState::insert) {
    std::strcpy(added->text, line->text + cursor.index);
    line->text[cursor.index] = '\0';
  }
  linkAfter(line, added);
  uint32_t key = 0;
  if (keyBetween(line, added->next, key)) {
    added->key = key;
  } else {
    renumberLines(ed);
  }
  const int32_t oldRow = ed.cursorTracking.cursorRow;
  cursor = LinePos{added, 0};
  noteChange(ed.buffer);
  insertScreenLines(ed, oldRow + 1, 1);
  updateScreen(ed);
  updateCursor(ed);
}

void openLineAbove(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  Line* line = cursor.line;
  Line* added = newLine(ed, openedLineSize(line));
  if (added == nullptr) return;
  added->prev = line->prev;
  added->next = line;
  if (line->prev != nullptr) {
    line->prev->next = added;
  } else {
    ed.buffer.fileStart.line = added;
  }
  line->prev = added;
  cursor = LinePos{added, 0};
  noteChange(ed.buffer);
  // Renumbering a large buffer is the slow part: only when no key fits.
  uint32_t key = 0;
  bool fits = added->prev != nullptr ? keyBetween(added->prev, line, key) : line->key > 0;
  if (added->prev == nullptr) key = line->key / 2;
  if (fits) {
    added->key = key;
  } else {
    renumberLines(ed);
  }
  updateCursor(ed);
  if (ed.cursorTracking.cursorRow != 0) insertScreenLines(ed, ed.cursorTracking.cursorRow, 1);
  updateScreen(ed);
}

// Takes the cursor's line out of the list; the cursor moves to the next one.
void unlinkCursorLine(Editor& ed, bool clearRows) {
  TextBuffer& b = ed.buffer;
  Line* line = b.cursor.line;
  Line* prev = line->prev;
  Line* next = line->next;
  const int32_t rows = clearRows ? lineRows(ed, b.cursor) : 0;
  if (prev == nullptr) {
    b.fileStart.line = next;
    b.screenTop.line = next;
  } else {
    prev->next = next;
  }
  next->prev = prev;
  dropMarksOnLine(ed, line);
  if (b.screenTop.line == line) b.screenTop = LinePos{next, 0};
  if (b.screenBottom.line == line) b.screenBottom = LinePos{next, 0};
  if (ed.undo.changeStart.line == line) ed.undo.changeStart.line = nullptr;
  if (clearRows) deleteScreenLines(ed, ed.cursorTracking.cursorRow, rows);
  freeLine(ed, line);
  b.cursor = LinePos{next, 0};
  markChanged(ed);
}

}  // namespace

bool growLine(Editor& ed, int64_t n) {
  Line* line = ed.buffer.cursor.line;
  const int32_t length = lineLength(line);
  const int64_t need = int64_t{length} + n + 1;
  const int64_t largest = int64_t{ed.buffer.longestLine} + 1;
  if (need <= largest && line->size >= need) return true;
  char* block = nullptr;
  int64_t size = 0;
  if (need <= largest) {
    // Slack in proportion to the line: typing into a long line copies it
    // only now and then.
    size = std::min(need + std::max<int64_t>(lineSlack, need / 8), largest);
    block = allocMem(ed, static_cast<size_t>(size));
  }
  if (block == nullptr) {
    showError(ed, "Can't add anything, file is too big!");
    ed.loop.state = EditorState::normal;
    return false;
  }
  std::memcpy(block, line->text, static_cast<size_t>(length) + 1);
  freeText(ed, line->text);
  line->text = block;
  line->size = static_cast<int32_t>(size);
  return true;
}

bool insertChar(Editor& ed, int ch) {
  // A line cannot hold the byte 0: it would end the text.
  if ((ch & 0xFF) == 0) return false;
  if (!growLine(ed, 1)) return false;
  LinePos& cursor = ed.buffer.cursor;
  char* at = cursor.line->text + cursor.index;
  std::memmove(at + 1, at, std::strlen(at) + 1);
  *at = static_cast<char>(ch);
  if (ed.params[param::showmatch] != 0 && ed.loop.state == EditorState::insert &&
      isClosingBracket(ch & 0xFF)) {
    showMatch(ed);
  }
  incPos(cursor);
  markChanged(ed);
  return true;
}

bool insertString(Editor& ed, std::string_view s) {
  s = s.substr(0, s.find('\0'));
  if (!growLine(ed, static_cast<int64_t>(s.size()))) return false;
  const auto n = static_cast<int32_t>(s.size());  // the line now holds it
  LinePos& cursor = ed.buffer.cursor;
  char* at = cursor.line->text + cursor.index;
  std::memmove(at + n, at, std::strlen(at) + 1);
  std::memcpy(at, s.data(), s.size());
  cursor.index += n;
  markChanged(ed);
  return true;
}

bool deleteChar(Editor& ed, bool fixCursor) {
  if (bufferEmpty(ed) || lineEmpty(ed)) return false;
  LinePos& cursor = ed.buffer.cursor;
  char* at = cursor.line->text + cursor.index;
  if (*at == '\0') return false;
  std::memmove(at, at + 1, std::strlen(at + 1) + 1);
  if (fixCursor && *at == '\0' && cursor.index > 0 && ed.loop.state != EditorState::insert) {
    --cursor.index;
  }
  markChanged(ed);
  return true;
}

int32_t deleteChars(Editor& ed, int32_t n) {
  if (n <= 0 || bufferEmpty(ed) || lineEmpty(ed)) return 0;
  LinePos& cursor = ed.buffer.cursor;
  char* at = cursor.line->text + cursor.index;
  const size_t rest = std::strlen(at);
  if (rest == 0) return 0;
  // What lies after the cursor goes in one move, not one per character.
  const size_t k = std::min(static_cast<size_t>(n), rest);
  std::memmove(at, at + k, rest - k + 1);
  if (*at == '\0' && cursor.index > 0 && ed.loop.state != EditorState::insert) --cursor.index;
  markChanged(ed);
  int32_t done = static_cast<int32_t>(k);
  while (done < n && deleteChar(ed, true)) ++done;
  return done;
}

void deleteLines(Editor& ed, int32_t n) {
  const int32_t textRows = ed.term.rows - 1;
  const bool clearRowsEach = n <= textRows;
  if (!clearRowsEach) deleteScreenLines(ed, ed.cursorTracking.cursorRow, textRows);
  TextBuffer& b = ed.buffer;
  for (int32_t done = 0; done < n; ++done) {
    if (bufferEmpty(ed)) return;
    if (oneLine(ed)) {
      b.cursor.line->text[0] = '\0';
      b.cursor.index = 0;
      markChanged(ed);
      return;
    }
    unlinkCursorLine(ed, clearRowsEach);
    if (b.cursor.line->next == nullptr) {
      b.cursor = LinePos{b.cursor.line->prev, 0};
      // The window never starts on the end sentinel.
      if (b.screenTop.line->next == nullptr) b.screenTop = b.cursor;
      return;
    }
  }
}

void openLine(Editor& ed, Direction direction) {
  if (direction == Direction::forward) {
    openLineBelow(ed);
  } else {
    openLineAbove(ed);
  }
}
