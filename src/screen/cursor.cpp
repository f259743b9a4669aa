#include "screen/cursor.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "editor.h"

namespace {

int32_t textRows(const Editor& ed) {
  return ed.term.rows - 1;
}

void fillBlank(Editor& ed, int32_t firstRow, int32_t lastRow) {
  const int32_t columns = ed.term.columns;
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    std::memset(ed.screen.realScreen.data() + r * columns, ' ', static_cast<size_t>(columns));
  }
}

// Moves rows of realScreen within the text area, as the terminal just did.
void moveRows(Editor& ed, int32_t from, int32_t to, int32_t count) {
  const int32_t columns = ed.term.columns;
  char* cells = ed.screen.realScreen.data();
  std::memmove(cells + to * columns, cells + from * columns,
               static_cast<size_t>(count) * static_cast<size_t>(columns));
}

// Lines from a's line to b's, both counted, but no more than limit: only
// whether a move is short or far matters, and far may be a million lines.
int32_t countLinesUpTo(const LinePos& a, const LinePos& b, int32_t limit) {
  int32_t n = 1;
  for (const Line* l = a.line; l != nullptr && l != b.line && n < limit; l = l->next) ++n;
  return n;
}

// Moves screenTop up by n lines at most, stopping at the first line.
void topUpBy(Editor& ed, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    auto p = prevLine(ed.buffer.screenTop);
    if (!p) break;
    ed.buffer.screenTop = *p;
  }
}

// Lines taller than the ones they replace can leave the cursor's line below
// the window after the window moved; scroll on until that line is shown
// whole or stands at the top.
void scrollCursorLineIn(Editor& ed) {
  TextBuffer& b = ed.buffer;
  for (buildScreen(ed);
       b.screenTop.line != b.cursor.line && b.cursor.line->key >= b.screenBottom.line->key;
       buildScreen(ed)) {
    b.screenTop = LinePos{b.screenTop.line->next, 0};
  }
}

// Where a walk over the first bytes of a line stands, each byte laid out as
// the screen lays it out.
struct LayoutWalk {
  int32_t columns;
  int32_t tabstop;
  bool list;
  int64_t row = 0;   // rows wrapped since the line's first
  int32_t col = 0;   // the cell in that row
  int64_t vcol = 0;  // cells since the line's start
  int ch = 0;        // the last byte taken, and its width
  int32_t width = 0;
  bool wrapped = false;

  void take(int byte) {
    ch = byte;
    // Tab stops count from the start of the line, as in the layout.
    width = (ch == '\t' && !list) ? tabstop - static_cast<int32_t>(vcol % tabstop) : charWidth(ch);
    col += width;
    vcol += width;
    wrapped = col >= columns;
    if (wrapped) {
      col -= columns;
      ++row;
    }
  }
  // Bytes of `cells` cells that hold no tab taken as a tab stop: the same as
  // a take of each, as no byte is wider than a row.
  void takeCells(int64_t cells) {
    const int64_t reached = col + cells;
    row += reached / columns;
    col = static_cast<int32_t>(reached % columns);
    vcol += cells;
  }
  // Bytes [0, end) of text: what lies between two tab stops in one step.
  void takeUpTo(const char* text, int32_t end) {
    int32_t i = 0;
    while (i < end) {
      int32_t stop = end;
      if (!list) {
        const void* tab = std::memchr(text + i, '\t', static_cast<size_t>(end - i));
        if (tab != nullptr) stop = static_cast<int32_t>(static_cast<const char*>(tab) - text);
      }
      takeCells(cellsOf(text + i, static_cast<size_t>(stop - i)));
      i = stop;
      if (i < end) take(static_cast<unsigned char>(text[i++]));
    }
  }
};

int32_t clampToInt32(int64_t n) {
  return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

void placeCursorOnScreen(Editor& ed) {
  CursorTracking& c = ed.cursorTracking;
  const TextBuffer& b = ed.buffer;
  int64_t above = 0;
  for (const Line* l = b.screenTop.line; l != nullptr && l != b.cursor.line; l = l->next) {
    above += lineRows(ed, LinePos{const_cast<Line*>(l), 0});
  }
  c.cursorLineRow = clampToInt32(above);
  c.cursorLineRows = lineRows(ed, b.cursor);
  const bool list = ed.params[param::list] != 0;
  LayoutWalk walk{ed.term.columns, ed.params[param::tabstop], list};
  const char* text = b.cursor.line->text;
  walk.takeUpTo(text, b.cursor.index);
  walk.take(static_cast<unsigned char>(text[b.cursor.index]));
  // In normal state the cursor sits on a tab's last cell, which lies on the
  // next row when the tab runs over the row's end; otherwise on the first cell.
  const bool onLastCell = walk.ch == '\t' && ed.loop.state == EditorState::normal && !list;
  const int32_t back = onLastCell ? 1 : walk.width;
  int64_t row = above + walk.row;
  int32_t col = walk.col - back;
  if (col < 0) col += walk.columns;
  if (walk.wrapped && (!onLastCell || col == walk.columns - 1)) --row;
  // Past the text area (on a line the window cannot show, or after the end
  // of one that fills the window's last row) the cursor stays on its last
  // cell, never on the message line.
  if (row >= textRows(ed)) {
    row = textRows(ed) - 1;
    col = walk.columns - 1;
  }
  c.cursorRow = static_cast<int32_t>(row);
  c.cursorCol = col;
  c.cursorVCol = walk.vcol - back;
}

}  // namespace

