/*
 * Checks normal mode commands in two ways. Some are called directly and judged by the keys they
 * queue, because they are defined as other commands and do their work when those keys are read.
 * Others are typed, so that the queued keys run too, and are judged by the text, the cursor, the
 * bell and the yank, undo and redo strings. A direct call takes its count from
 * ed.loop.commandCount, which the test must set first.
 */
#include "normal/commands.h"

#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

class CommandsTest : public EditorFixture {
 protected:
  // What a command queued, without running it.
  std::string queuedBy(void (*command)(Editor&)) {
    command(ed);
    return queued();
  }
  // Reading empties the queue, so keys of one case cannot turn up in the next.
  std::string queued() {
    std::string keys;
    while (inputPending(ed)) keys += static_cast<char>(nextKey(ed));
    return keys;
  }
  int bells() { return screen().bells(); }
};

// Blanks at the start of the second line are dropped and one space is put in, unless the first
// line or the whole second line is empty. A second line of blanks still brings the space: "ab" and
// "   " give "ab ". The cursor goes to the start of the joined text, index 3 in "ab cd", or to the
// last character when nothing was added.
TEST_F(CommandsTest, JoinLeavesOneSpaceBetweenTheTexts) {
  struct Case {
    std::vector<std::string> text;
    std::string joined;
    int cursor;
  };
  const Case cases[] = {
      {{"ab", "cd"}, "ab cd", 3}, {{"ab", " \t cd"}, "ab cd", 3},
      {{"ab", ""}, "ab", 1},      {{"", "  cd"}, "cd", 0},
      {{"", ""}, "", 0},          {{"ab", "   "}, "ab ", 2},
  };
  for (const Case& c : cases) {
    setLines({c.text[0], c.text[1], "z"});
    EXPECT_TRUE(joinLines(ed));
    EXPECT_EQ(lines(), (std::vector<std::string>{c.joined, "z"})) << c.joined;
    EXPECT_EQ(ed.buffer.cursor.line, line(1));
    EXPECT_EQ(ed.buffer.cursor.index, c.cursor) << c.joined;
  }
}

// The failed J must leave the strings of the earlier replace: "rx" to repeat it and "ra" to undo
// it.
TEST_F(CommandsTest, JoinOnTheLastLineRingsAndKeepsTheStrings) {
  setLines({"ab", "cd"});
  type("rxjJ");
  EXPECT_EQ(lines(), (std::vector<std::string>{"xb", "cd"}));
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(ed.undo.redoBuffer, "rx");
  EXPECT_EQ(ed.undo.undoBuffer, "ra");
}

// Commands defined as other keys queue exactly those keys.
TEST_F(CommandsTest, QueuedCommandsQueueTheirKeys) {
  struct Case {
    int key;
    int32_t count;
    const char* keys;
  };
  const Case cases[] = {
      {'s', 0, "c."}, {'s', 3, "3c."}, {'D', 0, "d$"},    {'D', 4, "d$"},
      {'C', 2, "c$"}, {'Y', 0, "yy"},  {'Y', 12, "12yy"},
  };
  setLines({"abc"});
  for (const Case& c : cases) {
    ed.loop.commandCount = c.count;
    queuedCommand(ed, c.key);
    EXPECT_EQ(queued(), c.keys) << static_cast<char>(c.key) << c.count;
  }
}

TEST_F(CommandsTest, DeleteCharacterQueuesTheCountAndTheDotMotion) {
  setLines({"abcdef"});
  ed.loop.commandCount = 3;
  EXPECT_EQ(queuedBy(deleteCharCommand), "3d.");
  ed.loop.commandCount = 0;
  EXPECT_EQ(queuedBy(deleteCharCommand), "d.");
  // The cursor is on the last character, so the count of 3 finds just one to delete.
  type("$3x");
  EXPECT_EQ(lines(), std::vector<std::string>{"abcde"});
}

