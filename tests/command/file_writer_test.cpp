#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "command/files.h"
#include "support/editor_fixture.h"

namespace {

class FileWriterTest : public EditorFixture {
 protected:
  TempDir dir;

  FileWriterTest() { ed.params[param::returnCr] = 0; }

  std::string message() { return screen().row(24); }
  int write(const std::string& name) { return writeFile(ed, name, std::nullopt, std::nullopt); }

  // Every name in the test's folder, so a temporary file left behind shows.
  std::set<std::string> names() const {
    std::set<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      all.insert(e.path().filename().string());
    }
    return all;
  }

  static struct stat statOf(const std::string& name) {
    struct stat st {};
    ::stat(name.c_str(), &st);
    return st;
  }
};

TEST_F(FileWriterTest, ADirectoryIsNeverRenamedOrReplaced) {
  std::filesystem::create_directory("notes.d");
  dir.write("notes.d/inside", "kept\n");
  setLines({"text"});
  ed.buffer.changed = true;
  for (int backup : {0, 1}) {
    ed.params[param::backup] = backup;
    EXPECT_EQ(write("notes.d"), 0);
    EXPECT_EQ(message(), "Can't open file for writing!");
    EXPECT_TRUE(ed.buffer.changed);
    EXPECT_EQ(names(), std::set<std::string>{"notes.d"});
    EXPECT_EQ(dir.read("notes.d/inside"), "kept\n");
  }
}

TEST_F(FileWriterTest, AFifoIsWrittenInPlaceAndNeverWaitedFor) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  setLines({"through"});
  // Nobody reads it: the write fails at once instead of hanging.
  EXPECT_EQ(write("pipe.txt"), 0);
  EXPECT_EQ(message(), "Can't open file for writing!");

  int reader = ::open("pipe.txt", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write("pipe.txt"), 1);
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_STREQ(got, "through\n");
  ::close(reader);
  EXPECT_TRUE(S_ISFIFO(statOf("pipe.txt").st_mode));
  EXPECT_EQ(names(), std::set<std::string>{"pipe.txt"});
}

