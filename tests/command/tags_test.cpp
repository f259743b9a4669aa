/*
 * Checks doTag, which searches the file "tags" for a name, edits the file on the matching line and
 * queues that line's locator as keys to be run later. The tests write small tags files into a
 * TempDir, call doTag, and then look at the bottom screen row, the current file name and the keys
 * still waiting. The queued keys are compared but not run. A file name or key left by one case
 * would affect the next, so the loop over found tags clears both.
 */
#include "command/tags.h"

#include "support/editor_fixture.h"

namespace {

class TagsTest : public EditorFixture {
 protected:
  // Takes the part of the buffer that has not been read yet and leaves the queue as it is.
  std::string queued() const { return ed.input.stuffBuffer.substr(ed.input.stuffPointer); }
  std::string message() { return screen().row(ed.term.rows - 1); }

  TempDir dir;
};

TEST_F(TagsTest, MissingTagsFileIsReported) {
  doTag(ed, "main", false);
  EXPECT_EQ(message(), "Can't open tags file");
  EXPECT_FALSE(inputPending(ed));
}

// Lines are checked in file order, so a line with fewer than two tabs ends the search even when a
// good match follows it. Without a tag name no line matches, and the search runs on to the end or
// to the first broken line.
TEST_F(TagsTest, LinesAreCheckedForBothTabsUpToTheMatchingOne) {
  struct Case {
    const char* tags;
    std::optional<std::string> tag;
    const char* message;
  } cases[] = {
      {"no tab here\nmain\tm.c\t/main/\n", "main", "Format error in tags file"},
      {"one\ttab\nmain\tm.c\t/main/\n", "main", "Format error in tags file"},
      {"a\ta.c\t/a/\nb\tb.c\t/b/\n", "main", "tag not found"},
      {"a\ta.c\t/a/\nb\tb.c\t/b/", std::nullopt, "tag not found"},
      {"a\ta.c\t/a/\nbroken\n", std::nullopt, "Format error in tags file"},
      {"", "main", "tag not found"},
      // Blanks after the name are part of the name looked up.
      {"main\tm.c\t/main/\n", "main ", "tag not found"},
  };
  for (const Case& c : cases) {
    dir.write("tags", c.tags);
    doTag(ed, c.tag, false);
    EXPECT_EQ(message(), c.message) << c.tags;
    EXPECT_FALSE(inputPending(ed)) << c.tags;
    EXPECT_FALSE(ed.files.fileName) << c.tags;
  }
}

// "a\tf\t" and the line feed take 5 bytes, so a locator of 506 makes a line of exactly 511. With
// 507 the line feed is left over as a line of its own, which has no tabs and fails the format
// check.
TEST_F(TagsTest, LineLongerThan511BytesIsTakenAsSeveralLines) {
  struct Case {
    size_t locatorLength;
    const char* message;
  } cases[] = {{506, "tag not found"}, {507, "Format error in tags file"}};
  for (const Case& c : cases) {
    // "a\tf\t", the locator and the line feed.
    dir.write("tags", "a\tf\t" + std::string(c.locatorLength, 'x') + "\nb\tb.c\t/b/\n");
    doTag(ed, "main", false);
    EXPECT_EQ(message(), c.message) << c.locatorLength;
  }
}

// The first matching line wins, so b.c is never tried. A locator that is a line number is queued
// as a command, "2" becoming ":2".
TEST_F(TagsTest, FoundTagEditsItsFileAndQueuesTheLocatorAndCtrlG) {
  dir.write("a.c", "int a;\nint main;\n");
  struct Case {
    const char* tags;
    const char* queued;
  } cases[] = {
      {"x\tx.c\t/x/\nmain\ta.c\t/^int main/\nmain\tb.c\t/b/\n", "/^int main/\n\x07"},
      {"main\ta.c\t2", ":2\n\x07"},
      // Carriage returns drop out as the file is read.
      {"main\ta.c\t/main/\r\n", "/main/\n\x07"},
  };
  for (const Case& c : cases) {
    dir.write("tags", c.tags);
    // With a.c still the current file, the next case would keep the buffer instead of editing the
    // file again.
    ed.files.fileName.reset();
    ed.input = InputQueue{};
    doTag(ed, "main", false);
    EXPECT_EQ(ed.files.fileName, "a.c") << c.tags;
    EXPECT_EQ(queued(), c.queued) << c.tags;
  }
}

// The refusal of the first line must queue nothing: only the locator of the line that worked is
// waiting.
TEST_F(TagsTest, RefusedFileLetsALaterLineForTheTagTry) {
  dir.write("b.c", "b\n");
  // "#" names the alternate file, which does not exist yet.
  dir.write("tags", "main\t#\t/a/\nmain\tb.c\t/b/\n");
  doTag(ed, "main", false);
  EXPECT_EQ(ed.files.fileName, "b.c");
  EXPECT_EQ(queued(), "/b/\n\x07");
}

TEST_F(TagsTest, UnsavedChangesNeedTheForceFlag) {
  dir.write("a.c", "a\n");
  dir.write("tags", "main\ta.c\t/a/\n");
  ed.files.fileName = "notes.txt";
  ed.buffer.changed = true;

  doTag(ed, "main", false);
  // The refused edit sends the search on to the end of the tags file, so the last message is about
  // the tag and not about the unsaved changes.
  EXPECT_EQ(message(), "tag not found");
  EXPECT_EQ(ed.files.fileName, "notes.txt");
  EXPECT_FALSE(inputPending(ed));

  doTag(ed, "main", true);
  EXPECT_EQ(ed.files.fileName, "a.c");
  EXPECT_FALSE(ed.buffer.changed);
  EXPECT_EQ(lines(), std::vector<std::string>{"a"});
  EXPECT_EQ(queued(), "/a/\n\x07");
}

// The text on disk differs from the buffer, so reading the file again would show. Only the locator
// is needed here.
TEST_F(TagsTest, TagInTheFileBeingEditedKeepsTheBuffer) {
  dir.write("a.c", "on disk\n");
  dir.write("tags", "main\ta.c\t/a/\n");
  setLines({"in memory"});
  ed.files.fileName = "a.c";
  doTag(ed, "main", false);
  EXPECT_EQ(lines(), std::vector<std::string>{"in memory"});
  EXPECT_EQ(queued(), "/a/\n\x07");
}

}  // namespace
