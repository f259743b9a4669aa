/*
 * Lays buffer lines out in nextScreen, compares it with realScreen and sends the cells that
 * differ. A full update runs buildScreen, which also sets screenBottom, and then sendScreen; a
 * cursor line update does the same for one line and falls back to the full one when its height
 * changed. Layout and row counting must agree on every width, so both take them from charWidth and
 * expand tabs alike. allocScreenImages has to size the images before anything is built.
 */
#include "screen/screen_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "editor.h"

namespace {

// Indexed by code. Entry 0 is not used, and the line feed takes seven cells where the other
// controls take two.
constexpr const char* controlText[32] = {nullptr, "^A", "^B",      "^C", "^D",  "^E", "^F", "^G",
                                         "^H",    "^I", "[ERROR]", "^K", "^L",  "^M", "^N", "^O",
                                         "^P",    "^Q", "^R",      "^S", "^T",  "^U", "^V", "^W",
                                         "^X",    "^Y", "^Z",      "^[", "^\\", "^]", "^^", "^_"};

// How each code below 128 is shown; codes not listed are shown as themselves.
constexpr std::array<CharDisplay, 128> makeCharDisplayTable() {
  std::array<CharDisplay, 128> table{};
  for (int c = 0; c < 128; ++c) table[c] = CharDisplay{1, nullptr};
  for (int c = 1; c < 32; ++c) {
    const char* text = controlText[c];
    uint8_t width = 0;
    while (text[width] != '\0') ++width;
    table[c] = CharDisplay{width, text};
  }
  table[127] = CharDisplay{5, "[DEL]"};
  return table;
}

constexpr std::array<CharDisplay, 128> charDisplayTable = makeCharDisplayTable();

// Bytes above 127 are shown as "<" two hex digits ">".
constexpr int32_t highByteWidth = 4;

int32_t textRows(const Editor& ed) {
  return ed.term.rows - 1;
}

// Places display characters into consecutive rows of an image.
struct RowWriter {
  char* image;
  int32_t columns;
  int32_t row;
  int32_t lastRow;
  int32_t col = 0;
  bool overflow = false;

