#include "startup/rescue_keeping.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "support/kept_rescue_fixture.h"

namespace {

class RescueKeepingTest : public KeptRescueFixture {
 protected:
  RescueKeepingTest() { edit("one\ntwo\n"); }
};

TEST_F(RescueKeepingTest, ASecondWithoutKeysWritesTheBufferOnceForEachChange) {
  idle(5000);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  type("x");
  idle(999);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  idle(1);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\ntwo\n");
  // Motions change nothing: no rewrite.
  type("jk");
  idle(3000);
  EXPECT_EQ(platform.backgroundStarts, 1);
  type("jx");
  idle(1000);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\nwo\n");
  EXPECT_EQ(platform.backgroundStarts, 2);
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.txt.rescue"}));
}

TEST_F(RescueKeepingTest, KeysThatKeepComingStillGetASnapshotEveryFiveSeconds) {
  edit(std::string(200, 'a') + "\n");
  // A change every 400 ms for 12 s: the first snapshot by 5 s after the
  // first change, the next by 5 s after the first change it lacks.
  for (int key = 0; key < 30; ++key) {
    platform.addPause(400);
    type("x");
    if (platform.now == 4800) {
      EXPECT_EQ(platform.backgroundStarts, 0);
    }
    if (platform.now == 5600) {
      EXPECT_EQ(platform.backgroundStarts, 1);
    }
  }
  EXPECT_EQ(platform.backgroundStarts, 2);
  idle(1000);
  EXPECT_EQ(dir.read("notes.txt.rescue"), buffer());
}

TEST_F(RescueKeepingTest, NoUnsavedChangeLeavesNoRescueFile) {
  for (const char* keys : {":w<CR>", ":e!<CR>", ":q!<CR>", "ZZ", ":wq<CR>", ":x<CR>"}) {
    edit("one\ntwo\n");
    type("x");
    idle(1000);
    ASSERT_TRUE(dir.exists("notes.txt.rescue")) << keys;
    try {
      type(keys);
      idle(0);
    } catch (const ProgramExit&) {
    }
    EXPECT_EQ(names(), std::set<std::string>{"notes.txt"}) << keys;
  }
  // A write of part of the buffer leaves the rest unsaved.
  edit("one\ntwo\n");
  type("x:1w<CR>");
  idle(1000);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\ntwo\n");
}

TEST_F(RescueKeepingTest, AnotherSessionsOrAnEarlierRunsFileIsNeverTouched) {
  dir.write("notes.txt.rescue", "earlier run\n");
  type("x");
  idle(1000);
  EXPECT_EQ(dir.read("notes.txt.rescue1"), "ne\ntwo\n");
  // Another file put under the session's name is left alone: the next
  // snapshot takes a free name.
  std::filesystem::remove("notes.txt.rescue1");
  dir.write("notes.txt.rescue1", "another session\n");
  type("x");
  idle(1000);
  EXPECT_EQ(dir.read("notes.txt.rescue2"), "e\ntwo\n");
  type(":w<CR>");
  idle(0);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "earlier run\n");
  EXPECT_EQ(dir.read("notes.txt.rescue1"), "another session\n");
  EXPECT_FALSE(dir.exists("notes.txt.rescue2"));
}

TEST_F(RescueKeepingTest, AnEndingSignalWritesTheFinalTextOverTheSessionsFile) {
  type("x");
  idle(1000);
  platform.addKeys("x");
  platform.addSignal(SIGTERM);
  try {
    type("");
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 128 + SIGTERM);
  }
  EXPECT_EQ(dir.read("notes.txt.rescue"), "e\ntwo\n");
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.txt.rescue"}));
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to notes.txt.rescue\n");
}

// Where the editor writes the snapshot itself, a key stops it; the file
// keeps the snapshot before, and the next pause writes it again.
TEST_F(RescueKeepingTest, AKeyStopsARewriteInTheEditorItself) {
  platform.background = TestPlatform::Background::none;
  platform.lookCost = 20;
  std::string text;
  for (int n = 0; n < 10000; ++n) text += "line " + std::to_string(n) + "\n";
  edit(text);
  type("x");
  idle(2000);
  const std::string first = buffer();
  EXPECT_EQ(dir.read("notes.txt.rescue"), first);
  // The next key comes while the rewrite of this change is under way.
  type("x");
  platform.addPause(1010);
  type("x");
  EXPECT_EQ(dir.read("notes.txt.rescue"), first);
  EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.txt.rescue"}));
  idle(2000);
  EXPECT_EQ(dir.read("notes.txt.rescue"), buffer());
}

TEST_F(RescueKeepingTest, AFailedRewriteLeavesNoFileAndIsTriedAgain) {
  platform.failWrite.insert("notes.txt.rescue");
  type("x");
  idle(1000);
  EXPECT_EQ(names(), std::set<std::string>{"notes.txt"});
  platform.failWrite.clear();
  idle(5000);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\ntwo\n");
}

TEST_F(RescueKeepingTest, AFolderThatTakesNoFileSendsItHome) {
  std::filesystem::create_directories("home");
  platform.env["HOME"] = "home";
  platform.failOpenWrite.insert("notes.txt.rescue");
  type("x");
  idle(1000);
  EXPECT_EQ(dir.read("home/notes.txt.rescue"), "ne\ntwo\n");
  type(":w<CR>");
  idle(0);
  EXPECT_FALSE(dir.exists("home/notes.txt.rescue"));
}

// A folder put in the place of the one read gets no rescue file.
TEST_F(RescueKeepingTest, BesideTheFileOnlyInTheFolderRead) {
  std::filesystem::create_directories("sub");
  std::filesystem::create_directories("home");
  dir.write("sub/notes.txt", "one\n");
  platform.env["HOME"] = "home";
  freeBuffer(ed);
  initBuffer(ed);
  readFile(ed, "sub/notes.txt", ed.buffer.fileStart, false);
  std::filesystem::rename("sub", "read");
  std::filesystem::create_directories("sub");
  type("x");
  idle(1000);
  EXPECT_TRUE(std::filesystem::is_empty("sub"));
  EXPECT_FALSE(dir.exists("read/notes.txt.rescue"));
  EXPECT_EQ(dir.read("home/notes.txt.rescue"), "ne\n");
}

}  // namespace
