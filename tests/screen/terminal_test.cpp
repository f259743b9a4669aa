/*
 * Checks the buffer between the editor and the terminal, and the keys coming back. Output collects
 * in ed.term until it is full, flushed or a key is awaited; the platform's output and writeCalls
 * then show what was really written and in how many writes.
 */
#include "screen/terminal.h"

#include "support/editor_fixture.h"

namespace {

class TerminalTest : public EditorFixture {
 protected:
  void SetUp() override {
    takeOutput();
    platform.output.clear();
    platform.writeCalls = 0;
  }
  // The count gives the length, as the buffered bytes have no ending zero.
  std::string pending() const { return std::string(ed.term.outputBuffer, ed.term.outputCount); }
};

TEST_F(TerminalTest, GotoSendsOneBasedDecimalPositions) {
  struct Case {
    int row, col;
    const char* bytes;
  } cases[] = {{0, 0, "\x1b[1;1H"}, {9, 79, "\x1b[10;80H"}, {24, 0, "\x1b[25;1H"}};
  for (const Case& c : cases) {
    termGoto(ed, c.row, c.col);
    EXPECT_EQ(pending(), c.bytes);
    ed.term.outputCount = 0;
  }
}

TEST_F(TerminalTest, GotoFlushesFirstWhenEightBytesMightNotFit) {
  // Room is kept for the longest position, eight bytes as in row 25, column 80. At 2039 that
  // leaves space in the 2048 bytes; at 2040 the buffer is written first, though this move needs
  // only six.
  ed.term.outputCount = 2039;
  termGoto(ed, 0, 0);
  EXPECT_EQ(platform.writeCalls, 0);
  EXPECT_EQ(ed.term.outputCount, 2045);

  ed.term.outputCount = 2040;
  termGoto(ed, 0, 0);
  EXPECT_EQ(platform.writeCalls, 1);
  EXPECT_EQ(ed.term.outputCount, 6);
}

TEST_F(TerminalTest, LongStringFlushesEachFullBuffer) {
  std::string text(3000, 'x');
  termPutString(ed, text.c_str());
  EXPECT_EQ(platform.writeCalls, 1);
  EXPECT_EQ(platform.output.size(), 2048u);
  EXPECT_EQ(ed.term.outputCount, 952);
}

TEST_F(TerminalTest, LineFeedReachesTheTerminalAsCarriageReturnLineFeed) {
  termPutChar(ed, '\n');
  termFlush(ed);
  EXPECT_EQ(platform.output, "\r\n");
  termFlush(ed);  // nothing waiting: no write
  EXPECT_EQ(platform.writeCalls, 1);
}

TEST_F(TerminalTest, KeysPassThroughExceptCtrlCaret) {
  platform.addKeys(
      "\x1e\x03"
      "a");
  EXPECT_EQ(termGetKey(ed), 0x88);
  EXPECT_EQ(termGetKey(ed), 3);
  EXPECT_EQ(termGetKey(ed), 'a');
}

TEST_F(TerminalTest, EndOfInputEndsTheProgram) {
  termPutString(ed, "drawn");
  try {
    termGetKey(ed);
    FAIL() << "no exit";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
  EXPECT_EQ(platform.output, "drawn");  // flushed before the wait
  EXPECT_EQ(platform.errors, "kavrin: end of input\n");
}

}  // namespace
