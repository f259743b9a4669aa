#include "screen/cursor.h"

#include "support/editor_fixture.h"

namespace {

class CursorTest : public EditorFixture {
 protected:
  void numberedLines(int n) {
    std::vector<std::string> text;
    for (int i = 1; i <= n; ++i) text.push_back("line " + std::to_string(i));
    setLines(text);
  }
  void showFrom(int top) {
    ed.buffer.screenTop = pos(top, 0);
    ed.buffer.cursor = pos(top, 0);
    updateScreen(ed);
    updateCursor(ed);
    takeOutput();
  }
  int count(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
      ++n;
    return n;
  }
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
  EXPECT_EQ(out.find("\x1b[1M"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[s"), std::string::npos);
  EXPECT_EQ(screen().row(0), "line 2");
  EXPECT_EQ(screen().row(23), "line 25");
}

TEST_F(CursorTest, ColumnOfTabsControlsAndWrappedCharacters) {
  setLines({"\tx"});
  updateCursor(ed);
  EXPECT_EQ(ed.cursorTracking.cursorCol, 7);  // normal state: the tab's last cell
  ed.loop.state = EditorState::insert;
  updateCursor(ed);
  EXPECT_EQ(ed.cursorTracking.cursorCol, 0);
  ed.loop.state = EditorState::normal;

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
