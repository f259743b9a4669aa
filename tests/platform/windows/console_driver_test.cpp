// The console driver draws on a screen buffer of its own, read back cell by
// cell and set beside the screen model the editor's other tests read.
#include "platform/windows/console_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/windows/console_records.h"
#include "support/screen_model.h"

namespace {

// Draws byte sequences through ConsoleDriver on a real console screen buffer and reads the cells
// back. Most cases feed the same bytes to a ScreenModel and compare rows, cursor and bell count;
// colours and a scrolled window are checked against the console directly. The helpers read
// whatever the screen handle refers to, so a test can point them at another buffer by swapping
// handles. A comparison has to start with the cursor at home, as the model is new each time.
class ConsoleDriverTest : public testing::Test {
 protected:
  ConsoleDriverTest()
      : screen(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         CONSOLE_TEXTMODE_BUFFER, nullptr)) {
    SetConsoleScreenBufferSize(screen, COORD{80, 25});
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    // The window's edges are inclusive: 0 to 24 are 25 rows. The height is the window's, while the
    // width is the buffer's.
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.dwSize.X;
    SetConsoleCursorPosition(screen, COORD{0, 0});
  }
  ~ConsoleDriverTest() override { CloseHandle(screen); }

  // Counts rows from the top of the buffer, not of the window. Blanks at the end are cut off; in a
  // blank row nothing is found, npos plus one wraps to 0, and the result is empty.
  std::string row(int r) const {
    std::string cells(static_cast<size_t>(columns), ' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, cells.data(), static_cast<DWORD>(columns),
                                COORD{0, static_cast<SHORT>(r)}, &read);
    cells.resize(read);
    cells.erase(cells.find_last_not_of(' ') + 1);
    return cells;
  }

  COORD cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    return info.dwCursorPosition;
  }

  // Draws the bytes (in pieces, as flushes come) on both and compares every
  // row and the cursor.
  void expectSameAsModel(const std::string& bytes, size_t piece = 2048) {
    // One driver lives through all the pieces, so a sequence cut by one write can be finished by
    // the next.
    ConsoleDriver driver(screen);
    ScreenModel model(rows, columns);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      std::string part = bytes.substr(at, piece);
      driver.write(part.data(), part.size());
      model.feed(part);
    }
    for (int r = 0; r < rows; ++r) EXPECT_EQ(row(r), model.row(r)) << "row " << r;
    EXPECT_EQ(cursor().Y, model.cursorRow());
    // After a full row the model's column may be 80, one past the last. The console's cursor has
    // no such place, so 80 is compared as 79.
    EXPECT_EQ(cursor().X, std::min(model.cursorCol(), columns - 1));
    EXPECT_EQ(driver.bells(), model.bells());
  }

  HANDLE screen;
  int rows = 0;
  int columns = 0;
};

TEST_F(ConsoleDriverTest, TheBufferIsACleanScreen) {
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  ASSERT_GE(rows, 25);
  ASSERT_EQ(columns, 80);
}

// Rows of one letter each, so a scroll by a wrong count shows. There are no line ends: each row of
// 80 fills the width and the next character wraps. A count of 25 gives rows of a to y.
std::string fullRows(int count) {
  std::string text;
  for (int r = 0; r < count; ++r) text += std::string(80, static_cast<char>('a' + r % 26));
  return text;
}

