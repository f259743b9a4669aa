// The Windows layer in the console the tests run in: its modes taken and
// given back, keys through the console's input, the command processor.
#include "platform/windows/windows_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_codes.h"
#include "platform/windows/console_records.h"

namespace {

// Looks the standard handle up on each call, so it reports the mode as it is at that moment,
// whoever set it last.
DWORD modeOf(DWORD which) {
  DWORD mode = 0;
  GetConsoleMode(GetStdHandle(which), &mode);
  return mode;
}

// The records join the end of the console's input buffer, in the order given, and wait there until
// something reads them: the platform's readKey or a command started in the same console.
void typeIntoConsole(const std::vector<INPUT_RECORD>& records) {
  DWORD written = 0;
  WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records.data(),
                     static_cast<DWORD>(records.size()), &written);
}

class WindowsPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes the framework skip the test's body, so without a console no
    // test goes on to change modes.
    DWORD mode;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
        << "the tests of the Windows layer need a console";
    // The input buffer belongs to the console, not to one test: keys an earlier test left unread
    // would come out of this test's first read.
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  }
};

TEST_F(WindowsPlatformTest, TheConsoleIsTakenWhenUsedAndGivenBackAsFound) {
  const DWORD input = modeOf(STD_INPUT_HANDLE);
  const DWORD output = modeOf(STD_OUTPUT_HANDLE);
  {
    // The inner block ends the platform's life before the modes are compared at the end, so its
    // destructor has to have given the console back by then.
    WindowsPlatform platform;
    EXPECT_EQ(modeOf(STD_INPUT_HANDLE), input) << "untouched until used";
    // A write of no bytes draws nothing but still counts as use: it is what switches the console
    // to the editor's modes, and other tests here call it for that alone.
    platform.writeOutput("", 0);
    const DWORD raw = modeOf(STD_INPUT_HANDLE);
    EXPECT_EQ(raw & (ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_EQ(raw & ENABLE_QUICK_EDIT_MODE, 0u);
    EXPECT_TRUE(platform.keyboardIsTerminal());
    // A command gets the console as it was found, and the editor gets it
    // back afterwards.
    EXPECT_EQ(platform.runCommand("exit 3"), 3);
    EXPECT_EQ(modeOf(STD_INPUT_HANDLE), raw);
  }
  EXPECT_EQ(modeOf(STD_INPUT_HANDLE), input);
  EXPECT_EQ(modeOf(STD_OUTPUT_HANDLE), output);
}

TEST_F(WindowsPlatformTest, ExitGivesTheConsoleBack) {
  const DWORD input = modeOf(STD_INPUT_HANDLE);
  // The statement runs in a child process that shares this console, so any mode the child left
  // changed would show in the parent's comparison below.
  EXPECT_EXIT(
      {
        WindowsPlatform platform;
        platform.writeOutput("", 0);
        platform.exitProgram(7);
      },
      testing::ExitedWithCode(7), "");
  EXPECT_EQ(modeOf(STD_INPUT_HANDLE), input);
}

// Reads up to 80 cells from the row's first column and cuts the trailing blanks. For a blank row
// find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole string is erased.
std::string rowOf(HANDLE screen, int row) {
  std::string cells(80, ' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterA(screen, cells.data(), 80, COORD{0, static_cast<SHORT>(row)}, &read);
  cells.resize(read);
  cells.erase(cells.find_last_not_of(' ') + 1);
  return cells;
}

// While the editor runs the buffer is its screen, as large as the window;
// what it drew stays when it ends, the buffer's size and cursor come back.
TEST_F(WindowsPlatformTest, TheScreenIsTheWindowWhileTheEditorRuns) {
  HANDLE screen = openConsoleOutput();
  CONSOLE_SCREEN_BUFFER_INFO found{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &found));
  const SHORT height = static_cast<SHORT>(found.srWindow.Bottom - found.srWindow.Top + 1);
  // The buffer is made 100 rows taller than the window, so that taking the window's size is a
  // visible change: a window of 30 rows gets a buffer of 130, which must read 30 inside the child
  // and 130 afterwards.
  const COORD tall{found.dwSize.X, static_cast<SHORT>(height + 100)};
  ASSERT_TRUE(SetConsoleScreenBufferSize(screen, tall));
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(screen, &cursor);
  // The drawing puts "second" on the top row, inserts a row above it for "first", and writes
  // "third" on row 3. The child reports through its status whether the buffer had the window's
  // height while the platform was in use.
  EXPECT_EXIT(
      {
        SetStdHandle(STD_OUTPUT_HANDLE, screen);
        WindowsPlatform platform;
        const std::string drawing = "\x1b[2J\x1b[1;1Hsecond\x1b[1;1H\x1b[1Lfirst\x1b[3;1Hthird";
        platform.writeOutput(drawing.data(), drawing.size());
        CONSOLE_SCREEN_BUFFER_INFO during{};
        GetConsoleScreenBufferInfo(screen, &during);
        platform.exitProgram(during.dwSize.Y == height ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  CONSOLE_SCREEN_BUFFER_INFO after{};
  GetConsoleScreenBufferInfo(screen, &after);
  EXPECT_EQ(after.dwSize.Y, tall.Y);
  EXPECT_EQ(rowOf(screen, 0) + "|" + rowOf(screen, 1) + "|" + rowOf(screen, 2),
            "first|second|third");
  CONSOLE_CURSOR_INFO cursorAfter{};
  GetConsoleCursorInfo(screen, &cursorAfter);
  EXPECT_EQ(cursorAfter.dwSize, cursor.dwSize);
  EXPECT_EQ(cursorAfter.bVisible, cursor.bVisible);
  // The test itself made the buffer taller, so it also has to put the size found at the start
  // back.
  SetConsoleScreenBufferSize(screen, found.dwSize);
  CloseHandle(screen);
}

TEST_F(WindowsPlatformTest, KeysComeThroughTheConsole) {
  WindowsPlatform platform;
  platform.writeOutput("", 0);  // keys typed once the console is the editor's
  // Six records give six keys, though not one each: Shift alone gives none, and the last record,
  // with a repeat count of 2, gives 'x' twice. Ctrl-C arrives as the plain code 3.
  typeIntoConsole({keyEvent('A', L'a'), keyEvent(VK_SHIFT, 0), keyEvent(VK_UP, 0), keyEvent('C', 3),
                   keyEvent(VK_ESCAPE, 0), keyEvent('X', L'x', true, 2)});
  std::vector<int> keys;
  for (int i = 0; i < 6; ++i) keys.push_back(platform.readKey());
  EXPECT_EQ(keys, (std::vector<int>{'a', keycode::up, 3, keycode::escape, 'x', 'x'}));
}

TEST_F(WindowsPlatformTest, TheCommandProcessorRunsTheCommandAsTyped) {
  WindowsPlatform platform;
  // The quotes and blanks have to reach the command processor unchanged for the comparison to hold
  // and the status to be 5.
  EXPECT_EQ(platform.runCommand("if \"a b\"==\"a b\" (exit 5) else (exit 6)"), 5);
  EXPECT_EQ(platform.runCommand("exit 0"), 0);
  // With COMSPEC naming a file that does not exist the command cannot be started, which is told
  // apart from a command's own status by -1.
  SetEnvironmentVariableW(L"COMSPEC", L"C:\\no\\such\\processor.exe");
  EXPECT_EQ(platform.runCommand("exit 0"), -1);
  SetEnvironmentVariableW(L"COMSPEC", nullptr);
  EXPECT_EQ(platform.runCommand("exit 4"), 4) << "cmd.exe when COMSPEC is not set";
}

// With no shell named, the command processor itself is the shell: it takes
// the line typed, here one that ends it with a status of its own. Windows
// has no command called "command".
TEST_F(WindowsPlatformTest, WithNoShellNamedTheCommandProcessorIsTheShell) {
  WindowsPlatform platform;
  std::vector<INPUT_RECORD> typed;
  for (wchar_t c : std::wstring(L"exit 7\r")) {
    // Only RETURN gets a virtual key code; the other records carry their character alone.
    const WORD key = c == L'\r' ? VK_RETURN : 0;
    typed.push_back(keyEvent(key, c));
    typed.push_back(keyEvent(key, c, false));
  }
  // The line is typed before the shell starts and waits in the input buffer for it to read.
  typeIntoConsole(typed);
  EXPECT_EQ(platform.runShell(std::nullopt), 7);
  EXPECT_EQ(platform.runShell("exit 3"), 3);
}

TEST_F(WindowsPlatformTest, TheEnvironmentInTheConsolesCodePage) {
  const UINT found = GetConsoleCP();
  // In code page 850 the letter é is the byte 0x82, which the value below must contain.
  ASSERT_TRUE(SetConsoleCP(850));
  WindowsPlatform platform;
  SetEnvironmentVariableW(L"KAVRIN_TEST_VALUE", L"caf\u00e9");
  EXPECT_EQ(platform.getEnv("KAVRIN_TEST_VALUE"), "caf\x82");
  SetConsoleCP(found);
  // A null value removes the variable, so getEnv must answer nullopt rather than an empty string.
  SetEnvironmentVariableW(L"KAVRIN_TEST_VALUE", nullptr);
  EXPECT_EQ(platform.getEnv("KAVRIN_TEST_VALUE"), std::nullopt);
}

TEST_F(WindowsPlatformTest, TheUsersFolderIsUserProfile) {
  WindowsPlatform platform;
  const std::optional<std::string> found = platform.getEnv("USERPROFILE");
  // HOME is set to a different folder, so the expected answer can come from USERPROFILE alone.
  SetEnvironmentVariableW(L"HOME", L"C:\\elsewhere");
  SetEnvironmentVariableW(L"USERPROFILE", L"C:\\users\\someone");
  EXPECT_EQ(platform.homeFolder(), "C:\\users\\someone");
  SetEnvironmentVariableW(L"HOME", nullptr);
  SetEnvironmentVariableA("USERPROFILE", found ? found->c_str() : nullptr);
}

}  // namespace
