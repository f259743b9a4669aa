// Saves, one table per rule: the path the facts choose, what each path
// leaves on disk, what a fault at any step leaves, and what another user of
// the machine can and cannot make a save do.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "command/files.h"
#include "command/saving.h"
#include "startup/rescue.h"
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
  // A message as the screen shows it: cut to its width.
  static std::string shown(const std::string& text) {
    std::string row = text.substr(0, 79);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }
  int write(const std::string& name) { return writeFile(ed, name, std::nullopt, std::nullopt); }
  // Reads the file for editing, then changes its text to `text`.
  void edit(const std::string& name, const std::vector<std::string>& text = {"new"}) {
    readFile(ed, name, ed.buffer.fileStart, false);
    setLines(text);
    ed.buffer.changed = true;
  }
  // The same for what cannot be read to its end: a FIFO waits for a
  // writer, a device may never end.
  void editUnread(const std::string& name, const std::vector<std::string>& text = {"new"}) {
    ed.files.fileName = name;
    ed.files.knownFiles = {KnownFile{name, platform.identify(name), platform.identifyFolder(name)}};
    setLines(text);
    ed.buffer.changed = true;
  }

  // Every name in a folder with the bytes of a regular file, the target of
  // a link, so that anything left behind or followed shows.
  static Files filesIn(const std::string& folder = ".") {
    Files all;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      std::string& bytes = all[e.path().filename().string()];
      if (e.is_symlink()) {
        bytes = "-> " + std::filesystem::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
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
    f.difference = expected ? Difference::none : Difference::changed;
    f.writable = writable;
    return f;
  };
  const auto refused = [](FileKind k, bool writable) {
    SaveFacts f;
    f.kind = k;
    f.writable = writable;
    f.kernelRefuses = true;
    return f;
  };
  const auto moved = [](Difference d) {
    SaveFacts f;
    f.difference = d;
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
      {"another user's, shared folder", refused(FileKind::regular, true), SavePath::refuse},
      {"another user's FIFO, shared folder", refused(FileKind::special, true), SavePath::refuse},
      {"folder moved", moved(Difference::folderMoved), SavePath::askFirst},
      {"removed since read", moved(Difference::removed), SavePath::askFirst},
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

TEST_F(SavePathsTest, AnOriginalThatCannotBeKeptIsNotWrittenOver) {
  begin(lossyTaken);
  dir.write("notes.txt.orig", "taken\n");
  for (int n = 1; n <= 99; ++n) dir.write("notes.txt.orig" + std::to_string(n), "taken\n");
  const Files before = filesIn();
  // Every later write is refused the same way: the file is still the only
  // copy of the bytes the buffer could not hold.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(write("notes.txt"), 0);
    EXPECT_EQ(message(), "Not written: can't keep the original of \"notes.txt\"");
    EXPECT_EQ(filesIn(), before);
    EXPECT_TRUE(ed.buffer.changed);
  }
  // The last number counts too; once kept, later writes are ordinary.
  std::filesystem::remove("notes.txt.orig99");
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(dir.read("notes.txt.orig99"), lossyText);
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(message(), report);
}

// The original is kept by what the file is, not by how it was named.
TEST_F(SavePathsTest, ALossyReadIsKnownByItsFile) {
  dir.write("notes.txt", lossyText);
  ASSERT_EQ(::symlink("notes.txt", "link.txt"), 0);
  edit("link.txt");
  EXPECT_EQ(write("notes.txt"), 0);  // another name: asks first
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(message(), report + " (original kept in notes.bak)");
  EXPECT_EQ(dir.read("notes.bak"), lossyText);
  EXPECT_TRUE(ed.files.lossyFiles.empty());
}

// A backup made by a second name is the original file itself.
TEST_F(SavePathsTest, ARenamedAwayOriginalIsTheSameFile) {
  begin(plainBackup);
  ::chmod("notes.txt", 0751);
  edit("notes.txt");
  const ino_t inode = statOf("notes.txt").st_ino;
  ASSERT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(statOf("notes.bak").st_ino, inode);
  EXPECT_EQ(statOf("notes.txt").st_mode & 07777, 0751u);
  EXPECT_EQ(statOf("notes.bak").st_nlink, 1u);
}

TEST_F(SavePathsTest, AFaultAtAnyStepLosesNothing) {
  const std::string notWritten = "Write failed, not written: \"notes.txt\"";
  const std::string incomplete = "Write failed, may be incomplete: \"notes.txt\"";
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
      {"new file: write", fresh, {S::write}, {}, "Write failed, not written: \"notes.txt\""},
      {"new file: write, after", fresh, {S::write, true}, {}, notWritten},
      {"new file: close", fresh, {S::close}, {}, notWritten},
      {"new file: close, after", fresh, {S::close, true}, {}, notWritten},
      {"new file: rename", fresh, {S::renameNoReplace}, {}, notWritten},
      // The name holds the whole new text: written, the report says the rest.
      {"new file: folder flush", fresh, {S::flushFolder}, saved, report + " (folder not flushed)"},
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
       report + " (folder not flushed)"},
      {"in place: copy",
       linkedBackup,
       {S::copyTo},
       untouchedLinked,
       "Not written: can't make backup \"notes.bak\" of \"notes.txt\""},
      {"in place: copy, backup off",
       linked,
       {S::copyTo},
       {{"notes.txt", "new\n"}, {"other.txt", "new\n"}},
       report},
      {"in place: copy flush",
       linkedBackup,
       {S::flushFolder},
       untouchedLinked,
       "Not written: can't make backup \"notes.bak\" of \"notes.txt\""},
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
      // Not a byte reached the file: it is untouched, the copy is gone.
      {"in place: first write", linkedBackup, {S::write, true}, untouchedLinked, notWritten},
      {"in place: close",
       linkedTaken,
       {S::close},
       {{"notes.txt", "old\n"}, {"other.txt", "old\n"}, {"notes.bak", "older\n"}},
       notWritten},
      {"in place: close, after",
       linkedBackup,
       {S::close, true},
       {{"notes.txt", "new\n"}, {"other.txt", "new\n"}, {"notes.bak", "old\n"}},
       incomplete + " (original kept in notes.bak)"},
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
    // The same write again, without the fault, goes ahead without asking.
    platform.stepFault.reset();
    EXPECT_EQ(write("notes.txt"), 1) << c.what << ", written again";
    EXPECT_EQ(dir.read("notes.txt"), "new\n") << c.what << ", written again";
  }
}