// Each case is what the editor sends for a piece of its work.
TEST_F(ConsoleDriverTest, DrawsWhatATerminalShows) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text at positions", "\x1b[3;5Hhello\x1b[1;1Htop\x1b[25;80HZ"},
      {"a position past the screen is clamped", "\x1b[99;99Hx\x1b[0;0Hy"},
      {"a position without numbers is home", "abc\x1b[Hz"},
      {"clear screen keeps the cursor", "\x1b[5;5Hone\x1b[2Jtwo"},
      {"clear to end of row", "0123456789\x1b[1;4H\x1b[K\x1b[2;1Hx"},
      {"save and restore", "\x1b[4;7H\x1b[s\x1b[25;1Hmsg\x1b[K\x1b[u*"},
      {"insert a row", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[2;1H\x1b[1Lnew"},
      {"delete a row", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[1;1H\x1b[1Mx"},
      {"insert and delete at the last row", "\x1b[25;1Hlast\x1b[1L\x1b[24;1Habove\x1b[1M"},
      {"return, line feed, backspace, tab", "ab\r\ncd\x08X\tT\r\n\nend"},
      {"the bell draws nothing", "a\ab\a"},
      {"a full row leaves the cursor on its last column", "\x1b[25;1H" + std::string(80, '-')},
      {"the next character wraps", "\x1b[3;1H" + std::string(80, '=') + "w"},
      {"a line feed at the bottom scrolls", fullRows(25) + "\r\nafter"},
      {"a wrap at the bottom scrolls",
       "\x1b[25;80H"
       "ab"},
      {"an escape not followed by [ is dropped with its byte",
       "a\x1b"
       "cb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD done;
    // Each case begins on blank cells with the cursor at home, matching a new model; otherwise the
    // previous case would show through.
    FillConsoleOutputCharacterA(screen, ' ', static_cast<DWORD>(rows * columns), COORD{0, 0},
                                &done);
    SetConsoleCursorPosition(screen, COORD{0, 0});
    expectSameAsModel(c.bytes);
  }
}

// A flush may end anywhere, even inside a sequence.
TEST_F(ConsoleDriverTest, SequencesSplitBetweenWritesAreWhole) {
  const std::string bytes = "\x1b[12;40Hmiddle\x1b[s\x1b[25;1Hbottom\x1b[K\x1b[u!\x1b[2J\x1b[1;1Hx";
  for (size_t piece : {1u, 2u, 3u, 7u}) {
    SCOPED_TRACE(piece);
    // The cells are not cleared here: the clear sequence among the bytes wipes what the last round
    // drew.
    SetConsoleCursorPosition(screen, COORD{0, 0});
    expectSameAsModel(bytes, piece);
  }
}

// The cells the driver clears get the colours the screen had.
TEST_F(ConsoleDriverTest, ClearedCellsTakeTheColoursFound) {
  const WORD colours = FOREGROUND_GREEN | BACKGROUND_BLUE;
  SetConsoleTextAttribute(screen, colours);
  DWORD done;
  // Row 0 gets a colour other than the buffer's own. Reading the buffer's colours back from column
  // 10 then proves that the clear set them and did not merely leave the cells alone.
  FillConsoleOutputAttribute(screen, FOREGROUND_RED, 80, COORD{0, 0}, &done);
  ConsoleDriver driver(screen);
  const std::string clear = "\x1b[1;1H\x1b[K";
  driver.write(clear.data(), clear.size());
  WORD cell = 0;
  ReadConsoleOutputAttribute(screen, &cell, 1, COORD{10, 0}, &done);
  EXPECT_EQ(cell, colours);
}

// A buffer taller than its window, scrolled: the window's rows are the
// screen. The console's own buffer, whose size can change.
TEST_F(ConsoleDriverTest, DrawsWhereTheWindowShows) {
  HANDLE console = openConsoleOutput();
  CONSOLE_SCREEN_BUFFER_INFO found{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &found));
  const SHORT height = static_cast<SHORT>(found.srWindow.Bottom - found.srWindow.Top + 1);
  ASSERT_TRUE(SetConsoleScreenBufferSize(console, COORD{found.dwSize.X, 200}));
  // The window shows rows from 50 on; with a height of 25 these are 50 to 74. Row 1 of the driver
  // must then land on buffer row 50.
  SMALL_RECT window{0, 50, static_cast<SHORT>(found.dwSize.X - 1),
                    static_cast<SHORT>(50 + height - 1)};
  ASSERT_TRUE(SetConsoleWindowInfo(console, TRUE, &window));
  ConsoleDriver driver(console);
  const std::string bytes = "\x1b[2J\x1b[1;1Htop\x1b[2;1Hnext\x1b[1;1H\x1b[1Lnew";
  driver.write(bytes.data(), bytes.size());
  // The row and cursor helpers read the member handle, so the console takes its place for the
  // checks. The swap back lets the destructor close the buffer it made.
  std::swap(screen, console);
  // "top" and "next" are drawn on the first two rows, then a row inserted at the first pushes both
  // down and takes "new".
  EXPECT_EQ(row(50) + "|" + row(51) + "|" + row(52), "new|top|next");
  EXPECT_EQ(row(49), "");
  EXPECT_EQ(cursor().Y, 50);
  std::swap(screen, console);
  // The window goes back to the top before the buffer shrinks, because a buffer cannot be made
  // smaller than its window reaches.
  SMALL_RECT top{0, 0, static_cast<SHORT>(found.dwSize.X - 1), static_cast<SHORT>(height - 1)};
  SetConsoleWindowInfo(console, TRUE, &top);
  SetConsoleScreenBufferSize(console, found.dwSize);
  CloseHandle(console);
}

}  // namespace