  void put(char c) {
    // The wrap waits for the next character, so a line of exactly 80 cells on an 80-column screen
    // stays on one row, as lineRows counts it.
    if (col == columns) {
      ++row;
      col = 0;
    }
    // Drops everything past the last row, which keeps the write below inside the rows the caller
    // allowed.
    if (row > lastRow) {
      overflow = true;
      return;
    }
    image[row * columns + col++] = c;
  }
  void putText(const char* s) {
    for (; *s != '\0'; ++s) put(*s);
  }
  void finishRow() {
    if (row > lastRow) return;
    std::memset(image + row * columns + col, ' ', static_cast<size_t>(columns - col));
  }
};

// Lays a line out from column 0 of `row`; gives the rows it took, or -1 when
// it ran past `lastRow`.
int32_t layoutLine(Editor& ed, const Line* line, int32_t row, int32_t lastRow) {
  RowWriter w{ed.screen.nextScreen.data(), ed.term.columns, row, lastRow};
  const bool list = ed.params[param::list] != 0;
  const int32_t tabstop = ed.params[param::tabstop];
  int32_t column = 0;  // display column from the start of the line
  char scratch[8];
  for (const char* p = line->text; *p != '\0' && !w.overflow; ++p) {
    int ch = static_cast<unsigned char>(*p);
    if (ch == '\t' && !list) {
      // Counted from the start of the line, not of the row, so wrapping does not shift tab stops:
      // at column 10 with a tabstop of 8 a tab adds 6 cells.
      int32_t n = tabstop - column % tabstop;
      for (int32_t i = 0; i < n; ++i) w.put(' ');
      column += n;
      continue;
    }
    int32_t width = charWidth(ch);
    if (width >= 2) {
      w.putText(charText(ch, scratch));
    } else {
      w.put(static_cast<char>(ch));
    }
    column += width;
  }
  // The end mark takes a cell of its own and may itself wrap; lineRows allows for it by starting
  // at 1.
  if (list) w.put('$');
  // Rows already written stay in the image, so a caller that gets -1 must overwrite or rebuild
  // them.
  if (w.overflow) return -1;
  w.finishRow();
  return w.row - row + 1;
}

void fillRow(Editor& ed, int32_t row, char first) {
  char* cells = ed.screen.nextScreen.data() + row * ed.term.columns;
  std::memset(cells, ' ', static_cast<size_t>(ed.term.columns));
  cells[0] = first;
}

// Sends the cells of rows first..last that differ, keeping realScreen in step.
void sendRows(Editor& ed, int32_t first, int32_t last) {
  const int32_t columns = ed.term.columns;
  char* real = ed.screen.realScreen.data();
  const char* next = ed.screen.nextScreen.data();
  // The terminal's cursor position is unknown at first, so the first cell sent is preceded by a
  // termGoto.
  int32_t atRow = -1;
  int32_t atCol = -1;
  for (int32_t y = first; y <= last; ++y) {
    for (int32_t x = 0; x < columns; ++x) {
      int32_t cell = y * columns + x;
      if (next[cell] == real[cell]) continue;
      // For a gap of one unchanged cell, sending that cell again is shorter than a cursor sequence
      // of six bytes or more. After column 4 is sent atCol is 5; if column 6 differs next, cell 5
      // is repeated.
      if (atRow == y && atCol == x - 1) {
        termPutChar(ed, static_cast<unsigned char>(next[cell - 1]));
      } else if (atRow != y || atCol != x) {
        termGoto(ed, y, x);
      }
      real[cell] = next[cell];
      termPutChar(ed, static_cast<unsigned char>(next[cell]));
      atRow = y;
      // After the last column this equals columns, and the next row differs from atRow, so the
      // terminal's own wrapping is never relied on.
      atCol = x + 1;
    }
  }
}

// Shown as itself in one cell: space to tilde.
bool isPlain(unsigned char ch) {
  // One comparison covers both ends: codes below the space wrap round to large values, as tab, 9 -
  // 32, becomes 233, above the limit of 94.
  return static_cast<unsigned char>(ch - ' ') <= '~' - ' ';
}

// The cells beyond the first that cellsOf adds for each kind of byte; they
// must give every byte but 0 its width in the table.
struct ExtraCells {
  int32_t high;
  int32_t control;
  int32_t lineFeed;  // on top of control
  int32_t del;
};
// Each value is what the kind adds to the one cell every byte starts with. A line feed is also a
// control, so it comes to 1 + 1 + 5 = 7.
constexpr ExtraCells extraCells{highByteWidth - 1, charDisplayTable[1].width - 1,
                                charDisplayTable['\n'].width - charDisplayTable[1].width,
                                charDisplayTable[127].width - 1};

// Starts at 1 because byte 0 would be counted as a control, 2 cells, while the table gives it 1.
constexpr bool extraCellsMatchTheTable() {
  for (int ch = 1; ch < 256; ++ch) {
    const int32_t width = ch >= 128 ? highByteWidth : charDisplayTable[ch].width;
    const int32_t counted =
        1 + (ch >= 128 ? extraCells.high : 0) + (ch < 32 ? extraCells.control : 0) +
        (ch == '\n' ? extraCells.lineFeed : 0) + (ch == 127 ? extraCells.del : 0);
    if (width != counted) return false;
  }
  return true;
}
static_assert(extraCellsMatchTheTable());

}  // namespace

// The code must not be negative, as it indexes the table; callers convert through unsigned char
// first.
int32_t charWidth(int ch) {
  if (ch >= 128) return highByteWidth;
  return charDisplayTable[ch].width;
}

int64_t cellsOf(const char* text, size_t n) {
  // Block by block, with no branch inside a block, which the compiler can do
  // many bytes at a time: a block of plain bytes is its length, any other is
  // counted by kind.
  constexpr size_t block = 64;
  int64_t cells = static_cast<int64_t>(n);
  for (size_t at = 0; at < n; at += block) {
    const size_t end = std::min(n, at + block);
    unsigned char other = 0;
    for (size_t i = at; i < end; ++i) other |= !isPlain(static_cast<unsigned char>(text[i]));
    if (other == 0) continue;
    // One byte is enough for each counter, as a block adds at most 64; a block above 255 bytes
    // could overflow them.
    unsigned char high = 0, control = 0, lineFeed = 0, del = 0;
    for (size_t i = at; i < end; ++i) {
      const auto ch = static_cast<unsigned char>(text[i]);
      high += ch >= 128;
      control += ch < 32;
      lineFeed += ch == '\n';
      del += ch == 127;
    }
    // The bytes 1, "a" and 0x80 give 3 to begin with, plus 1 for the control and 3 for the high
    // byte: 7 cells.
    cells += int64_t{extraCells.high} * high + int64_t{extraCells.control} * control +
             int64_t{extraCells.lineFeed} * lineFeed + int64_t{extraCells.del} * del;
  }
  return cells;
}

