/*
 * Checks that readFile turns a file's bytes into buffer lines and that writeFile turns those lines
 * back into bytes. Each test puts files on disk or lines in the buffer, makes the call, then
 * compares the lines, the bytes on disk, the return value or the bottom-row message. Failures are
 * staged by adding a file name to one of the platform's sets, so a single step such as read, write
 * or close fails for that name.
 */
#include "command/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "support/editor_fixture.h"

namespace {

class FilesTest : public EditorFixture {
 protected:
  // Bare names reach the same files through dir, readFile and ::chmod alike, so the tests depend
  // on this folder being the working directory.
  TempDir dir;
  std::string message() { return screen().row(24); }
  // Reads the file for editing, then puts these lines in its place.
  void edit(const std::string& name, const std::vector<std::string>& text) {
    // The read comes first so that a later writeFile to this name saves a file that was read, not
    // one merely found there.
    readFile(ed, name, ed.buffer.fileStart, false);
    setLines(text);
  }
};

TEST_F(FilesTest, ReadingFormat) {
  struct Case {
    const char* name;
    // A std::string with an explicit length, because the "nul" row holds a zero byte that would
    // end a C string early.
    std::string bytes;
    // Bytes above 127 lose their top bit: 0xc1 becomes 0x41, "A", and 0x8a becomes 0x0a, which
    // ends the line. A byte that comes out as zero is dropped from the text.
    std::vector<std::string> lines;
    // Line ends count as characters but carriage returns do not: "ab\r\ncd\r\n" is 8 bytes and
    // reports 6. Dropped zero bytes still count, and Ctrl-Z ends the read uncounted.
    const char* report;
  } cases[] = {
      {"crlf", "ab\r\ncd\r\n", {"ab", "cd"}, "\"f\" 2 lines, 6 characters"},
      {"cr-inside", "a\rb\n", {"ab"}, "\"f\" 1 lines, 3 characters"},
      {"ctrl-z",
       "ab\ncd\x1a"
       "ef\n",
       {"ab", "cd"},
       "\"f\" 2 lines, 5 characters"},
      {"top-bit", "\xc1\n", {"A"}, "\"f\" 1 lines, 2 characters (1 un-printable))"},
      {"byte-138",
       "a\x8a"
       "b\n",
       {"a", "b"},
       "\"f\" 2 lines, 4 characters (1 un-printable))"},
      {"byte-128",
       "a\x80"
       "b\n",
       {"ab"},
       "\"f\" 1 lines, 4 characters (1 un-printable))"},
      {"nul", std::string("a\0b\n", 4), {"ab"}, "\"f\" 1 lines, 4 characters (1 un-printable))"},
      {"empty", "", {""}, "\"f\" 0 lines, 0 characters"},
      {"no-line-end", "abc", {"abc"}, "\"f\" 1 lines, 3 characters"},
      {"tabs-kept", "\t\x01\n", {"\t\x01"}, "\"f\" 1 lines, 3 characters"},
  };
  for (const Case& c : cases) {
    // Back to one empty line, or the previous row's text would stay beside what this row reads.
    setLines({""});
    dir.write("f", c.bytes);
    EXPECT_EQ(readFile(ed, "f", ed.buffer.fileStart, false), 0) << c.name;
    EXPECT_EQ(lines(), c.lines) << c.name;
    EXPECT_EQ(message(), c.report) << c.name;
  }
}

// Read lines take their texts from shared chunks; growing, deleting and
// freeing them must each give back the right kind of block.
TEST_F(FilesTest, ReadLinesGrowAndGoLikeAnyOther) {
  dir.write("f", "one\ntwo\nthree\n");
  readFile(ed, "f", ed.buffer.fileStart, false);
  // Lines count from 1, so this grows "two" while "one" and "three" stay as they were read.
  ed.buffer.cursor = pos(2, 3);
  ASSERT_TRUE(growLine(ed, 100));
  ed.buffer.cursor = pos(1, 0);
  deleteLines(ed, 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"two", "three"}));
  // The buffer now holds a grown line and one still as read, so freeing it meets both kinds.
  freeBuffer(ed);
  initBuffer(ed);
  EXPECT_TRUE(bufferEmpty(ed));
}

TEST_F(FilesTest, LongLinesAreReadWhole) {
  // 3 << 20 is 3,145,728 characters in a single line.
  std::string big(3 << 20, 'q');
  dir.write("big", big + "\nend\n");
  readFile(ed, "big", ed.buffer.fileStart, false);
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[0], big);
}

TEST_F(FilesTest, AReadErrorIsNeverReportedAsTheWholeFile) {
  dir.write("f", "first\n");
  platform.failRead.insert("f");
  readFile(ed, "f", ed.buffer.fileStart, false);
  // What arrived before the error stays in the buffer; only the message tells that it is not
  // everything.
  EXPECT_EQ(lines(), std::vector<std::string>{"first"});
  EXPECT_EQ(message(), "Read error: \"f\" is incomplete");
}

TEST_F(FilesTest, ReadingIntoANonEmptyBufferInsertsAfterTheLine) {
  setLines({"one", "two"});
  dir.write("f", "new\n");
  readFile(ed, "f", pos(1, 0), true);
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "new", "two"}));
  EXPECT_FALSE(ed.files.fileName.has_value());
  // Keys must rise strictly along the list, so the inserted line needs one between those of its
  // neighbours.
  for (Line* l = ed.buffer.fileStart.line; l->next; l = l->next) EXPECT_LT(l->key, l->next->key);
}

