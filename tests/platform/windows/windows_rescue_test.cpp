// Closing the console, logging off and shutting down end the program: with
// unsaved changes the rescue file is written first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "platform/windows/crash_rescue.h"
#include "platform/windows/windows_platform.h"
#include "startup/startup.h"
#include "support/test_platform.h"

namespace {

constexpr const char* folderVariable = "KAVRIN_RESCUE_TEST_FOLDER";

void typeIntoConsole(wchar_t c) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.uChar.UnicodeChar = c;
  DWORD written = 0;
  WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), &record, 1, &written);
}

// Once the editor has taken the key, the console's event comes the way
// Windows sends it: on a thread of its own, whose return ends the program.
[[noreturn]] void editThenGet(DWORD event, const std::string& folder) {
  SetCurrentDirectoryA(folder.c_str());
  // The screen goes nowhere: the test reads the files.
  SetStdHandle(STD_OUTPUT_HANDLE,
               CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
  typeIntoConsole(L'x');
  std::thread([event] {
    DWORD waiting = 1;
    while (GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &waiting) && waiting > 0) {
      Sleep(1);
    }
    consoleEvent(event);
  }).detach();
  WindowsPlatform platform;
  runEditor(platform, fullProfile, {"notes.txt"});
}

std::string contents(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WindowsRescueTest, TheEndOfTheSessionWritesTheRescueFile) {
  // The child of a death test runs the test from its start again: it works
  // in the folder its parent made.
  TempDir dir;
  const char* inherited = std::getenv(folderVariable);
  const std::string folder = inherited != nullptr ? inherited : dir.path();
  SetEnvironmentVariableA(folderVariable, folder.c_str());
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    std::ofstream(folder + "\\notes.txt", std::ios::binary) << "one\r\ntwo\r\n";
    EXPECT_EXIT(editThenGet(event, folder), testing::ExitedWithCode(128 + platformSignal::hangUp),
                "kavrin: unsaved changes written to notes.txt.rescue");
    EXPECT_EQ(contents(folder + "\\notes.txt.rescue"), "ne\r\ntwo\r\n");
    EXPECT_EQ(contents(folder + "\\notes.txt"), "one\r\ntwo\r\n");
    DeleteFileA((folder + "\\notes.txt.rescue").c_str());
  }
  SetEnvironmentVariableA(folderVariable, nullptr);
}

TEST(WindowsRescueTest, CtrlBreakIsAQuitThatRescuesToo) {
  TempDir dir;
  const char* inherited = std::getenv(folderVariable);
  const std::string folder = inherited != nullptr ? inherited : dir.path();
  SetEnvironmentVariableA(folderVariable, folder.c_str());
  std::ofstream(folder + "\\notes.txt", std::ios::binary) << "one\n";
  EXPECT_EXIT(editThenGet(CTRL_BREAK_EVENT, folder),
              testing::ExitedWithCode(128 + platformSignal::quit),
              "kavrin: unsaved changes written to notes.txt.rescue");
  EXPECT_EQ(contents(folder + "\\notes.txt.rescue"), "ne\n");
  SetEnvironmentVariableA(folderVariable, nullptr);
}

// Its first key changes the text; the second read finds the program
// failed, on a thread the test framework does not watch.
class FailingPlatform : public WindowsPlatform {
 public:
  int readKey() override {
    if (keys_++ == 0) return 'x';
    std::thread([] { *static_cast<volatile int*>(nullptr) = 1; }).join();
    return -1;
  }

 private:
  int keys_ = 0;
};

[[noreturn]] void editThenFail(const std::string& folder) {
  SetCurrentDirectoryA(folder.c_str());
  SetStdHandle(STD_OUTPUT_HANDLE,
               CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  FailingPlatform platform;
  runEditor(platform, fullProfile, {"notes.txt"});
}

TEST(WindowsRescueTest, AFaultOfTheProgramRescuesTheTextFirst) {
  TempDir dir;
  const char* inherited = std::getenv(folderVariable);
  const std::string folder = inherited != nullptr ? inherited : dir.path();
  SetEnvironmentVariableA(folderVariable, folder.c_str());
  std::ofstream(folder + "\\notes.txt", std::ios::binary) << "one\r\ntwo\r\n";
  EXPECT_EXIT(
      editThenFail(folder), [](int status) { return status != 0; },
      "kavrin: unsaved changes written to notes.txt.rescue");
  EXPECT_EQ(contents(folder + "\\notes.txt.rescue"), "ne\r\ntwo\r\n");
  SetEnvironmentVariableA(folderVariable, nullptr);
}

// What the handler of a fault sees of an editor that kept a rescue file.
class KeptRescue : public CrashRescue {
 public:
  bool unsaved() const override { return true; }
  const char* fileName() const override { return "notes.txt"; }
  void writeText(bool (*put)(void*, const char*, size_t), void* sink) const override {
    put(sink, "final\r\n", 7);
  }
  const char* toBottomRow() const override { return ""; }
  const char* keptFile(FileIdentity& identity) const override {
    identity = made;
    return "notes.txt.rescue";
  }
  FileIdentity made;
};

// The final text goes over the kept file while it is still the one made;
// a file put in its place is left alone.
TEST(WindowsRescueTest, AFaultWritesOverTheKeptRescueFile) {
  TempDir dir;
  WindowsPlatform platform;
  KeptRescue rescue;
  dir.write("notes.txt.rescue", "snapshot\r\n");
  rescue.made = platform.identify("notes.txt.rescue");
  rescueAfterCrash(rescue);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "final\r\n");
  EXPECT_FALSE(dir.exists("notes.txt.rescue1"));
  EXPECT_FALSE(dir.exists("notes.txt.rescue-new"));

  dir.write("notes.txt.rescue", "another's\r\n");
  rescueAfterCrash(rescue);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "another's\r\n");
  EXPECT_EQ(dir.read("notes.txt.rescue1"), "final\r\n");
}

}  // namespace