// The result is either a constant text or scratch itself, so it must not be used after scratch is
// reused.
const char* charText(int ch, char* scratch) {
  if (ch >= 128) {
    std::snprintf(scratch, 8, "<%02X>", static_cast<unsigned>(ch & 0xFF));
    return scratch;
  }
  const char* text = charDisplayTable[ch].text;
  if (text != nullptr) return text;
  scratch[0] = static_cast<char>(ch);
  scratch[1] = '\0';
  return scratch;
}

bool allocScreenImages(Editor& ed) {
  size_t cells = static_cast<size_t>(ed.term.rows) * static_cast<size_t>(ed.term.columns);
  ed.screen.realScreen.assign(cells, ' ');
  ed.screen.nextScreen.assign(cells, ' ');
  return true;
}

// Fills every text row of nextScreen from screenTop down and sends nothing.
void buildScreen(Editor& ed) {
  TextBuffer& b = ed.buffer;
  const int32_t lastRow = textRows(ed) - 1;
  int32_t row = 0;
  Line* line = b.screenTop.line;
  while (row <= lastRow) {
    // The line without a next is the end sentinel, not text: the rows left over get a tilde.
    if (line->next == nullptr) {
      for (; row <= lastRow; ++row) fillRow(ed, row, '~');
      b.screenBottom = b.fileEnd;
      return;
    }
    // Measured before layout, so a line is shown whole or not at all: 5 rows starting at row 20
    // would end at 24, past a last row of 23, and rows 20 to 23 get "@" instead.
    int64_t end = int64_t{row} + lineRows(ed, LinePos{line, 0}) - 1;
    int32_t used = end <= lastRow ? layoutLine(ed, line, row, lastRow) : -1;
    if (used < 0) {
      for (; row <= lastRow; ++row) fillRow(ed, row, '@');
      b.screenBottom = LinePos{line, 0};
      return;
    }
    row += used;
    line = line->next;
  }
  // The window filled up exactly, so screenBottom is the first line below it.
  b.screenBottom = line->next == nullptr ? b.fileEnd : LinePos{line, 0};
}

void sendScreen(Editor& ed) {
  // Stops above the bottom row, whose messages the images do not hold.
  sendRows(ed, 0, textRows(ed) - 1);
}

void updateScreen(Editor& ed) {
  buildScreen(ed);
  sendScreen(ed);
}

bool rebuildCursorLine(Editor& ed) {
  const CursorTracking& c = ed.cursorTracking;
  const int32_t lastRow = textRows(ed) - 1;
  // A cursor line that starts outside the window has no rows of its own.
  if (c.cursorLineRow < 0 || c.cursorLineRow > lastRow) return false;
  int32_t used = layoutLine(ed, ed.buffer.cursor.line, c.cursorLineRow, lastRow);
  // Another height would move the lines below, so false asks the caller for a full rebuild. An
  // overflow, -1, ends the same way.
  return used == c.cursorLineRows;
}

// Call it only after rebuildCursorLine gave true: that is what proves the rows lie inside the
// window.
void sendCursorLine(Editor& ed) {
  const CursorTracking& c = ed.cursorTracking;
  sendRows(ed, c.cursorLineRow, c.cursorLineRow + c.cursorLineRows - 1);
}

void updateCursorLine(Editor& ed) {
  if (rebuildCursorLine(ed)) {
    sendCursorLine(ed);
  } else {
    updateScreen(ed);
  }
}

void clearScreen(Editor& ed) {
  termPutString(ed, "\x1b[2J");
  // Both images must go blank with the terminal. A realScreen left as it was would make sendRows
  // skip cells that are no longer shown.
  std::fill(ed.screen.realScreen.begin(), ed.screen.realScreen.end(), ' ');
  std::fill(ed.screen.nextScreen.begin(), ed.screen.nextScreen.end(), ' ');
}

void redrawScreen(Editor& ed) {
  clearScreen(ed);
  updateScreen(ed);
}

int32_t lineRows(Editor& ed, const LinePos& p) {
  const char* text = p.line->text;
  // An empty line still takes a row, though the division below would give 0.
  if (text[0] == '\0') return 1;
  const bool list = ed.params[param::list] != 0;
  const int32_t tabstop = ed.params[param::tabstop];
  const int32_t columns = ed.term.columns;
  const int64_t tallCells = int64_t{tallLineRows} * columns;
  int64_t n = list ? 1 : 0;
  for (; *text != '\0' && n < tallCells; ++text) {
    int ch = static_cast<unsigned char>(*text);
    n += (ch == '\t' && !list) ? tabstop - n % tabstop : charWidth(ch);
  }
  // Rounds up: with 80 columns, 80 cells take 1 row and 81 take 2.
  const int64_t rows = (n + columns - 1) / columns;
  return static_cast<int32_t>(std::min<int64_t>(rows, tallLineRows));
}
