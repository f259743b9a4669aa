/*
 * Checks where the cursor and the window end up after a move, on a text area of 24 rows of 80
 * cells. A test sets the buffer's lines, places the window, moves the buffer's cursor and calls
 * updateCursor; it then looks at the tracked row and column, the bytes sent and the modelled
 * screen. Taking the output empties it, so it has to be drained before a move whose bytes are to
 * be counted. The later tests compare the editor's results with slow, byte-by-byte calculations of
 * the same places and row counts, over lines chosen to meet the rows' edges.
 */
#include "screen/cursor.h"

#include <algorithm>
#include <iterator>
#include <random>

#include "support/editor_fixture.h"

namespace {

class CursorTest : public EditorFixture {
 protected:
  // Line n holds the text "line n", so a screen row's text tells which line it shows.
  void numberedLines(int n) {
    std::vector<std::string> text;
    for (int i = 1; i <= n; ++i) text.push_back("line " + std::to_string(i));
    setLines(text);
  }
  // Puts the window's top and the cursor on the same line and brings the screen up to date. The
  // output is dropped at the end, so that the next takeOutput holds the bytes of the move under
  // test and nothing earlier.
  void showFrom(int top) {
    ed.buffer.screenTop = pos(top, 0);
    ed.buffer.cursor = pos(top, 0);
    updateScreen(ed);
    updateCursor(ed);
    takeOutput();
  }
  // The search resumes one byte after each match, so overlapping matches would count too.
  int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      ++n;
    return n;
  }
  // Counts from 1 along the list of lines; the window's top must be a line of the buffer, as
  // nothing else ends the walk.
  int topLine() const {
    int n = 1;
    for (Line* l = ed.buffer.fileStart.line; l != ed.buffer.screenTop.line; l = l->next) ++n;
    return n;
  }
};

TEST_F(CursorTest, ShortMoveAboveTheWindowInsertsRows) {
  numberedLines(100);
  showFrom(50);
  ed.buffer.cursor = pos(45, 0);  // n = 6
  updateCursor(ed);
  EXPECT_EQ(count(takeOutput(), "\x1b[1L"), 5);
  EXPECT_EQ(topLine(), 45);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 0);
  EXPECT_EQ(screen().row(0), "line 45");
  EXPECT_EQ(screen().row(23), "line 68");
}

TEST_F(CursorTest, FarMoveAboveTheWindowLeavesAThirdAbove) {
  numberedLines(100);
  showFrom(50);
  ed.buffer.cursor = pos(41, 0);  // n = 10, more than 8
  updateCursor(ed);
  EXPECT_EQ(topLine(), 33);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 8);
}

TEST_F(CursorTest, OneLineBelowScrollsByOne) {
  numberedLines(100);
  showFrom(1);
  ed.buffer.cursor = pos(25, 0);
  updateCursor(ed);
  std::string out = takeOutput();
  EXPECT_EQ(count(out, "\x1b[1M"), 1);
  EXPECT_EQ(topLine(), 2);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 23);
  EXPECT_EQ(screen().row(23), "line 25");
  EXPECT_EQ(screen().row(0), "line 2");
}

TEST_F(CursorTest, FarMoveBelowLeavesTwoThirdsAbove) {
  numberedLines(100);
  showFrom(1);
  // Two thirds of 24 rows is 16, so the top is 45 - 16 = 29 and the cursor stands on row 16.
  ed.buffer.cursor = pos(45, 0);
  updateCursor(ed);
  EXPECT_EQ(topLine(), 29);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 16);
}

// Two thirds of the window's lines above would push a line of tall lines out
// of view: the window then starts where the cursor's line is shown whole.
TEST_F(CursorTest, FarMoveAmongTallLinesKeepsTheCursorLineInView) {
  std::vector<std::string> text(30, std::string(200, 'w'));  // three rows each
  setLines(text);
  showFrom(1);
  ed.buffer.cursor = pos(17, 0);  // 9 lines below the window
  updateCursor(ed);
  EXPECT_EQ(topLine(), 10);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 21);
}

