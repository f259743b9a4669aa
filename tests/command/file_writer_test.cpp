// Saves, one table per rule: the path the facts choose, what each path
// leaves on disk, what a fault at any step leaves, and what another user of
// the machine can and cannot make a save do.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "command/files.h"
#include "command/saving.h"
#include "support/editor_fixture.h"
#include "support/other_user.h"

namespace {

using Files = std::map<std::string, std::string>;
using Steps = std::vector<SaveStep>;
using S = SaveStep;

const std::string lossyText = "caf\xc3\xa9\n";

class FileWriterTest : public EditorFixture {
 protected:
  TempDir dir;

  FileWriterTest() { ed.params[param::returnCr] = 0; }

  std::string message() { return screen().row(24); }
  int write(const std::string& name) { return writeFile(ed, name, std::nullopt, std::nullopt); }
  // Reads the file for editing, then changes its text to `text`.
  void edit(const std::string& name, const std::vector<std::string>& text = {"new"}) {
    readFile(ed, name, ed.buffer.fileStart, false);
    setLines(text);
    ed.buffer.changed = true;
  }

  // Every file in a folder with its bytes, so a file left behind shows.
  static Files filesIn(const std::string& folder = ".") {
    Files all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      all[e.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  static struct stat statOf(const std::string& name) {
    struct stat st {};
    ::lstat(name.c_str(), &st);
    return st;
  }
};

// The decision itself, row by row as it reads.
TEST(SavePathTest, ThePathFollowsTheFacts) {
  const auto regular = [](unsigned links, bool keepable, bool free, bool lossy) {
    SaveFacts f;
    f.kind = FileKind::regular;
    f.writable = true;
    f.links = links;
    f.ownerKeepable = keepable;
    f.backupFree = free;
    f.lossy = lossy;
    return f;
  };
  const auto kind = [](FileKind k, bool link, bool expected, bool writable) {
    SaveFacts f;
    f.kind = k;
    f.link = link;
    f.expected = expected;
    f.writable = writable;
    return f;
  };
  struct Case {
    const char* what;
    SaveFacts facts;
    SavePath path;
  } cases[] = {
      {"directory", kind(FileKind::directory, false, true, true), SavePath::refuse},
      {"link to nothing", kind(FileKind::none, true, true, false), SavePath::refuse},
      {"read-only", kind(FileKind::regular, false, true, false), SavePath::refuse},
      {"read-only, changed", kind(FileKind::regular, false, false, false), SavePath::refuse},
      {"changed since read", kind(FileKind::regular, false, false, true), SavePath::askFirst},
      {"device, changed", kind(FileKind::special, false, false, true), SavePath::askFirst},
      {"no file", kind(FileKind::none, false, true, false), SavePath::createFile},
      {"device", kind(FileKind::special, false, true, false), SavePath::writeDevice},
      {"own file", regular(1, true, true, false), SavePath::replaceByTemporary},
      {"own file, lossy", regular(1, true, false, true), SavePath::replaceByTemporary},
      {"hard links", regular(2, true, true, false), SavePath::copyBackupThenWriteInPlace},
      {"hard links, backup taken", regular(2, true, false, false), SavePath::writeInPlace},
      {"hard links, lossy", regular(2, true, false, true), SavePath::copyBackupThenWriteInPlace},
      {"owner not keepable", regular(1, false, true, false), SavePath::copyBackupThenWriteInPlace},
      {"owner not keepable, backup taken", regular(1, false, false, false), SavePath::writeInPlace},
  };
  for (const Case& c : cases) EXPECT_EQ(choosePath(c.facts), c.path) << c.what;
}

// How the file starts out, for the tables below.
struct Start {
  bool exists = true;
  bool hardLink = false;     // other.txt is a second name of notes.txt
  bool backupTaken = false;  // notes.bak holds "older"
  bool lossy = false;        // the read lost bytes
  bool backupOn = false;
};

class SavePathsTest : public FileWriterTest {
 protected:
  void begin(const Start& start) {
    for (const auto& e : filesIn()) std::filesystem::remove(e.first);
    if (start.exists) dir.write("notes.txt", start.lossy ? lossyText : "old\n");
    if (start.hardLink) {
      ASSERT_EQ(::link("notes.txt", "other.txt"), 0);
    }
    if (start.backupTaken) dir.write("notes.bak", "older\n");
    ed.params[param::backup] = start.backupOn ? 1 : 0;
    edit("notes.txt");
    platform.stepFault.reset();
  }
};

const Start fresh{false};
const Start plain{};
const Start plainBackup{true, false, false, false, true};
const Start backupTaken{true, false, true, false, true};
const Start linked{true, true, false, false, false};
const Start linkedBackup{true, true, false, false, true};
const Start linkedTaken{true, true, true, false, true};
const Start lossy{true, false, false, true, false};
const Start lossyTaken{true, false, true, true, false};
const Start lossyLinkedTaken{true, true, true, true, false};

const std::string report = "\"notes.txt\" 1 lines, 4 characters";

TEST_F(SavePathsTest, EachPathLeavesTheFilesItShould) {
  const Steps replace = {S::createTemporary, S::write, S::close, S::replaceWith, S::flushFolder};
  const Steps linkThenReplace = {S::createTemporary, S::write,       S::close,
                                 S::linkTo,          S::replaceWith, S::flushFolder};
  const Steps copyThenInPlace = {S::copyTo, S::flushFolder, S::openInPlace, S::write, S::close};
  struct Case {
    const char* what;
    Start start;
    Steps steps;
    Files files;
    std::string message;
    bool sameInode;
  } cases[] = {
      {"new file",
       fresh,
       {S::createTemporary, S::write, S::close, S::renameNoReplace, S::flushFolder},
       {{"notes.txt", "new\n"}},
       report,
       false},
      {"replaced", plain, replace, {{"notes.txt", "new\n"}}, report, false},
      {"replaced, backup kept",
       plainBackup,
       linkThenReplace,
       {{"notes.txt", "new\n"}, {"notes.bak", "old\n"}},
       report,
       false},
      {"replaced, backup name taken",
       backupTaken,
       replace,
       {{"notes.txt", "new\n"}, {"notes.bak", "older\n"}},
       report,
       false},
      {"hard links, backup kept",
       linkedBackup,
       copyThenInPlace,
       {{"notes.txt", "new\n"}, {"other.txt", "new\n"}, {"notes.bak", "old\n"}},
       report,
       true},
      // With backup off the copy guards the write in place, then goes.
      {"hard links, backup off",
       linked,
       {S::copyTo, S::flushFolder, S::openInPlace, S::write, S::close, S::remove, S::flushFolder},
       {{"notes.txt", "new\n"}, {"other.txt", "new\n"}},
       report,
       true},
      {"hard links, backup name taken",
       linkedTaken,
       {S::openInPlace, S::write, S::close},
       {{"notes.txt", "new\n"}, {"other.txt", "new\n"}, {"notes.bak", "older\n"}},
       report,
       true},
      {"lossy",
       lossy,
       linkThenReplace,
       {{"notes.txt", "new\n"}, {"notes.bak", lossyText}},
       report + " (original kept in notes.bak)",
       false},
      {"lossy, backup name taken",
       lossyTaken,
       linkThenReplace,
       {{"notes.txt", "new\n"}, {"notes.bak", "older\n"}, {"notes.txt.orig", lossyText}},
       report + " (original kept in notes.txt.orig)",
       false},
      {"lossy, hard links, backup name taken",
       lossyLinkedTaken,
       copyThenInPlace,
       {{"notes.txt", "new\n"},
        {"other.txt", "new\n"},
        {"notes.bak", "older\n"},
        {"notes.txt.orig", lossyText}},
       report + " (original kept in notes.txt.orig)",
       true},
  };
  for (const Case& c : cases) {
    begin(c.start);
    const ino_t inode = statOf("notes.txt").st_ino;
    EXPECT_EQ(write("notes.txt"), 1) << c.what;
    EXPECT_EQ(platform.stepsTaken, c.steps) << c.what;
    EXPECT_EQ(filesIn(), c.files) << c.what;
    EXPECT_EQ(message(), c.message) << c.what;
    EXPECT_FALSE(ed.buffer.changed) << c.what;
    if (c.start.exists) {
      EXPECT_EQ(statOf("notes.txt").st_ino == inode, c.sameInode) << c.what;
    }
    if (c.start.hardLink) {
      EXPECT_EQ(statOf("notes.txt").st_nlink, 2u) << c.what;
    }
  }
}

// A backup made by a second name is the original file itself.
TEST_F(SavePathsTest, ARenamedAwayOriginalIsTheSameFile) {
  begin(plainBackup);
  const ino_t inode = statOf("notes.txt").st_ino;
  ::chmod("notes.txt", 0751);
  ASSERT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(statOf("notes.bak").st_ino, inode);
  EXPECT_EQ(statOf("notes.txt").st_mode & 07777, 0751u);
  EXPECT_EQ(statOf("notes.bak").st_nlink, 1u);
}

TEST_F(SavePathsTest, AFaultAtAnyStepLosesNothing) {
  const std::string notWritten = "Write failed: \"notes.txt\" not written";
  const std::string incomplete = "Write failed: \"notes.txt\" may be incomplete";
  const Files untouched = {{"notes.txt", "old\n"}};
  const Files saved = {{"notes.txt", "new\n"}};
  const Files savedWithBackup = {{"notes.txt", "new\n"}, {"notes.bak", "old\n"}};
  const Files untouchedLinked = {{"notes.txt", "old\n"}, {"other.txt", "old\n"}};
  struct Case {
    const char* what;
    Start start;
    StepFault fault;
    Files files;
    std::string message;
  } cases[] = {
      {"new file: no temporary file",
       fresh,
       {S::createTemporary},
       {},
       "Can't open file for writing!"},
      {"new file: write", fresh, {S::write}, {}, "Write failed: \"notes.txt\" not written"},
      {"new file: write, after", fresh, {S::write, true}, {}, notWritten},
      {"new file: close", fresh, {S::close}, {}, notWritten},
      {"new file: close, after", fresh, {S::close, true}, {}, notWritten},
      {"new file: rename", fresh, {S::renameNoReplace}, {}, notWritten},
      {"new file: folder flush", fresh, {S::flushFolder}, saved, incomplete},
      // No new file can be made: the same file, in place, by its rules.
      {"replace: no temporary file", plainBackup, {S::createTemporary}, savedWithBackup, report},
      {"replace: write", plain, {S::write}, untouched, notWritten},
      {"replace: write, after", plainBackup, {S::write, true}, untouched, notWritten},
      {"replace: close", plain, {S::close}, untouched, notWritten},
      {"replace: close, after", plainBackup, {S::close, true}, untouched, notWritten},
      {"replace: no second name, a copy", plainBackup, {S::linkTo}, savedWithBackup, report},
      {"replace: rename", plain, {S::replaceWith}, untouched, notWritten},
      {"replace: rename, backup kept",
       plainBackup,
       {S::replaceWith},
       {{"notes.txt", "old\n"}, {"notes.bak", "old\n"}},
       notWritten},
      {"replace: mount point",
       plainBackup,
       {S::replaceWith, false, 1, StepResult::busy},
       savedWithBackup,
       report},
      {"replace: folder flush",
       plainBackup,
       {S::flushFolder},
       savedWithBackup,
       incomplete + " (original kept in notes.bak)"},
      {"in place: copy",
       linkedBackup,
       {S::copyTo},
       untouchedLinked,
       "Can't make backup \"notes.bak\": \"notes.txt\" not written"},
      {"in place: copy flush",
       linkedBackup,
       {S::flushFolder},
       untouchedLinked,
       "Can't make backup \"notes.bak\": \"notes.txt\" not written"},
      {"in place: no room",
       linkedBackup,
       {S::openInPlace, false, 1, StepResult::noRoom},
       untouchedLinked,
       notWritten},
      {"in place: cannot open",
       linkedBackup,
       {S::openInPlace},
       untouchedLinked,
       "Can't open file for writing!"},
      {"in place: write",
       linkedBackup,
       {S::write, true},
       {{"notes.txt", "old\n"}, {"other.txt", "old\n"}, {"notes.bak", "old\n"}},
       incomplete + " (original kept in notes.bak)"},
      {"in place: close",
       linkedTaken,
       {S::close},
       {{"notes.txt", "old\n"}, {"other.txt", "old\n"}, {"notes.bak", "older\n"}},
       incomplete},
      {"lossy: no second name, a copy",
       lossy,
       {S::linkTo},
       {{"notes.txt", "new\n"}, {"notes.bak", lossyText}},
       report + " (original kept in notes.bak)"},
  };
  for (const Case& c : cases) {
    begin(c.start);
    platform.stepFault = c.fault;
    EXPECT_EQ(write("notes.txt"), c.message.starts_with("\"notes") ? 1 : 0) << c.what;
    EXPECT_EQ(filesIn(), c.files) << c.what;
    EXPECT_EQ(message(), c.message) << c.what;
    EXPECT_EQ(ed.buffer.changed, !c.message.starts_with("\"notes")) << c.what;
  }
}

}  // namespace