TEST_F(FilesTest, AMissingFileBecomesTheNameWithNothingRead) {
  EXPECT_EQ(readFile(ed, "absent", ed.buffer.fileStart, false), 1);
  EXPECT_EQ(*ed.files.fileName, "absent");
  EXPECT_TRUE(bufferEmpty(ed));
}

TEST_F(FilesTest, WritingFormatWithAndWithoutReturn) {
  setLines({"a", ""});
  ed.params[param::returnCr] = 1;
  EXPECT_EQ(writeFile(ed, "out", std::nullopt, std::nullopt), 1);
  EXPECT_EQ(dir.read("out"), "a\r\n\r\n");
  // The count leaves out the returns: "a" and two line ends make 3, though the file holds 5 bytes.
  EXPECT_EQ(message(), "\"out\" 2 lines, 3 characters");
  ed.params[param::returnCr] = 0;
  writeFile(ed, "out2", std::nullopt, std::nullopt);
  EXPECT_EQ(dir.read("out2"), "a\n\n");
  EXPECT_EQ(message(), "\"out2\" 2 lines, 3 characters");
}

TEST_F(FilesTest, WritingARange) {
  setLines({"1", "2", "3", "4", "5", "6"});
  ed.params[param::returnCr] = 0;
  writeFile(ed, "part", pos(2, 0), pos(4, 0));
  EXPECT_EQ(dir.read("part"), "2\n3\n4\n");
  writeFile(ed, "tail", pos(5, 0), pos(2, 0));  // an end before the start is never met
  EXPECT_EQ(dir.read("tail"), "5\n6\n");
}

TEST_F(FilesTest, BackupsBesideTheFile) {
  ed.params[param::returnCr] = 0;
  dir.write("notes.txt", "first\n");
  edit("notes.txt", {"second"});
  ed.params[param::backup] = 1;
  writeFile(ed, "notes.txt", std::nullopt, std::nullopt);
  EXPECT_EQ(dir.read("notes.bak"), "first\n");
  setLines({"third"});
  writeFile(ed, "notes.txt", std::nullopt, std::nullopt);  // notes.bak exists: written in place
  EXPECT_EQ(dir.read("notes.txt"), "third\n");
  EXPECT_EQ(dir.read("notes.bak"), "first\n");

  ed.params[param::backup] = 0;
  dir.write("other.txt", "old\n");
  edit("other.txt", {"new"});
  writeFile(ed, "other.txt", std::nullopt, std::nullopt);
  EXPECT_FALSE(dir.exists("other.bak"));
  // Reads the file again with backups off, while notes.bak from the first save still exists.
  edit("notes.txt", {"fourth"});
  writeFile(ed, "notes.txt", std::nullopt, std::nullopt);  // an existing backup is never touched
  EXPECT_EQ(dir.read("notes.bak"), "first\n");
  EXPECT_EQ(dir.read("notes.txt"), "fourth\n");
}

TEST_F(FilesTest, BackupNames) {
  EXPECT_EQ(backupName("notes.txt"), "notes.bak");
  // The name is cut at its first dot, not its last. Dots in the folder part and a leading dot do
  // not count, so "dir/.a.b" gives "dir/.a.bak".
  EXPECT_EQ(backupName("x.y.z"), "x.bak");
  EXPECT_EQ(backupName("README"), "README.bak");
  EXPECT_EQ(backupName("src.d/notes.txt"), "src.d/notes.bak");
  EXPECT_EQ(backupName(".profile"), ".profile.bak");
  EXPECT_EQ(backupName("dir/.a.b"), "dir/.a.bak");
}

TEST_F(FilesTest, PermissionBitsAndLinksAreKept) {
  dir.write("script.sh", "old\n");
  ::chmod("script.sh", 0751);
  ::symlink("script.sh", "link");
  edit("link", {"new"});
  writeFile(ed, "link", std::nullopt, std::nullopt);
  struct stat st;
  // lstat looks at the link itself, so a save that put a regular file in its place would show
  // here.
  ASSERT_EQ(::lstat("link", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.read("script.sh"), "new\n");
  ASSERT_EQ(::stat("script.sh", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(FilesTest, AFailedWriteKeepsChangedAndTheBackup) {
  dir.write("full.txt", "precious\n");
  edit("full.txt", {"new"});
  ed.buffer.changed = true;
  platform.failWrite.insert("full.txt");
  EXPECT_EQ(writeFile(ed, "full.txt", std::nullopt, std::nullopt), 0);
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_EQ(dir.read("full.txt"), "precious\n");
  EXPECT_FALSE(dir.exists("full.bak"));
  EXPECT_EQ(message(), "Write failed, not written: \"full.txt\"");

  platform.failWrite.clear();
  // A write can succeed and the error come only at close; that too must return 0 and leave the
  // buffer marked changed.
  platform.failClose.insert("close.txt");
  EXPECT_EQ(writeFile(ed, "close.txt", std::nullopt, std::nullopt), 0);
  EXPECT_TRUE(ed.buffer.changed);
}

TEST_F(FilesTest, AnUnwritableTargetChangesNothingElse) {
  setLines({"x"});
  ed.buffer.changed = true;
  platform.failOpenWrite.insert("ro.txt");
  EXPECT_EQ(writeFile(ed, "ro.txt", std::nullopt, std::nullopt), 0);
  EXPECT_EQ(message(), "Can't open file for writing!");
  EXPECT_TRUE(ed.buffer.changed);
}

}  // namespace