// Only a regular file is ever renamed, replaced or removed.
TEST_F(FileWriterTest, WhatIsNoRegularFileIsNeverReplaced) {
  std::filesystem::create_directory("notes.d");
  dir.write("notes.d/inside", "kept\n");
  ASSERT_EQ(::symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  for (const char* name : {"notes.d", "dangling", "pipe.txt"}) {
    for (int backup : {0, 1}) {
      editUnread(name);
      ed.params[param::backup] = backup;
      // Nobody reads the FIFO: the write fails at once instead of hanging.
      EXPECT_EQ(write(name), 0) << name;
      EXPECT_EQ(message(), "Can't open file for writing!") << name;
      EXPECT_TRUE(ed.buffer.changed) << name;
    }
  }
  EXPECT_EQ(filesIn(), (Files{{"notes.d", ""}, {"pipe.txt", ""}, {"dangling", "-> nowhere"}}));
  EXPECT_EQ(dir.read("notes.d/inside"), "kept\n");
  EXPECT_FALSE(dir.exists("nowhere"));
  EXPECT_TRUE(S_ISLNK(statOf("dangling").st_mode));
}

TEST_F(FileWriterTest, DevicesAndFifosAreWrittenAsTheyStand) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  int reader = ::open("pipe.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  editUnread("pipe.txt", {"through"});
  ed.params[param::backup] = 1;
  EXPECT_EQ(write("pipe.txt"), 1);
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_STREQ(got, "through\n");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(statOf("pipe.txt").st_mode));

  // The null and full devices, made inside the test's own folder.
  if (::mknod("sink.dev", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod("full.dev", S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  editUnread("sink.dev", {"x"});
  EXPECT_EQ(write("sink.dev"), 1);
  EXPECT_FALSE(ed.buffer.changed);
  editUnread("full.dev", {"x"});
  EXPECT_EQ(write("full.dev"), 0);
  EXPECT_EQ(message(), "Write failed, not written: \"full.dev\"");
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_TRUE(S_ISCHR(statOf("sink.dev").st_mode));
  EXPECT_TRUE(S_ISCHR(statOf("full.dev").st_mode));
  EXPECT_EQ(filesIn().size(), 3u);  // no backup of any of them
}

// The file written is the file read: anything else under the name is
// refused once, and the same write given again goes ahead.
TEST_F(FileWriterTest, AWriteOverAnythingButWhatWasReadAsksFirst) {
  const std::string changed =
      "Not written: \"notes.txt\" changed since it was read; writing again replaces it";
  const std::string here = std::filesystem::canonical(".").string();
  const auto nowLink = [&](const std::string& to) {
    return shown("Not written: \"notes.txt\" is now a link to \"" + here + "/" + to +
                 "\"; writing again replaces that file");
  };
  // The same size, and the modification time as it was: only the time of
  // the last change to the file tells.
  const auto rewrittenTimeKept = [] {
    struct stat st {};
    ::stat("notes.txt", &st);
    std::ofstream("notes.txt") << "odd\n";
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, "notes.txt", times, 0);
  };
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    std::string message;
  } cases[] = {
      {"another editor saved it", [] { std::ofstream("notes.txt", std::ios::app) << "theirs\n"; },
       changed},
      {"rewritten at the same size", [] { std::ofstream("notes.txt") << "odd\n"; }, changed},
      {"rewritten, its time put back", rewrittenTimeKept, changed},
      {"moved away, another file put there",
       [] {
         std::filesystem::rename("notes.txt", "notes.old");
         std::ofstream("notes.txt") << "theirs\n";
       },
       changed},
      {"replaced by a link to itself",
       [] {
         std::filesystem::rename("notes.txt", "notes.old");
         std::filesystem::create_symlink("notes.old", "notes.txt");
       },
       nowLink("notes.old")},
      {"replaced by a link",
       [] {
         std::filesystem::rename("notes.txt", "notes.old");
         std::ofstream("victim") << "theirs\n";
         std::filesystem::create_symlink("victim", "notes.txt");
       },
       nowLink("victim")},
  };
  for (const Case& c : cases) {
    for (const auto& e : filesIn()) std::filesystem::remove(e.first);
    dir.write("notes.txt", "old\n");
    edit("notes.txt");
    const Files before = (c.meanwhile(), filesIn());
    EXPECT_EQ(write("notes.txt"), 0) << c.what;
    EXPECT_EQ(message(), c.message) << c.what;
    EXPECT_EQ(filesIn(), before) << c.what;
    EXPECT_TRUE(ed.buffer.changed) << c.what;
    EXPECT_EQ(write("notes.txt"), 1) << c.what;
    EXPECT_FALSE(ed.buffer.changed) << c.what;
    // From then on the file is the one written.
    setLines({"newer"});
    EXPECT_EQ(write("notes.txt"), 1) << c.what;
  }
  // The link stayed a link: the second write went to the file it names.
  EXPECT_TRUE(S_ISLNK(statOf("notes.txt").st_mode));
  EXPECT_EQ(dir.read("victim"), "newer\n");
}

// A 0600 file removed while edited is refused once, then made anew with
// the bits it had, never the user's usual ones.
TEST_F(FileWriterTest, AFileRemovedSinceTheReadComesBackAsItWas) {
  for (unsigned mode : {0600u, 0640u}) {
    dir.write("notes.txt", "old\n");
    ::chmod("notes.txt", mode);
    edit("notes.txt");
    std::filesystem::remove("notes.txt");
    EXPECT_EQ(write("notes.txt"), 0);
    EXPECT_EQ(message(), shown("Not written: \"notes.txt\" was removed since it was read; "
                               "writing again makes it anew"));
    EXPECT_FALSE(dir.exists("notes.txt"));
    EXPECT_EQ(write("notes.txt"), 1);
    EXPECT_EQ(dir.read("notes.txt"), "new\n");
    EXPECT_EQ(statOf("notes.txt").st_mode & 07777, mode);
    EXPECT_FALSE(ed.buffer.changed);
    std::filesystem::remove("notes.txt");
  }
}

TEST_F(FileWriterTest, AFileThatAppearedOrAnotherNameAsksFirst) {
  edit("notes.txt");  // no such file when read
  dir.write("notes.txt", "theirs\n");
  EXPECT_EQ(write("notes.txt"), 0);
  EXPECT_EQ(message(),
            "Not written: \"notes.txt\" changed since it was read; writing again replaces it");
  EXPECT_EQ(dir.read("notes.txt"), "theirs\n");

  dir.write("other.txt", "theirs\n");
  EXPECT_EQ(write("other.txt"), 0);
  EXPECT_EQ(message(), "Not written: \"other.txt\" exists; writing again replaces it");
  EXPECT_EQ(dir.read("other.txt"), "theirs\n");
  // Any other write in between, or another change: the refused one asks again.
  EXPECT_EQ(write("third.txt"), 1);
  EXPECT_EQ(write("other.txt"), 0);
  dir.write("other.txt", "theirs, changed\n");
  EXPECT_EQ(write("other.txt"), 0);
  EXPECT_EQ(dir.read("other.txt"), "theirs, changed\n");
  EXPECT_EQ(write("other.txt"), 1);
  EXPECT_EQ(dir.read("other.txt"), "new\n");
  // A name written once is known, and a name gone loses nothing.
  EXPECT_EQ(write("other.txt"), 1);
  std::filesystem::remove("third.txt");
  EXPECT_EQ(write("third.txt"), 1);
}

// A second hard link of the file being edited is that file: written
// without asking, and the file's own name then still holds what was
// written.
TEST_F(FileWriterTest, AnotherNameOfTheSameFileIsThatFile) {
  dir.write("notes.txt", "old\n");
  ASSERT_EQ(::link("notes.txt", "other.txt"), 0);
  edit("notes.txt");
  EXPECT_EQ(write("other.txt"), 1);
  setLines({"newer"});
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(dir.read("other.txt"), "newer\n");
}

// Part of the buffer over its own file: the rest is still unsaved.
TEST_F(FileWriterTest, ARangeOverTheEditedFileLeavesChangedSet) {
  dir.write("notes.txt", "1\n2\n3\n");
  ASSERT_EQ(::symlink("notes.txt", "link"), 0);
  edit("notes.txt", {"1", "2", "3"});
  ed.buffer.changed = false;
  EXPECT_EQ(writeFile(ed, "notes.txt", pos(2, 0), std::nullopt), 1);
  EXPECT_EQ(dir.read("notes.txt"), "2\n3\n");
  EXPECT_TRUE(ed.buffer.changed);
  ed.buffer.changed = false;
  EXPECT_EQ(writeFile(ed, "part.txt", pos(2, 0), std::nullopt), 1);
  EXPECT_FALSE(ed.buffer.changed);
  EXPECT_EQ(writeFile(ed, "notes.txt", std::nullopt, std::nullopt), 1);
  EXPECT_FALSE(ed.buffer.changed);
}

// A file that is there but cannot be read is no new file.
TEST_F(FileWriterTest, AFileThatCannotBeReadIsNotNew) {
  std::filesystem::create_directory("sub");
  EXPECT_EQ(readFile(ed, "sub", ed.buffer.fileStart, false), 2);
  EXPECT_EQ(message(), "\"sub\" is a directory");
  EXPECT_EQ(readFile(ed, "missing", ed.buffer.fileStart, false), 1);
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  const std::string shared = sharedFolder("shared", true);
  dir.write("shared/root.txt", "root's\n");
  ::chmod("shared/root.txt", 0600);
  const bool asExpected = asOtherUser([&] {
    edit("shared/root.txt");
    const bool refusedRead = message() == "\"shared/root.txt\" Permission denied";
    // The user may write the folder, not the file: nothing replaces it.
    const bool refusedWrite = write("shared/root.txt") == 0 && write("shared/root.txt") == 0 &&
                              message() == "Can't open file for writing!";
    return refusedRead && refusedWrite;
  });
  EXPECT_TRUE(asExpected);
  EXPECT_EQ(filesIn(shared), (Files{{"root.txt", "root's\n"}}));

  // A file the user may write but not read: asked about once, as what it
  // is, then written.
  dir.write("shared/drop.txt", "theirs\n");
  ASSERT_EQ(::chown("shared/drop.txt", otherUser, otherUser), 0);
  ::chmod("shared/drop.txt", 0200);
  EXPECT_TRUE(asOtherUser([&] {
    edit("shared/drop.txt");
    return write("shared/drop.txt") == 0 &&
           message() ==
               "Not written: \"shared/drop.txt\" could not be read; writing again "
               "replaces it" &&
           write("shared/drop.txt") == 1;
  }));
  EXPECT_EQ(dir.read("shared/drop.txt"), "new\n");
}

// Every failure begins with its outcome: cut to the screen's width, a
// message with long names loses the names, never the outcome.
TEST_F(SavePathsTest, AFailureSaysItsOutcomeFirst) {
  const std::string folder(30, 'd');
  const std::string name = folder + "/linked-notes.txt";
  struct Case {
    const char* what;
    bool hardLink;
    bool lossy;
    std::optional<StepFault> fault;
    bool changedMeanwhile;
    std::string outcome;
  } cases[] = {
      {"no backup copy", true, false, StepFault{S::copyTo}, false,
       "Not written: can't make backup"},
      {"original not kept", false, true, StepFault{S::linkTo, false, 1, StepResult::taken}, false,
       "Not written: can't keep the original"},
      {"a write fails", false, false, StepFault{S::write}, false, "Write failed, not written: "},
      {"a close fails in place", true, false, StepFault{S::close, true}, false,
       "Write failed, may be incomplete: "},
      {"changed since the read", false, false, std::nullopt, true, "Not written: "},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    dir.write(name, c.lossy ? lossyText : "old\n");
    if (c.hardLink) {
      ASSERT_EQ(::link(name.c_str(), (folder + "/other.txt").c_str()), 0);
    }
    if (c.lossy) {
      dir.write(folder + "/linked-notes.bak", "taken\n");
      for (int n = 0; n <= 99; ++n) {
        dir.write(name + ".orig" + (n == 0 ? "" : std::to_string(n)), "taken\n");
      }
    }
    ed.params[param::backup] = 1;
    edit(name);
    if (c.changedMeanwhile) dir.write(name, "theirs\n");
    platform.stepFault = c.fault;
    EXPECT_EQ(write(name), 0) << c.what;
    platform.stepFault.reset();
    EXPECT_TRUE(message().starts_with(c.outcome)) << c.what << ": " << message();
  }
}

// A link stays a link; the backup lies beside the file it names, in the
// folder found from the opened file.
TEST_F(FileWriterTest, ALinkIsWrittenThroughWithTheBackupBesideItsFile) {
  std::filesystem::create_directory("real");
  dir.write("real/notes.txt", "old\n");
  ::chmod("real/notes.txt", 0751);
  ASSERT_EQ(::symlink("real/notes.txt", "link.txt"), 0);
  edit("link.txt");
  ed.params[param::backup] = 1;
  EXPECT_EQ(write("link.txt"), 1);
  EXPECT_EQ(filesIn(), (Files{{"real", ""}, {"link.txt", "-> real/notes.txt"}}));
  EXPECT_EQ(filesIn("real"), (Files{{"notes.txt", "new\n"}, {"notes.bak", "old\n"}}));
  EXPECT_EQ(statOf("real/notes.txt").st_mode & 07777, 0751u);

  // Lossy: the message names where the original went.
  dir.write("real/other.txt", lossyText);
  ASSERT_EQ(::symlink("real/other.txt", "other.txt"), 0);
  edit("other.txt");
  ed.params[param::backup] = 0;
  EXPECT_EQ(write("other.txt"), 1);
  const std::string folder = std::filesystem::canonical("real").string();
  const std::string kept = "\"other.txt\" 1 lines, 4 characters (original kept in " + folder;
  EXPECT_EQ(message(), (kept + "/other.bak)").substr(0, 79));
  EXPECT_EQ(dir.read("real/other.bak"), lossyText);
}

// The kernel's rules on links hold for the editor as for a shell: a link
// in a sticky folder to another user's file is not followed.
TEST_F(FileWriterTest, TheKernelsLinkRulesApply) {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  if (!(setting >> value) || value != 1) GTEST_SKIP() << "fs.protected_symlinks is not 1";
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  const std::string shared = sharedFolder("shared", true);
  dir.write("victim", "root's\n");
  ASSERT_TRUE(asOtherUser([] { return ::symlink("../victim", "shared/notes.txt") == 0; }));
  edit("shared/notes.txt");
  EXPECT_EQ(write("shared/notes.txt"), 0);
  EXPECT_EQ(write("shared/notes.txt"), 0);
  EXPECT_EQ(dir.read("victim"), "root's\n");
}

// Another user who may write the folder: whatever they put in the save's
// way between two steps is never replaced, followed or given to them.
TEST_F(FileWriterTest, NothingPlantedBetweenStepsIsFollowedOrReplaced) {
  const std::string shared = sharedFolder("shared", true);
  dir.write("victim", "root's\n");
  struct Case {
    const char* what;
    bool exists;
    SaveStep step;  // planted just before it
    const char* name;
    int written;
    std::string message;
  } cases[] = {
      {"at the free name, before it is taken", false, SaveStep::renameNoReplace, "notes.txt", 0,
       "Not written: \"shared/notes.txt\" appeared during the write"},
      {"at the backup name, before the second name", true, SaveStep::linkTo, "notes.bak", 1, ""},
      {"at the file's name, before the replacement", true, SaveStep::replaceWith, "notes.txt", 0,
       "Write failed, not written: \"shared/notes.txt\""},
  };
  for (const Case& c : cases) {
    for (const auto& e : filesIn(shared)) std::filesystem::remove(shared + "/" + e.first);
    if (c.exists) dir.write("shared/notes.txt", "old\n");
    edit("shared/notes.txt");
    ed.params[param::backup] = 1;
    const std::string planted = shared + "/" + c.name;
    platform.beforeStep = [&](SaveStep step) {
      if (step != c.step) return;
      std::filesystem::remove(planted);
      ASSERT_TRUE(asOtherUser([&] { return ::symlink("../victim", planted.c_str()) == 0; }));
    };
    EXPECT_EQ(write("shared/notes.txt"), c.written) << c.what;
    platform.beforeStep = nullptr;
    if (!c.message.empty()) {
      EXPECT_EQ(message(), c.message) << c.what;
    }
    EXPECT_EQ(dir.read("victim"), "root's\n") << c.what;
    EXPECT_TRUE(S_ISLNK(statOf(planted).st_mode)) << c.what;
    for (const auto& e : filesIn(shared)) EXPECT_FALSE(e.first.starts_with(".kavrin")) << c.what;
  }
}

// Root or not, another user's file keeps its owner and group: where a
// new file could not have them, the file is written in place.
TEST_F(FileWriterTest, AnOwnerThatCannotBeKeptIsWrittenInPlace) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  const std::string shared = sharedFolder("shared", true);
  dir.write("shared/theirs.txt", "old\n");
  ::chmod("shared/theirs.txt", 0666);
  const ino_t inode = statOf("shared/theirs.txt").st_ino;
  for (int backup : {0, 1}) {
    ASSERT_TRUE(asOtherUser([&] {
      edit("shared/theirs.txt", {backup ? "with backup" : "without"});
      ed.params[param::backup] = backup;
      return write("shared/theirs.txt") == 1;
    }));
    const struct stat st = statOf("shared/theirs.txt");
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
  }
  EXPECT_EQ(dir.read("shared/theirs.txt"), "with backup\n");
  // The backup copy is the other user's, with no access for their group.
  EXPECT_EQ(dir.read("shared/theirs.bak"), "without\n");
  EXPECT_EQ(statOf("shared/theirs.bak").st_uid, otherUser);
  EXPECT_EQ(statOf("shared/theirs.bak").st_mode & 07777, 0606u);

  // A folder the user may not write takes no copy: in place without one,
  // unless the user asked for a backup.
  std::filesystem::create_directory("locked");
  dir.write("locked/notes.txt", "old\n");
  ::chmod("locked/notes.txt", 0666);
  ::chmod(".", 0711);
  for (int backup : {0, 1}) {
    ASSERT_TRUE(asOtherUser([&] {
      edit("locked/notes.txt", {backup ? "with backup" : "without"});
      ed.params[param::backup] = backup;
      return write("locked/notes.txt") == (backup ? 0 : 1) &&
             (!backup ||
              message() ==
                  "Not written: can't make backup \"locked/notes.bak\" of \"locked/notes.txt\"");
    })) << backup;
  }
  EXPECT_EQ(filesIn("locked"), (Files{{"notes.txt", "without\n"}}));

  // Root gives a replaced file back to its owner, set-user-ID bit and all.
  dir.write("shared/run.sh", "old\n");
  ASSERT_EQ(::chown("shared/run.sh", otherUser, otherUser), 0);
  ::chmod("shared/run.sh", 04750);
  edit("shared/run.sh");
  EXPECT_EQ(write("shared/run.sh"), 1);
  const struct stat st = statOf("shared/run.sh");
  EXPECT_EQ(st.st_uid, otherUser);
  EXPECT_EQ(st.st_gid, otherUser);
  EXPECT_EQ(st.st_mode & 07777, 04750u);
}