TEST_F(FileWriterTest, ADeviceNodeIsWrittenInPlace) {
  // The null and full devices, made inside the test's own folder.
  if (::mknod("sink.dev", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod("full.dev", S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here";
  }
  setLines({"x"});
  ed.params[param::backup] = 1;
  ed.buffer.changed = true;
  EXPECT_EQ(write("sink.dev"), 1);
  EXPECT_FALSE(ed.buffer.changed);
  ed.buffer.changed = true;
  EXPECT_EQ(write("full.dev"), 0);
  EXPECT_EQ(message(), "Write failed: \"full.dev\" may be incomplete");
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_TRUE(S_ISCHR(statOf("sink.dev").st_mode));
  EXPECT_TRUE(S_ISCHR(statOf("full.dev").st_mode));
  EXPECT_EQ(names(), (std::set<std::string>{"sink.dev", "full.dev"}));
}

// With the backup name taken the file is not renamed; the new text must
// then reach the disk whole before the old one goes.
TEST_F(FileWriterTest, ASaveOverAFileThatStaysFailsWithTheFileWhole) {
  struct Case {
    const char* fault;
    std::set<std::string>* set;
  } cases[] = {{"write", &platform.failWrite}, {"close", &platform.failClose}};
  for (const Case& c : cases) {
    dir.write("notes.txt", "old\n");
    dir.write("notes.bak", "older\n");
    setLines({"new"});
    ed.buffer.changed = true;
    c.set->insert("notes.txt");
    EXPECT_EQ(write("notes.txt"), 0) << c.fault;
    c.set->clear();
    EXPECT_EQ(message(), "Write failed: \"notes.txt\" may be incomplete") << c.fault;
    EXPECT_TRUE(ed.buffer.changed) << c.fault;
    EXPECT_EQ(dir.read("notes.txt"), "old\n") << c.fault;
    EXPECT_EQ(dir.read("notes.bak"), "older\n") << c.fault;
    EXPECT_EQ(names(), (std::set<std::string>{"notes.txt", "notes.bak"})) << c.fault;
  }
}

TEST_F(FileWriterTest, ASaveOverAFileThatStaysKeepsItsMode) {
  dir.write("run.sh", "old\n");
  dir.write("run.bak", "older\n");
  ::chmod("run.sh", 0751);
  setLines({"new"});
  EXPECT_EQ(write("run.sh"), 1);
  EXPECT_EQ(dir.read("run.sh"), "new\n");
  EXPECT_EQ(statOf("run.sh").st_mode & 07777, 0751u);
  EXPECT_EQ(names(), (std::set<std::string>{"run.sh", "run.bak"}));

  // Where no temporary file can be made, the file is written in place.
  platform.failReplacement.insert("run.sh");
  setLines({"newer"});
  EXPECT_EQ(write("run.sh"), 1);
  EXPECT_EQ(dir.read("run.sh"), "newer\n");
}

TEST_F(FileWriterTest, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  struct Case {
    const char* how;
    bool backupTaken;
  } cases[] = {{"renamed to the backup", false}, {"through a temporary file", true}};
  for (const Case& c : cases) {
    dir.write("theirs.txt", "old\n");
    ::remove("theirs.bak");
    if (c.backupTaken) dir.write("theirs.bak", "older\n");
    ASSERT_EQ(::chown("theirs.txt", 4321, 8765), 0);
    ::chmod("theirs.txt", 04750);
    setLines({"new"});
    EXPECT_EQ(write("theirs.txt"), 1) << c.how;
    struct stat st = statOf("theirs.txt");
    EXPECT_EQ(st.st_uid, 4321u) << c.how;
    EXPECT_EQ(st.st_gid, 8765u) << c.how;
    EXPECT_EQ(st.st_mode & 07777, 04750u) << c.how;
    EXPECT_EQ(dir.read("theirs.txt"), "new\n") << c.how;
  }
}

TEST_F(FileWriterTest, HardLinksAreKeptAndTheBackupIsACopy) {
  dir.write("a.txt", "old\n");
  ASSERT_EQ(::link("a.txt", "b.txt"), 0);
  const ino_t inode = statOf("a.txt").st_ino;
  setLines({"new"});
  ed.params[param::backup] = 1;
  EXPECT_EQ(write("a.txt"), 1);
  EXPECT_EQ(dir.read("b.txt"), "new\n");
  EXPECT_EQ(statOf("a.txt").st_ino, inode);
  EXPECT_EQ(statOf("a.txt").st_nlink, 2u);
  EXPECT_EQ(dir.read("a.bak"), "old\n");
  EXPECT_EQ(statOf("a.bak").st_nlink, 1u);

  ::remove("a.bak");
  ed.params[param::backup] = 0;
  setLines({"newer"});
  EXPECT_EQ(write("b.txt"), 1);
  EXPECT_EQ(dir.read("a.txt"), "newer\n");
  EXPECT_EQ(names(), (std::set<std::string>{"a.txt", "b.txt"}));

  // A failed write never deletes the backup copy.
  platform.failWrite.insert("a.txt");
  EXPECT_EQ(write("a.txt"), 0);
  EXPECT_EQ(dir.read("a.bak"), "newer\n");
}

// Names whose read lost bytes: the first write over such a file keeps it.
class LossyWriteTest : public FileWriterTest {
 protected:
  LossyWriteTest() {
    dir.write("notes.txt", "caf\xc3\xa9\n");
    setLines({"new"});
  }
};

TEST_F(LossyWriteTest, TheBackupStaysEvenWithBackupOff) {
  ed.files.lossyFiles = {"./notes.txt", "other.txt"};
  dir.write("other.txt", "x\n");
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(message(), "\"notes.txt\" 1 lines, 4 characters (original kept in notes.bak)");
  EXPECT_EQ(dir.read("notes.bak"), "caf\xc3\xa9\n");
  EXPECT_EQ(ed.files.lossyFiles, std::vector<std::string>{"other.txt"});

  // Only the first write: the next one is as any other.
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(message(), "\"notes.txt\" 1 lines, 4 characters");
  EXPECT_EQ(dir.read("notes.bak"), "caf\xc3\xa9\n");
}

TEST_F(LossyWriteTest, ATakenBackupNameSendsTheOriginalToTheFirstFreeOrigName) {
  struct Case {
    std::vector<std::string> taken;
    const char* kept;
  } cases[] = {
      {{"notes.bak"}, "notes.txt.orig"},
      {{"notes.bak", "notes.txt.orig", "notes.txt.orig1"}, "notes.txt.orig2"},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.taken) dir.write(name, "taken\n");
    dir.write("notes.txt", "caf\xc3\xa9\n");
    ed.files.lossyFiles = {"notes.txt"};
    EXPECT_EQ(write("notes.txt"), 1) << c.kept;
    EXPECT_EQ(message(),
              std::string("\"notes.txt\" 1 lines, 4 characters (original kept in ") + c.kept + ")");
    EXPECT_EQ(dir.read(c.kept), "caf\xc3\xa9\n");
    EXPECT_EQ(dir.read("notes.txt"), "new\n");
    for (const std::string& name : c.taken) EXPECT_EQ(dir.read(name), "taken\n") << name;
    EXPECT_TRUE(ed.files.lossyFiles.empty());
  }
}

TEST_F(LossyWriteTest, ALinkedOriginalIsKeptAsACopy) {
  ASSERT_EQ(::link("notes.txt", "same.txt"), 0);
  dir.write("notes.bak", "taken\n");
  ed.files.lossyFiles = {"same.txt"};
  EXPECT_EQ(write("notes.txt"), 1);
  EXPECT_EQ(dir.read("notes.txt.orig"), "caf\xc3\xa9\n");
  EXPECT_EQ(dir.read("same.txt"), "new\n");
  EXPECT_EQ(statOf("notes.txt").st_nlink, 2u);
}

TEST_F(LossyWriteTest, AnOriginalThatCannotBeKeptIsNotWrittenOver) {
  // Every name the original could go to is taken.
  dir.write("notes.bak", "taken\n");
  dir.write("notes.txt.orig", "taken\n");
  for (int n = 1; n <= 99; ++n) dir.write("notes.txt.orig" + std::to_string(n), "taken\n");
  ed.files.lossyFiles = {"notes.txt"};
  ed.buffer.changed = true;
  EXPECT_EQ(write("notes.txt"), 0);
  EXPECT_EQ(message(), "Can't keep the original of \"notes.txt\": not written");
  EXPECT_EQ(dir.read("notes.txt"), "caf\xc3\xa9\n");
  EXPECT_TRUE(ed.buffer.changed);
  // Every later write is refused the same way: the original is still the only copy.
  EXPECT_EQ(write("notes.txt"), 0);
  EXPECT_EQ(dir.read("notes.txt"), "caf\xc3\xa9\n");
}

}  // namespace
