#include "startup/rescue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "editor.h"
#include "support/keys.h"
#include "support/test_platform.h"

namespace {

// The editor on notes.txt, ended from outside after its keys.
class RescueTest : public testing::Test {
 protected:
  RescueTest() {
    dir.write("notes.txt", "one\ntwo\n");
    platform.env["EXINIT"] = "set noreturn";
  }

  int run(const std::string& keys, int signal, std::vector<std::string> words = {"notes.txt"}) {
    platform.addKeys(parseKeys(keys));
    if (signal != 0) platform.addSignal(signal);
    try {
      runEditor(platform, fullProfile, words);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  TempDir dir;
  TestPlatform platform;
};

TEST_F(RescueTest, SignalsThatEndTheProgramRescueTheChangedBufferFirst) {
  for (int signal : {SIGHUP, SIGTERM, SIGQUIT}) {
    platform.errors.clear();
    EXPECT_EQ(run("Ozero<Esc>", signal), 128 + signal);
    EXPECT_EQ(dir.read("notes.txt.rescue"), "zero\none\ntwo\n") << strsignal(signal);
    EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to notes.txt.rescue\n");
    EXPECT_EQ(dir.read("notes.txt"), "one\ntwo\n");
    std::filesystem::remove("notes.txt.rescue");
  }
}

TEST_F(RescueTest, NothingIsWrittenWithoutChanges) {
  EXPECT_EQ(run("jk", SIGHUP), 128 + SIGHUP);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  EXPECT_EQ(platform.errors, "");
}

// From a terminal the end of the keys is a lost connection; from a pipe it
// is the end of a script.
TEST_F(RescueTest, TheEndOfTheKeysRescuesOnlyFromATerminal) {
  for (bool terminal : {true, false}) {
    TestPlatform other;
    other.env["EXINIT"] = "set noreturn";
    other.keyboardTerminal = terminal;
    other.addKeys("x");
    try {
      runEditor(other, fullProfile, {"notes.txt"});
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(dir.exists("notes.txt.rescue"), terminal);
    const std::string rescued =
        terminal ? "kavrin: unsaved changes written to notes.txt.rescue\n" : "";
    EXPECT_EQ(other.errors, rescued + "kavrin: end of input\n");
    std::filesystem::remove("notes.txt.rescue");
  }
}

TEST_F(RescueTest, TakenNamesAreKeptAndTheNextNumberIsUsed) {
  dir.write("notes.txt.rescue", "older");
  dir.write("notes.txt.rescue1", "old");
  run("x", SIGTERM);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "older");
  EXPECT_EQ(dir.read("notes.txt.rescue1"), "old");
  EXPECT_EQ(dir.read("notes.txt.rescue2"), "ne\ntwo\n");
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to notes.txt.rescue2\n");
}

TEST_F(RescueTest, EveryNameTakenGivesUp) {
  dir.write("notes.txt.rescue", "");
  for (int n = 1; n <= 98; ++n) dir.write("notes.txt.rescue" + std::to_string(n), "");
  run("x", SIGTERM);
  EXPECT_EQ(dir.read("notes.txt.rescue99"), "ne\ntwo\n");
  platform.errors.clear();
  run("x", SIGTERM);
  EXPECT_FALSE(dir.exists("notes.txt.rescue100"));
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes could not be saved\n");
}

TEST_F(RescueTest, ADirectoryThatRefusesFallsBackToHome) {
  std::filesystem::create_directories("sub");
  std::filesystem::create_directories("home");
  dir.write("sub/notes.txt", "one\n");
  platform.failOpenWrite.insert("sub/notes.txt.rescue");
  platform.env["HOME"] = dir.path() + "/home";
  run("x", SIGHUP, {"sub/notes.txt"});
  EXPECT_EQ(dir.read("home/notes.txt.rescue"), "ne\n");
  EXPECT_EQ(platform.errors,
            "kavrin: unsaved changes written to " + dir.path() + "/home/notes.txt.rescue\n");
}

TEST_F(RescueTest, AFailedWriteLeavesNoPartOfTheFile) {
  platform.failWrite.insert("notes.txt.rescue");
  run("x", SIGHUP);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes could not be saved\n");
}

TEST_F(RescueTest, NamesAndLineEnds) {
  platform.env["EXINIT"] = "set return";
  run("ax<Esc>", SIGHUP, {});
  EXPECT_EQ(dir.read("kavrin.rescue"), "x\r\n");
  TestPlatform other;
  other.addKeys("ax");
  other.addSignal(SIGHUP);
  try {
    runEditor(other, fullProfile,
              {"a\x1b"
               "c"});
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(other.errors, "kavrin: unsaved changes written to a^[c.rescue\n");
}

}  // namespace