void updateCursor(Editor& ed) {
  TextBuffer& b = ed.buffer;
  const int32_t third = ed.term.rows / 3;
  const int32_t twoThirds = (2 * ed.term.rows) / 3;
  if (bufferEmpty(ed)) {
    b.screenTop = b.fileStart;
    b.cursor = b.fileStart;
  } else {
    // The bottom is taken from the window as it stands, so that lines
    // deleted since the last refresh are never consulted.
    buildScreen(ed);
    if (b.cursor.line->key < b.screenTop.line->key) {
      int32_t n = countLinesUpTo(b.cursor, b.screenTop, third + 1);
      b.screenTop = LinePos{b.cursor.line, 0};
      if (n > third) {
        topUpBy(ed, third);
        scrollCursorLineIn(ed);
      } else {
        insertScreenLines(ed, 0, n - 1);
      }
      updateScreen(ed);
    } else if (b.cursor.line->key >= b.screenBottom.line->key) {
      int32_t n = countLinesUpTo(b.screenBottom, b.cursor, third + 1);
      if (n > third) {
        b.screenTop = LinePos{b.cursor.line, 0};
        topUpBy(ed, twoThirds);
        scrollCursorLineIn(ed);
      } else {
        scrollWindowDown(ed, n);
        scrollCursorLineIn(ed);
      }
      updateScreen(ed);
    }
  }
  placeCursorOnScreen(ed);
  CursorTracking& c = ed.cursorTracking;
  if (c.wantColumnStale) {
    c.wantColumn = c.cursorVCol;
    c.wantColumnStale = false;
  }
}

void settleCursor(Editor& ed) {
  updateCursor(ed);
  TextBuffer& b = ed.buffer;
  bool passed = false;
  while (ed.loop.state == EditorState::normal && b.cursor.line == b.screenTop.line &&
         nextLine(b.cursor) && lineRows(ed, b.cursor) > textRows(ed)) {
    scrollWindowDown(ed, 1);
    passed = true;
  }
  if (!passed) return;
  updateScreen(ed);
  updateCursor(ed);
}

void insertScreenLines(Editor& ed, int32_t row, int32_t n) {
  const char* sequence = ed.term.profile.insertLine;
  if (sequence[0] == '\0' || n < 0) return;
  termPutString(ed, "\x1b[s");
  for (int32_t i = 0; i < n; ++i) {
    termGoto(ed, row, 0);
    termPutString(ed, sequence);
  }
  termGoto(ed, ed.term.rows - 1, 0);
  termPutString(ed, "\x1b[K");
  termPutString(ed, "\x1b[u");
  const int32_t last = textRows(ed) - 1;
  if (row + n > last) {
    fillBlank(ed, row, last);
    return;
  }
  moveRows(ed, row, row + n, last - row - n + 1);
  fillBlank(ed, row, row + n - 1);
}

void deleteScreenLines(Editor& ed, int32_t row, int32_t n) {
  const char* sequence = ed.term.profile.deleteLine;
  if (sequence[0] == '\0' || n < 0) return;
  termPutString(ed, "\x1b[s");
  for (int32_t i = 0; i < n; ++i) {
    termGoto(ed, row, 0);
    termPutString(ed, sequence);
    if (i == 0) {
      termGoto(ed, ed.term.rows - 2, 0);
      termPutString(ed, "\x1b[K");
    }
  }
  termPutString(ed, "\x1b[u");
  const int32_t last = textRows(ed) - 1;
  if (row + n > last) {
    fillBlank(ed, row, last);
    return;
  }
  moveRows(ed, row + n, row, last - row - n + 1);
  fillBlank(ed, last - n + 1, last);
}

void scrollWindowDown(Editor& ed, int32_t n) {
  TextBuffer& b = ed.buffer;
  int64_t gone = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = lineRows(ed, b.screenTop);
    auto p = nextLine(b.screenTop);
    if (!p) break;
    // Keys typed go into the cursor's line even when it has grown taller
    // than the window: it stays, unshown, at the top.
    if (b.cursor.line == b.screenTop.line && ed.loop.state == EditorState::insert) break;
    gone += r;
    if (b.cursor.line == b.screenTop.line) b.cursor = *p;
    b.screenTop = *p;
  }
  deleteScreenLines(ed, 0, clampToInt32(gone));
}

void scrollWindowUp(Editor& ed, int32_t n) {
  TextBuffer& b = ed.buffer;
  const Line* bottom = b.screenBottom.line;
  int64_t added = 0;
  for (int32_t i = 0; i < n; ++i) {
    auto p = prevLine(b.screenTop);
    if (!p) break;
    added += lineRows(ed, *p);
    b.screenTop = *p;
    if (b.cursor.line == bottom) b.cursor = LinePos{b.cursor.line->prev, 0};
  }
  insertScreenLines(ed, 0, clampToInt32(added));
}

namespace {

// Up to n lines by `step`, then to the wanted column; false when not even
// one line could be taken.
bool cursorByLines(Editor& ed, int32_t n, std::optional<LinePos> (*step)(const LinePos&)) {
  LinePos p = ed.buffer.cursor;
  for (int32_t i = 0; i < n; ++i) {
    auto next = step(p);
    if (!next) {
      if (i == 0) return false;
      break;
    }
    p = *next;
  }
  ed.buffer.cursor = advanceToColumn(ed, LinePos{p.line, 0}, ed.cursorTracking.wantColumn);
  return true;
}

}  // namespace

bool cursorUp(Editor& ed, int32_t n) {
  return cursorByLines(ed, n, prevLine);
}

bool cursorDown(Editor& ed, int32_t n) {
  return cursorByLines(ed, n, nextLine);
}