TEST_F(CommandsTest, DeleteCharacterOnAnEmptyLineRingsOnly) {
  setLines({"ab", ""});
  type("yyj");
  // A value that x itself would not record, so that an unwanted write to the repeat string shows.
  ed.undo.redoBuffer = "dw";
  type("x");
  EXPECT_EQ(bells(), 1);
  EXPECT_EQ(ed.yank.yankBuffer, "ab");
  EXPECT_EQ(ed.undo.redoBuffer, "dw");
}

TEST_F(CommandsTest, DeleteBackInColumnZeroRingsOnly) {
  setLines({"ab"});
  type("X");
  EXPECT_EQ(lines(), std::vector<std::string>{"ab"});
  EXPECT_EQ(bells(), 1);
  type("lX");
  EXPECT_EQ(lines(), std::vector<std::string>{"b"});
  EXPECT_EQ(ed.buffer.cursor.index, 0);
}

// A character without another case, including a byte above 127, queues the step alone. An empty
// line has nothing to step over, so it queues nothing and rings.
TEST_F(CommandsTest, ToggleCaseQueuesAReplaceAndAStep) {
  struct Case {
    const char* text;
    const char* keys;
  };
  const Case cases[] = {{"a", "rAl"}, {"Q", "rql"}, {"5", "l"}, {"\xE9", "l"}};
  for (const Case& c : cases) {
    setLines({c.text});
    EXPECT_EQ(queuedBy(toggleCaseCommand), c.keys) << c.text;
  }
  setLines({""});
  EXPECT_EQ(queuedBy(toggleCaseCommand), "");
  EXPECT_EQ(bells(), 1);
}

// Line text ends at a zero byte, so storing that key would cut the line. Escape cancels silently,
// while zero rings. A carriage return is stored as a character and does not split the line, and
// the count in "3r" does not reach the repeat string.
TEST_F(CommandsTest, ReplaceStoresAnyKeyButEscapeAndZero) {
  setLines({"ab"});
  type("r<Esc>");
  EXPECT_EQ(lines(), std::vector<std::string>{"ab"});
  EXPECT_FALSE(ed.buffer.changed);
  type("r<x00>");
  EXPECT_EQ(lines(), std::vector<std::string>{"ab"});
  EXPECT_EQ(bells(), 1);
  EXPECT_FALSE(ed.undo.undoValid);
  type("r<CR>l3r<xF0>");
  EXPECT_EQ(lines(), std::vector<std::string>{"\r\xF0"});
  EXPECT_EQ(ed.undo.redoBuffer, "r\xF0");
  EXPECT_TRUE(ed.buffer.changed);
}

// In "  +foo_bar9 (x" the word covers indexes 3 to 10. If the cursor is not inside a word, only
// the next character is tried: from the "+" at 2 the word is found, from the blank at 0 it is not,
// and an empty name is queued. The cursor must not move.
TEST_F(CommandsTest, TagWordQueuesTheWordAroundOrAfterTheCursor) {
  struct Case {
    int index;
    const char* keys;
  };
  const Case cases[] = {
      {5, ":ta foo_bar9\n"},  // inside the word
      {3, ":ta foo_bar9\n"},  // on its first character
      {2, ":ta foo_bar9\n"},  // on the character before it
      {0, ":ta \n"},          // on a blank followed by a blank
      {11, ":ta \n"},         // on a blank before punctuation
      {13, ":ta x\n"},        // the last word of the line
  };
  for (const Case& c : cases) {
    setLines({"  +foo_bar9 (x"});
    ed.buffer.cursor = pos(1, c.index);
    EXPECT_EQ(queuedBy(tagWordCommand), c.keys) << c.index;
    EXPECT_EQ(ed.buffer.cursor.index, c.index);
  }
}

TEST_F(CommandsTest, AlternateFileQueuesTheEditCommand) {
  setLines({"abc"});
  EXPECT_EQ(queuedBy(alternateFileCommand), ":e #\n");
}

TEST_F(CommandsTest, OneCharStringHoldsTheKey) {
  EXPECT_EQ(oneCharString('x'), "x");
  EXPECT_EQ(oneCharString(27), "\x1b");
  // A negative value keeps its low byte: -61 + 256 = 195, which is 0xC3.
  EXPECT_EQ(oneCharString(-61), "\xC3");
}

}  // namespace