// An ACL goes with the text to a new file, or the file is written in place.
TEST_F(FileWriterTest, AccessListsAreKept) {
  dir.write("notes.txt", "old\n");
  if (std::system("setfacl -m u:65534:r notes.txt 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs here (setfacl missing or unsupported)";
  }
  const auto acl = [] {
    std::system("getfacl -cn notes.txt > acl.out 2>/dev/null");
    std::ifstream in("acl.out");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove("acl.out");
    return text;
  };
  const std::string before = acl();
  ASSERT_NE(before.find("user:65534:r--"), std::string::npos);
  for (int backup : {1, 0}) {
    edit("notes.txt", {backup ? "one" : "two"});
    ed.params[param::backup] = backup;
    EXPECT_EQ(write("notes.txt"), 1);
    EXPECT_EQ(acl(), before);
  }
  EXPECT_EQ(dir.read("notes.txt"), "two\n");
  // The backup copy got the list too.
  EXPECT_EQ(dir.read("notes.bak"), "old\n");
  std::filesystem::rename("notes.bak", "other");
  std::filesystem::rename("notes.txt", "kept");
  std::filesystem::rename("other", "notes.txt");
  EXPECT_EQ(acl(), before);
}

// A bind-mounted file cannot be renamed over: it is written in place, with
// its backup copy, and no false word of an incomplete file.
TEST_F(FileWriterTest, ABindMountedFileIsWrittenInPlace) {
  dir.write("source.txt", "old\n");
  dir.write("notes.txt", "mount point\n");
  const pid_t child = ::fork();
  if (child == 0) {
    // A mount table of the child's own: nothing outside it changes.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("source.txt", "notes.txt", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(77);
    }
    edit("notes.txt");
    ed.params[param::backup] = 1;
    const bool ok = write("notes.txt") == 1 && message() == report &&
                    dir.read("notes.txt") == "new\n" && dir.read("notes.bak") == "old\n";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount table of a test's own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("source.txt"), "new\n");
  EXPECT_EQ(dir.read("notes.txt"), "mount point\n");
}

// Past the file-size limit (SIGXFSZ ignored): the write fails, the file and
// `changed` stay.
TEST_F(FileWriterTest, AWritePastTheFileSizeLimitKeepsTheOriginal) {
  const std::string old(4000, 'o');
  dir.write("notes.txt", old);
  ASSERT_EQ(::link("notes.txt", "other.txt"), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5000, 5000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = true;
    for (const char* name : {"notes.txt", "single.txt"}) {
      if (std::string(name) == "single.txt") dir.write(name, old);
      edit(name, {std::string(6000, 'n')});
      ok = ok && write(name) == 0 && ed.buffer.changed &&
           message() == std::string("Write failed, not written: \"") + name + "\"" &&
           dir.read(name) == old;
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(dir.read("other.txt"), old);
}

}  // namespace

namespace {

// A link another user plants while a save fails is not taken for the file:
// the next write asks first and goes nowhere else.
TEST_F(FileWriterTest, ALinkPlantedDuringAFailedSaveIsNotFollowedNext) {
  if (!canPlayOtherUser()) GTEST_SKIP();
  const std::string shared = sharedFolder("shared", false);
  for (bool exists : {false, true}) {
    dir.write("victim", "root's\n");
    for (const auto& e : filesIn(shared)) std::filesystem::remove(shared + "/" + e.first);
    if (exists) dir.write("shared/notes.txt", "old\n");
    edit("shared/notes.txt");
    const SaveStep at = exists ? SaveStep::replaceWith : SaveStep::renameNoReplace;
    platform.beforeStep = [&](SaveStep step) {
      if (step != at) return;
      std::filesystem::remove("shared/notes.txt");
      ASSERT_TRUE(asOtherUser([&] { return ::symlink("../victim", "shared/notes.txt") == 0; }));
    };
    EXPECT_EQ(write("shared/notes.txt"), 0) << exists;
    platform.beforeStep = nullptr;
    EXPECT_EQ(write("shared/notes.txt"), 0) << exists;
    const std::string victim = std::filesystem::canonical("victim").string();
    EXPECT_EQ(message(), shown("Not written: \"shared/notes.txt\" is now a link to \"" + victim +
                               "\"; writing again replaces that file"))
        << exists;
    EXPECT_EQ(dir.read("victim"), "root's\n") << exists;
  }
}

// A temporary file swapped for a link before it takes the name is not put
// in place, and nothing later is written through that link. Where the
// file stays unnamed until then, there is nothing to swap.
TEST_F(FileWriterTest, ASwappedTemporaryFileIsNotPutInPlace) {
  if (!canPlayOtherUser()) GTEST_SKIP();
  const std::string shared = sharedFolder("shared", false);
  for (bool exists : {true, false}) {
    for (const auto& e : filesIn(shared)) std::filesystem::remove(shared + "/" + e.first);
    dir.write("victim", "root's\n");
    if (exists) dir.write("shared/notes.txt", "old\n");
    edit("shared/notes.txt");
    const SaveStep last = exists ? SaveStep::replaceWith : SaveStep::renameNoReplace;
    bool swapped = false;
    platform.beforeStep = [&](SaveStep step) {
      if (step != last) return;
      for (const auto& e : filesIn(shared)) {
        if (!e.first.starts_with(".kavrin")) continue;
        swapped = true;
        const std::string t = shared + "/" + e.first;
        ASSERT_TRUE(asOtherUser([&] {
          return ::rename(t.c_str(), "shared/stolen") == 0 &&
                 ::symlink("../victim", t.c_str()) == 0;
        }));
      }
    };
    const int written = write("shared/notes.txt");
    const std::string now = dir.exists("shared/notes.txt") ? dir.read("shared/notes.txt") : "none";
    if (swapped) {
      EXPECT_EQ(written, 0) << exists;
      EXPECT_EQ(message(), "Write failed, not written: \"shared/notes.txt\"") << exists;
      EXPECT_EQ(now, exists ? "old\n" : "none") << exists;
    } else {
      EXPECT_EQ(written, 1) << exists;
      EXPECT_EQ(now, "new\n") << exists;
    }
    platform.beforeStep = nullptr;
    setLines({"second text"});
    ed.buffer.changed = true;
    write("shared/notes.txt");
    EXPECT_EQ(dir.read("victim"), "root's\n") << exists;
  }
}

// What a write takes from a file (set-user-ID and set-group-ID bits for
// anyone but root, capabilities for everyone) is put back on the new file.
TEST_F(FileWriterTest, AReplacementKeepsWhatAWriteWouldClear) {
  if (canPlayOtherUser()) {
    std::filesystem::create_directory("mine");
    ASSERT_EQ(::chown("mine", otherUser, otherUser), 0);
    ::chmod(".", 0711);
    dir.write("mine/run.sh", "old\n");
    ASSERT_EQ(::chown("mine/run.sh", otherUser, otherUser), 0);
    ::chmod("mine/run.sh", 06755);
    ASSERT_TRUE(asOtherUser([&] {
      edit("mine/run.sh");
      return write("mine/run.sh") == 1;
    }));
    EXPECT_EQ(dir.read("mine/run.sh"), "new\n");
    EXPECT_EQ(statOf("mine/run.sh").st_mode & 07777, 06755u);
  }
  dir.write("notes.txt", "old\n");
  if (std::system("setcap cap_net_raw+ep notes.txt 2>/dev/null") != 0) return;
  edit("notes.txt");
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(dir.read("notes.txt"), "new\n");
  EXPECT_EQ(std::system("getcap notes.txt | grep -q cap_net_raw"), 0);
}

// The backup of a set-user-ID program is a copy without the bit, never a
// second name of the program.
TEST_F(FileWriterTest, TheBackupOfASetUserIdFileIsNoProgram) {
  dir.write("notes.txt", "old\n");
  ::chmod("notes.txt", 04755);
  edit("notes.txt");
  ed.params[param::backup] = 1;
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(dir.read("notes.bak"), "old\n");
  EXPECT_EQ(statOf("notes.bak").st_mode & 07000, 0u);
  EXPECT_EQ(statOf("notes.txt").st_mode & 07777, 04755u);
}

}  // namespace

namespace {

// The folder is the folder read. A folder on the path swapped for a link
// before the save makes it ask once, naming where it would now go; the
// rescue does not follow it either. Swapped while the save is under way,
// every step stays in the folder read.
TEST_F(FileWriterTest, ASaveStaysInTheFolderRead) {
  std::filesystem::create_directory("cron.d");
  platform.env["HOME"] = dir.path() + "/home";
  std::filesystem::create_directory("home");
  const std::string elsewhere = std::filesystem::canonical("cron.d").string();
  const auto swap = [] {
    std::filesystem::rename("ahome/sub", "ahome/away");
    std::filesystem::create_directory_symlink("../cron.d", "ahome/sub");
  };
  const auto begin = [&](bool exists) {
    std::filesystem::remove_all("ahome");
    for (const auto& e : filesIn("cron.d")) std::filesystem::remove("cron.d/" + e.first);
    std::filesystem::create_directories("ahome/sub");
    if (exists) dir.write("ahome/sub/job", "old\n");
  };
  for (bool exists : {false, true}) {
    begin(exists);
    edit("ahome/sub/job");
    swap();
    EXPECT_EQ(write("ahome/sub/job"), 0) << exists;
    EXPECT_EQ(message(), shown("Not written: \"ahome/sub/job\" now lies in \"" + elsewhere +
                               "\"; writing again writes there"))
        << exists;
    EXPECT_TRUE(ed.buffer.changed) << exists;
    EXPECT_EQ(*writeRescueFile(ed), dir.path() + "/home/job.rescue") << exists;
    EXPECT_EQ(filesIn("cron.d"), Files{}) << exists;
    EXPECT_EQ(filesIn("ahome/away"), (exists ? Files{{"job", "old\n"}} : Files{})) << exists;
    std::filesystem::remove("home/job.rescue");
    // Given again, the write goes where the message said.
    EXPECT_EQ(write("ahome/sub/job"), 1) << exists;
    EXPECT_EQ(filesIn("cron.d"), (Files{{"job", "new\n"}})) << exists;
  }
  // Refused once for one folder, then led to another: it asks again.
  begin(false);
  edit("ahome/sub/job");
  swap();
  EXPECT_EQ(write("ahome/sub/job"), 0);
  std::filesystem::create_directory("other.d");
  std::filesystem::remove("ahome/sub");
  std::filesystem::create_directory_symlink("../other.d", "ahome/sub");
  EXPECT_EQ(write("ahome/sub/job"), 0);
  EXPECT_NE(message().find("now lies in"), std::string::npos) << message();
  EXPECT_EQ(filesIn("other.d"), Files{});
  for (bool exists : {false, true}) {
    const SaveStep last = exists ? S::replaceWith : S::renameNoReplace;
    for (SaveStep at : {S::createTemporary, S::write, S::close, last}) {
      begin(exists);
      edit("ahome/sub/job");
      platform.beforeStep = [&](SaveStep step) {
        if (step == at) swap();
      };
      EXPECT_EQ(write("ahome/sub/job"), 1) << exists << static_cast<int>(at);
      platform.beforeStep = nullptr;
      EXPECT_EQ(filesIn("cron.d"), Files{}) << exists << static_cast<int>(at);
      EXPECT_EQ(filesIn("ahome/away"), (Files{{"job", "new\n"}})) << exists << static_cast<int>(at);
    }
  }
}

// What the ACL of a file shows, numbers for names.
std::string aclOf(const std::string& name) {
  const std::string command = "getfacl -cn '" + name + "' > acl.out 2>/dev/null";
  if (std::system(command.c_str()) != 0) return "";
  std::ifstream in("acl.out");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove("acl.out");
  return text;
}

// At every step of every path, nobody the original keeps out can open a
// file the save made (a member of the file's group its ACL shuts out;
// another user a folder's default ACL would let in), and each new inode
// has exactly the original's ACL.
TEST_F(FileWriterTest, NoStepOfASaveOpensItToOthers) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  ::chmod(".", 0711);
  std::filesystem::create_directory("box");
  if (std::system("setfacl -d -m u:65534:r box 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs here (setfacl missing or unsupported)";
  }
  const auto nobodyElseOpens = [] {
    return !asOtherUser([] {
      for (const auto& e : std::filesystem::directory_iterator("box")) {
        if (::open(e.path().c_str(), O_RDONLY) >= 0) return true;
      }
      return false;
    });
  };
  struct Case {
    const char* what;
    bool groupShutOut;  // 0600 and an ACL entry, group 65534: the mode reads 0640
    bool hardLink;      // the backup is a copy, the file written in place
  } cases[] = {
      {"no ACL, replaced", false, false},
      {"no ACL, backup copy", false, true},
      {"group shut out, replaced", true, false},
      {"group shut out, backup copy", true, true},
  };
  for (const Case& c : cases) {
    for (const auto& e : filesIn("box")) std::filesystem::remove("box/" + e.first);
    dir.write("box/notes.txt", "old\n");
    // Made inside the folder, the file took its default ACL: drop it.
    ASSERT_EQ(std::system("setfacl -b box/notes.txt"), 0);
    ::chmod("box/notes.txt", 0640);
    if (c.groupShutOut) {
      ASSERT_EQ(::chown("box/notes.txt", 0, otherUser), 0);
      ::chmod("box/notes.txt", 0600);
      ASSERT_EQ(std::system("setfacl -m u:1234:r box/notes.txt"), 0);
    }
    if (c.hardLink) {
      ASSERT_EQ(::link("box/notes.txt", "box/other.txt"), 0);
    }
    const std::string acl = aclOf("box/notes.txt");
    ASSERT_TRUE(nobodyElseOpens()) << c.what;
    edit("box/notes.txt");
    ed.params[param::backup] = 1;
    bool shut = true;
    platform.beforeStep = [&](SaveStep) { shut = shut && nobodyElseOpens(); };
    EXPECT_EQ(write("box/notes.txt"), 1) << c.what;
    platform.beforeStep = nullptr;
    EXPECT_TRUE(shut) << c.what;
    EXPECT_TRUE(nobodyElseOpens()) << c.what;
    EXPECT_EQ(dir.read("box/notes.txt"), "new\n") << c.what;
    EXPECT_EQ(dir.read("box/notes.bak"), "old\n") << c.what;
    EXPECT_EQ(aclOf("box/notes.txt"), acl) << c.what;
    EXPECT_EQ(aclOf("box/notes.bak").find("65534"), std::string::npos) << c.what;
  }
}

// A backup that must be a copy (the file has a second name) carries the
// original's attributes and ACL, not its capabilities; and a file with
// capabilities gets a copy too, never a second name.
TEST_F(FileWriterTest, ABackupCopyIsTheOriginalInAllButPrivileges) {
  dir.write("notes.txt", "old\n");
  ASSERT_EQ(::link("notes.txt", "other.txt"), 0);
  if (::setxattr("notes.txt", "user.note", "kept", 4, 0) != 0 ||
      std::system("setfacl -m u:65534:r notes.txt 2>/dev/null") != 0) {
    GTEST_SKIP() << "no attributes or ACLs here";
  }
  const std::string acl = aclOf("notes.txt");
  edit("notes.txt");
  ed.params[param::backup] = 1;
  ASSERT_EQ(write("notes.txt"), 1);
  EXPECT_NE(statOf("notes.bak").st_ino, statOf("notes.txt").st_ino);
  char value[8] = {};
  EXPECT_EQ(::getxattr("notes.bak", "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  std::filesystem::rename("notes.txt", "written.txt");
  std::filesystem::rename("notes.bak", "notes.txt");
  EXPECT_EQ(aclOf("notes.txt"), acl);

  // Empty, so that no write of the copy clears what it was given.
  dir.write("tool", "");
  if (std::system("setcap cap_net_raw+ep tool 2>/dev/null") != 0) return;
  edit("tool");
  ASSERT_EQ(write("tool"), 1);
  EXPECT_NE(statOf("tool.bak").st_ino, statOf("tool").st_ino);
  EXPECT_EQ(dir.read("tool.bak"), "");
  EXPECT_EQ(::getxattr("tool.bak", "security.capability", nullptr, 0), -1);
  EXPECT_EQ(std::system("getcap tool | grep -q cap_net_raw"), 0);
}

// A save killed at any step before its text takes the name leaves the
// original alone and nothing else behind.
TEST_F(FileWriterTest, ASaveKilledMidwayLeavesNothingBehind) {
  for (bool exists : {false, true}) {
    for (SaveStep at : {S::write, S::close}) {
      for (const auto& e : filesIn()) std::filesystem::remove(e.first);
      if (exists) dir.write("notes.txt", "old\n");
      const pid_t child = ::fork();
      if (child == 0) {
        edit("notes.txt", {std::string(100000, 'n')});
        platform.beforeStep = [&](SaveStep step) {
          if (step == at) ::raise(SIGKILL);
        };
        write("notes.txt");
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status)) << exists << static_cast<int>(at);
      EXPECT_EQ(filesIn(), (exists ? Files{{"notes.txt", "old\n"}} : Files{}))
          << exists << static_cast<int>(at);
    }
  }
}

// A folder the user may write but not read (a drop box): the save takes
// the same path as anywhere else, its backup included.
TEST_F(FileWriterTest, ADropBoxTakesTheSavesOfAnyFolder) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  ::chmod(".", 0711);
  std::filesystem::create_directory("drop");
  ::chmod("drop", 01733);
  dir.write("drop/notes.txt", "old\n");
  ASSERT_EQ(::chown("drop/notes.txt", otherUser, otherUser), 0);
  const ino_t inode = statOf("drop/notes.txt").st_ino;
  ASSERT_TRUE(asOtherUser([&] {
    edit("drop/notes.txt");
    ed.params[param::backup] = 1;
    return ::opendir("drop") == nullptr && write("drop/notes.txt") == 1 &&
           message() == "\"drop/notes.txt\" 1 lines, 4 characters";
  }));
  EXPECT_EQ(filesIn("drop"), (Files{{"notes.txt", "new\n"}, {"notes.bak", "old\n"}}));
  EXPECT_EQ(statOf("drop/notes.bak").st_ino, inode);
  EXPECT_EQ(statOf("drop/notes.txt").st_uid, otherUser);
}

int settingOf(const char* name) {
  std::ifstream in(std::string("/proc/sys/fs/") + name);
  int value = 0;
  return in >> value ? value : 0;
}

// Where the kernel refuses a shell's `>>` on another user's file in a
// shared sticky folder (world-writable; group-writable too at level 2),
// the editor refuses to write or replace it; the user's own files and the
// folder owner's are written. The settings are read as the kernel has
// them; in a mount table of a child's own, files showing other values
// stand over them, and the machine's settings stay untouched.
TEST_F(FileWriterTest, TheKernelsRulesForSharedFoldersHold) {
  if (!canPlayOtherUser()) GTEST_SKIP() << "playing another user needs root";
  const std::string shared = sharedFolder("shared", true);
  std::filesystem::create_directory("owned");
  ASSERT_EQ(::chown("owned", otherUser, otherUser), 0);
  ::chmod("owned", 01777);
  std::filesystem::create_directory("team");
  ASSERT_EQ(::chown("team", 0, otherUser), 0);
  ::chmod("team", 01770);
  // Each row: the file, whether it is a FIFO, the folder's kind of sharing.
  const auto check = [&](int regular, int fifos) {
    bool ok = true;
    struct Row {
      const char* name;
      bool fifo;
      bool refused;
    } rows[] = {
        {"shared/theirs.txt", false, regular >= 1},
        {"owned/theirs.txt", false, false},  // the folder's owner's file
        {"shared/pipe", true, fifos >= 1},
        {"team/theirs.txt", false, regular >= 2},
        {"shared/mine.txt", false, false},
    };
    for (const Row& r : rows) {
      std::filesystem::remove(r.name);
      if (r.fifo) {
        ::mkfifo(r.name, 0666);
      } else {
        dir.write(r.name, "theirs\n");
      }
      ::chmod(r.name, 0666);
      if (std::string(r.name) != "shared/mine.txt") ::chown(r.name, otherUser, otherUser);
      const int reader = r.fifo ? ::open(r.name, O_RDONLY | O_NONBLOCK) : -1;
      if (r.fifo) {
        editUnread(r.name);
      } else {
        edit(r.name);
      }
      const int first = write(r.name);
      const int second = first == 1 ? 1 : write(r.name);
      const bool refused = first == 0 && second == 0 && message() == "Can't open file for writing!";
      char got[16] = {};
      const bool untouched =
          r.fifo ? ::read(reader, got, sizeof got) <= 0 : dir.read(r.name) == "theirs\n";
      if (reader >= 0) ::close(reader);
      if (refused != r.refused || untouched != r.refused) {
        ADD_FAILURE() << r.name << " at levels " << regular << ", " << fifos;
        ok = false;
      }
    }
    return ok;
  };
  check(settingOf("protected_regular"), settingOf("protected_fifos"));
  for (int level : {0, 1, 2}) {
    const pid_t child = ::fork();
    if (child == 0) {
      dir.write("level", std::to_string(level) + "\n");
      const std::string shown = dir.path() + "/level";
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(shown.c_str(), "/proc/sys/fs/protected_regular", nullptr, MS_BIND, nullptr) !=
              0 ||
          ::mount(shown.c_str(), "/proc/sys/fs/protected_fifos", nullptr, MS_BIND, nullptr) != 0) {
        ::_exit(77);
      }
      ::_exit(check(level, level) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount table of a test's own here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << level;
  }
}

}  // namespace
