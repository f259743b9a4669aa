/*
 * Checks how buffer lines become cells of the next screen image, and which bytes bring the
 * terminal from the last image to the new one. The layout tests call buildScreen and read the
 * image directly, with no output involved. The refresh tests call updateScreen or updateCursorLine
 * and look at the bytes taken or at the modelled screen. A refresh compares with what was sent
 * before, so those tests draw once and take that output before they change the text.
 */
#include "screen/screen_image.h"

#include "support/editor_fixture.h"

namespace {

class ScreenImageTest : public EditorFixture {
 protected:
  // The image is one run of cells, 80 to a row with no separators, so row r starts at r * 80.
  // Blanks at the end are dropped, and a blank row gives an empty string.
  std::string row(int r) {
    std::string s(ed.screen.nextScreen.data() + r * 80, 80);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
};

TEST_F(ScreenImageTest, LayoutOfTabsAndControlCharacters) {
  // A tab fills up to the next stop: after "abcde" with a tabstop of 8 it takes 3 cells. The DEL
  // case is split into two literals because the b would otherwise be read as a further hex digit.
  struct Case {
    std::string text;
    int tabstop;
    bool list;
    std::string shown;
  } cases[] = {
      {"\tx", 8, false, "        x"},
      {"abcde\tx", 8, false, "abcde   x"},
      {"\tx", 16, false, std::string(16, ' ') + "x"},
      {"\tx", 1, false, " x"},
      {"\tx", 32, false, std::string(32, ' ') + "x"},
      {"\tx", 8, true, "^Ix$"},
      {"", 8, true, "$"},
      {"a\x7f"
       "b\x01",
       8, false, "a[DEL]b^A"},
      {"\x1b\x1d", 8, false, "^[^]"},
      {std::string("\xc3") + "z", 8, false, "<C3>z"},
  };
  for (const Case& c : cases) {
    setLines({c.text});
    ed.params[param::tabstop] = c.tabstop;
    ed.params[param::list] = c.list;
    buildScreen(ed);
    EXPECT_EQ(row(0), c.shown) << "tabstop " << c.tabstop;
  }
}

TEST_F(ScreenImageTest, LongLinesWrapAndTheirRowsAreCounted) {
  setLines({std::string(80, 'a'), std::string(81, 'b'), "c"});
  buildScreen(ed);
  EXPECT_EQ(row(0), std::string(80, 'a'));
  EXPECT_EQ(row(1), std::string(80, 'b'));
  EXPECT_EQ(row(2), "b");
  EXPECT_EQ(row(3), "c");
  EXPECT_EQ(row(4), "~");
  EXPECT_EQ(lineRows(ed, pos(1, 0)), 1);
  EXPECT_EQ(lineRows(ed, pos(2, 0)), 2);
  // In list mode the 80 letters and the "$" make 81 cells, hence two rows. The empty line below is
  // still in list mode, and its single "$" fits in one.
  ed.params[param::list] = 1;
  EXPECT_EQ(lineRows(ed, pos(1, 0)), 2);  // the "$" takes a cell
  setLines({""});
  EXPECT_EQ(lineRows(ed, pos(1, 0)), 1);
}

TEST_F(ScreenImageTest, EndOfBufferRowsAndLinesThatDoNotFit) {
  std::vector<std::string> text(22, "x");
  // The 22 short lines take rows 0 to 21, and the long one needs three where two are left. It is
  // not shown in part: its rows get "@", and the "z" after it is not moved up. screenBottom is the
  // first line not shown.
  text.push_back(std::string(240, 'y'));  // needs rows 22 to 24: does not fit
  text.push_back("z");
  setLines(text);
  buildScreen(ed);
  EXPECT_EQ(row(21), "x");
  EXPECT_EQ(row(22), "@");
  EXPECT_EQ(row(23), "@");
  EXPECT_EQ(ed.buffer.screenBottom.line, line(23));
}

TEST_F(ScreenImageTest, LineEndingOnTheLastCellFits) {
  // 21 one-row lines, a two-row line and one more: exactly 24 rows.
  std::vector<std::string> shorter(21, "x");
  // The 160 cells end exactly at a row's edge and must not cost a third row: 21 + 2 + 1 = 24. With
  // all lines shown, screenBottom is the end of the file; one more line makes it that line.
  shorter.push_back(std::string(160, 'y'));
  shorter.push_back("w");
  setLines(shorter);
  buildScreen(ed);
  EXPECT_EQ(row(22), std::string(80, 'y'));
  EXPECT_EQ(row(23), "w");
  EXPECT_EQ(ed.buffer.screenBottom.line, ed.buffer.fileEnd.line);
  shorter.push_back("v");
  setLines(shorter);
  buildScreen(ed);
  EXPECT_EQ(ed.buffer.screenBottom.line, line(24));
}

TEST_F(ScreenImageTest, ARefreshSendsOnlyDifferences) {
  setLines({"hello"});
  takeOutput();
  updateScreen(ed);
  EXPECT_EQ(
      takeOutput(), "\x1b[1;1Hhello\x1b[2;1H~\x1b[3;1H~" + [] {
        // Builds the rows from 4 to 24, as the expected output has a "~" on each row below the
        // text. The blank cells after the text are not sent.
        std::string rest;
        for (int r = 4; r <= 24; ++r) rest += "\x1b[" + std::to_string(r) + ";1H~";
        return rest;
      }());
  updateScreen(ed);
  EXPECT_EQ(takeOutput(), "");
}

TEST_F(ScreenImageTest, OneEqualCellIsResentTwoAreJumped) {
  setLines({"abcdef"});
  updateScreen(ed);
  takeOutput();
  line(1)->text[0] = 'X';
  line(1)->text[2] = 'Y';
  updateScreen(ed);
  // Between X and Y one cell is unchanged, and sending its "b" is shorter than a six-byte cursor
  // move. In the second change two cells lie between, and the cursor jumps to column 4 instead.
  EXPECT_EQ(takeOutput(), "\x1b[1;1HXbY");
  line(1)->text[0] = 'P';
  line(1)->text[3] = 'Q';
  updateScreen(ed);
  EXPECT_EQ(takeOutput(), "\x1b[1;1HP\x1b[1;4HQ");
}

TEST_F(ScreenImageTest, TheMessageLineSurvivesARefresh) {
  setLines({"text"});
  showMessage(ed, "a message");
  updateScreen(ed);
  redrawScreen(ed);
  updateScreen(ed);
  EXPECT_EQ(screen().row(0), "text");
  // Only a clear removes it.
  EXPECT_EQ(screen().row(24), "");
  showMessage(ed, "kept");
  updateScreen(ed);
  EXPECT_EQ(screen().row(24), "kept");
}

TEST_F(ScreenImageTest, CursorLineRefreshSendsThatLineOrFallsBack) {
  setLines({"short", "next"});
  updateScreen(ed);
  // updateCursorLine relies on the row and height recorded here, so the cursor has to be tracked
  // before the line is changed.
  updateCursor(ed);
  takeOutput();
  line(1)->text[0] = 'S';
  updateCursorLine(ed);
  EXPECT_EQ(takeOutput(), "\x1b[1;1HS");

  // Grown to two rows: the whole window is laid out again.
  std::string longer(100, 'L');
  freeMem(line(1)->text);
  line(1)->text = allocMem(ed, longer.size() + 1);
  // The size counts the ending zero, 101 for 100 letters, and the copy below includes it. The 100
  // cells need two rows, more than the tracked one, so redrawing the line alone would overwrite
  // "next".
  line(1)->size = static_cast<int32_t>(longer.size() + 1);
  std::copy(longer.c_str(), longer.c_str() + longer.size() + 1, static_cast<char*>(line(1)->text));
  updateCursorLine(ed);
  ScreenModel model = screen();
  EXPECT_EQ(model.row(1), std::string(20, 'L'));
  EXPECT_EQ(model.row(2), "next");

  // An empty line tracked as starting below the window: the window is laid
  // out again, never rows past the screen image.
  line(1)->text[0] = '\0';
  // The rows of the text window end at 23, so a start at 30 with one row would reach past the
  // image if it were used as it stands.
  ed.cursorTracking.cursorLineRow = 30;
  ed.cursorTracking.cursorLineRows = 1;
  updateCursorLine(ed);
  model = screen();
  EXPECT_EQ(model.row(0), "");
  EXPECT_EQ(model.row(1), "next");
  EXPECT_EQ(model.row(2), "~");
}

}  // namespace