TEST_F(CursorTest, PlainProfileRepaintsToTheSameScreen) {
  numberedLines(100);
  ed.term.profile = plainProfile;
  showFrom(1);
  ed.buffer.cursor = pos(25, 0);
  updateCursor(ed);
  std::string out = takeOutput();
  // The plain profile must reach the screen of OneLineBelowScrollsByOne without deleting a row or
  // saving the cursor's place.
  EXPECT_EQ(out.find("\x1b[1M"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[s"), std::string::npos);
  EXPECT_EQ(screen().row(0), "line 2");
  EXPECT_EQ(screen().row(23), "line 25");
}

TEST_F(CursorTest, ColumnOfTabsControlsAndWrappedCharacters) {
  setLines({"\tx"});
  updateCursor(ed);
  // The tab covers cells 0 to 7.
  EXPECT_EQ(ed.cursorTracking.cursorCol, 7);  // normal state: the tab's last cell
  ed.loop.state = EditorState::insert;
  updateCursor(ed);
  EXPECT_EQ(ed.cursorTracking.cursorCol, 0);
  ed.loop.state = EditorState::normal;

  // The 79 letters fill columns 0 to 78. The control byte takes two cells, one in column 79 and
  // one at the start of the next row, which leaves column 1 there and virtual column 81 to the
  // "b".
  setLines({std::string(79, 'a') + "\x01" + "b"});
  ed.buffer.cursor = pos(1, 79);
  updateCursor(ed);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 0);
  EXPECT_EQ(ed.cursorTracking.cursorCol, 79);  // its first cell, in the last column
  ed.buffer.cursor = pos(1, 80);
  updateCursor(ed);
  EXPECT_EQ(ed.cursorTracking.cursorRow, 1);
  EXPECT_EQ(ed.cursorTracking.cursorCol, 1);
  EXPECT_EQ(ed.cursorTracking.cursorVCol, 81);
}

TEST_F(CursorTest, LineMovesKeepTheWantedColumn) {
  setLines({"abcdef", "ab", "abcdefgh"});
  ed.cursorTracking.wantColumn = 4;
  EXPECT_TRUE(cursorDown(ed, 1));
  EXPECT_EQ(ed.buffer.cursor.index, 1);
  // One line is left below, so the move covers that one and still succeeds; a move fails when no
  // line can be passed at all, as the next call shows. The short line in between does not change
  // the wanted column 4.
  EXPECT_TRUE(cursorDown(ed, 5));  // moves as far as it can
  EXPECT_EQ(ed.buffer.cursor.line, line(3));
  EXPECT_EQ(ed.buffer.cursor.index, 4);
  EXPECT_FALSE(cursorDown(ed, 1));
  EXPECT_TRUE(cursorUp(ed, 2));
  EXPECT_EQ(ed.buffer.cursor.line, line(1));
  EXPECT_FALSE(cursorUp(ed, 1));
}

TEST_F(CursorTest, ScrollingTheTopLineAwayTakesTheCursorAlong) {
  numberedLines(50);
  showFrom(1);
  // The cursor stood on the line that scrolls out, so it has to move down to stay in the window.
  scrollWindowDown(ed, 1);
  EXPECT_EQ(ed.buffer.cursor.line, line(2));
  updateScreen(ed);
  EXPECT_EQ(screen().row(0), "line 2");
  scrollWindowUp(ed, 1);
  updateScreen(ed);
  EXPECT_EQ(screen().row(0), "line 1");
  EXPECT_EQ(screen().row(23), "line 24");
}

}  // namespace

namespace {

// Lines of plain runs of lengths about the rows' edges, between tabs,
// control bytes, DEL and bytes above 127; a line of every byte, and long
// runs of wide bytes.
std::vector<std::string> mixedLines() {
  const std::string pieces[] = {"\t", "\x01", "\x7f", "\xc3", "\n", " "};
  const int runs[] = {1, 5, 63, 64, 65, 78, 79, 80, 81, 130};
  // A fixed seed makes each run test the same lines, so a failure can be repeated.
  std::mt19937 random(20);
  std::vector<std::string> out;
  for (int n = 0; n < 8; ++n) {
    std::string text;
    while (text.size() < 300) {
      const auto r = random() % 3;
      if (r == 0) text += pieces[random() % std::size(pieces)];
      if (r != 0) text += std::string(runs[random() % std::size(runs)], static_cast<char>('a' + n));
    }
    out.push_back(text);
  }
  std::string everyByte;
  for (int ch = 1; ch < 256; ++ch) everyByte += static_cast<char>(ch);
  // Byte 0 is left out, as it would end the text. The second copy starts where the first one ends,
  // which puts the same bytes in other columns.
  out.push_back(everyByte + everyByte);
  out.push_back(std::string(600, '\xc3') + std::string(300, '\x01'));
  return out;
}

struct Place {
  int64_t row;
  int64_t col;
  int64_t vcol;
  bool operator==(const Place&) const = default;
};

// The cursor's place taken one byte at a time, up to and with its own byte.
Place byteWalk(const std::string& text, int index, int tabstop, bool list, bool normal) {
  // The loop leaves col and vcol just past the character at index, and the steps after it go back
  // to the cell the cursor is shown on. An index equal to the text's length reads the zero that
  // c_str() ends with.
  int64_t row = 0, col = 0, vcol = 0, w = 0;
  bool wrapped = false;
  int ch = 0;
  for (int i = 0; i <= index; ++i) {
    ch = static_cast<unsigned char>(text.c_str()[i]);
    w = (ch == '\t' && !list) ? tabstop - vcol % tabstop : charWidth(ch);
    col += w;
    vcol += w;
    wrapped = col >= 80;
    if (wrapped) {
      col -= 80;
      ++row;
    }
  }
  const bool onLastCell = ch == '\t' && normal && !list;
  // A tab in normal mode shows the cursor on its last cell, one step back; other characters on
  // their first, a whole width back.
  const int64_t back = onLastCell ? 1 : w;
  col -= back;
  vcol -= back;
  if (col < 0) col += 80;
  // A character that crossed the edge began on the row before, so the row is taken back. A tab's
  // last cell is on the earlier row only if the tab ended exactly at the edge: from column 72 with
  // stops of 8 it is column 79, while from 79 with stops of 3 it is column 0 of the next row.
  if (wrapped && (!onLastCell || col == 79)) --row;
  return {row, col, vcol};
}

// Cells of the whole line, as the layout counts them.
int64_t lineCells(const std::string& text, int tabstop, bool list) {
  // With list on, the line end's own mark takes a cell; tabs are not expanded then, so starting at
  // 1 does not shift a tab stop.
  int64_t n = list ? 1 : 0;
  for (unsigned char ch : text) n += (ch == '\t' && !list) ? tabstop - n % tabstop : charWidth(ch);
  return n;
}

}  // namespace

TEST_F(CursorTest, TheCursorPlaceTakenByRunsMatchesTheByteWalk) {
  for (const std::string& text : mixedLines()) {
    setLines({text});
    for (int tabstop : {8, 3}) {
      for (bool list : {false, true}) {
        for (bool normal : {true, false}) {
          ed.params[param::tabstop] = tabstop;
          ed.params[param::list] = list;
          ed.loop.state = normal ? EditorState::normal : EditorState::insert;
          // Rounds up to whole rows: 80 cells give 1 row, 81 give 2.
          const int64_t rows = (lineCells(text, tabstop, list) + 79) / 80;
          for (int index = 0; index <= static_cast<int>(text.size()); ++index) {
            ed.buffer.cursor = pos(1, index);
            updateCursor(ed);
            const CursorTracking& c = ed.cursorTracking;
            Place want = byteWalk(text, index, tabstop, list, normal);
            // Past the text area the cursor stays on its last cell.
            if (want.row > 23) want = {23, 79, want.vcol};
            ASSERT_EQ((Place{c.cursorRow, c.cursorCol, c.cursorVCol}), want)
                << "index " << index << " tabstop " << tabstop << " list " << list << " normal "
                << normal << " line " << ::testing::PrintToString(text);
          }
          EXPECT_EQ(ed.cursorTracking.cursorLineRows, std::min<int64_t>(rows, tallLineRows));
        }
      }
    }
  }
  ed.loop.state = EditorState::normal;
}

// A line is counted as far as a window could show it: up to tallLineRows,
// exact below, whatever its bytes.
TEST_F(CursorTest, RowsOfALineAreCountedUpToTheTallest) {
  const int64_t tallest = int64_t{tallLineRows} * 80;
  // The lengths lie around the limit: tallest - 80 cells is one row short of it, and one cell more
  // already begins the last row. The mixed cases reach that row with a wide byte or a tab, and the
  // last case goes far past the limit.
  const std::string cases[] = {
      std::string(tallest - 80, 'a'),
      std::string(tallest - 79, 'a'),
      std::string(tallest, 'a'),
      std::string(tallest + 1, 'a'),
      std::string(tallest - 81, 'a') + "\xc3",
      std::string((tallest - 80) / 4, '\xc3') + "\t",
      std::string(tallest / 8, '\t'),
      std::string(5 * tallest, '\x01'),
  };
  for (const std::string& text : cases) {
    setLines({text});
    const int64_t rows = (lineCells(text, 8, false) + 79) / 80;
    EXPECT_EQ(lineRows(ed, pos(1, 0)), std::min<int64_t>(rows, tallLineRows))
        << "bytes " << text.size() << " rows " << rows;
  }
}
