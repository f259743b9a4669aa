/*
 * Feeds keys to the edit loop and checks the text, the cursor and the record kept for repeating a
 * change. type() takes keys in a readable notation, while editTurn handles a single key, which
 * lets a test look at a count before its command arrives. An insertion collects its keys in
 * ed.undo.redoBuffer, from the command key to the closing escape, and `.` plays that record again.
 * The last test sends long runs of random keys to look for a damaged buffer.
 */
#include "startup/edit_loop.h"

#include <cstring>
#include <random>

#include "../../fuzz/key_stream.h"
#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

class EditLoopTest : public EditorFixture {
 protected:
  int bells() { return screen().bells(); }
};

// A 0 after another digit belongs to the count, as in "10l"; with no count begun it moves to
// column 0. `3|` counts columns from 1 and so lands on index 2.
TEST_F(EditLoopTest, DigitsGatherTheCountAndALoneZeroIsACommand) {
  setLines({"abcdefghijklmnop"});
  type("10l");
  EXPECT_EQ(ed.buffer.cursor.index, 10);
  type("0");
  EXPECT_EQ(ed.buffer.cursor.index, 0);
  type("3|");
  EXPECT_EQ(ed.buffer.cursor.index, 2);
  platform.addKeys("100");
  for (int i = 0; i < 3; ++i) editTurn(ed);
  EXPECT_EQ(ed.loop.commandCount, 100);
}

TEST_F(EditLoopTest, CountStopsGrowingInsteadOfOverflowing) {
  setLines({"abc"});
  platform.addKeys(std::string(30, '9'));
  for (int i = 0; i < 30; ++i) editTurn(ed);
  // Nine nines are the most the count holds. A tenth digit would make 9999999999, beyond the
  // 2147483647 of a 32-bit int.
  EXPECT_EQ(ed.loop.commandCount, 999999999);
  type("G");
  EXPECT_EQ(ed.loop.commandCount, 0);
}

// The typed return is recorded as a newline and counts as one key, so x, y, newline and z make 4.
// The command key and the escape are in the record but not in the count.
TEST_F(EditLoopTest, EscapeRecordsTheRepeatStringAndInsertCount) {
  setLines({"abc"});
  type("ixy<CR>z<Esc>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"xy", "zabc"}));
  EXPECT_EQ(ed.loop.state, EditorState::normal);
  EXPECT_EQ(ed.undo.redoBuffer, "ixy\nz\x1b");
  EXPECT_EQ(ed.undo.lastInsertCount, 4);
  EXPECT_TRUE(posEqual(ed.undo.changeStart, pos(1, 0)));
}

// Backspace and control-D each take one key out of both the text and the record: xyz becomes xy,
// then x, and w makes it xw.
TEST_F(EditLoopTest, BackspaceTakesBackTheLastRecordedKey) {
  setLines({"abc"});
  type("Axyz<BS><C-d>w<Esc>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"abcxw"}));
  EXPECT_EQ(ed.undo.redoBuffer, "Axw\x1b");
  EXPECT_EQ(ed.undo.lastInsertCount, 2);
}

// The insertion goes on after the bell, so the x that follows still goes into the text.
TEST_F(EditLoopTest, TheByteZeroRingsTheBellAndChangesNothing) {
  setLines({"abc"});
  type("i<x00>x<Esc>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"xabc"}));
  EXPECT_EQ(ed.undo.redoBuffer, "ix\x1b");
  EXPECT_EQ(bells(), 1);
}

// The two bytes are one character in UTF-8. Each arrives as a key of its own and must keep its
// high bit.
TEST_F(EditLoopTest, BytesAboveTheAsciiRangeAreStored) {
  setLines({""});
  type("i<xc3><x88><Esc>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"\xc3\x88"}));
}

// A paste of any length is typed key by key; all of it is text, recorded
// whole, and `.` puts all of it in again.
TEST_F(EditLoopTest, ALongInsertionIsRecordedAndRepeatedWhole) {
  setLines({""});
  const std::string text(5000, 'a');
  type("i" + text + "<Esc>");
  EXPECT_EQ(lines(), std::vector<std::string>{text});
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_EQ(ed.undo.redoBuffer, "i" + text + "\x1b");
  EXPECT_EQ(ed.undo.lastInsertCount, 5000);
  type(".");
  EXPECT_EQ(lines(), std::vector<std::string>{std::string(10000, 'a')});
}

// When the record cannot grow, the insertion ends; every key inserted is in
// the repeat string, and the keys after it are commands again (here moves).
TEST_F(EditLoopTest, ARecordThatCannotGrowEndsTheInsertion) {
  setLines({"x"});
  // A line with room to grow, so that only the record asks for memory.
  Line* roomy = line(1);
  char* text = allocMem(ed, 4096);
  std::strcpy(text, "x");
  // The line owns its text, so the old block is freed before the pointer is replaced. The new size
  // must be set with it, since it tells how far the text may grow.
  freeText(ed, roomy->text);
  roomy->text = text;
  roomy->size = 4096;
  type("i");
  // Set after the `i`, so that the insertion has begun before memory runs out.
  platform.allocationsBeforeFailure = 0;
  type(std::string(2000, 'l'));
  EXPECT_EQ(ed.loop.state, EditorState::normal);
  EXPECT_EQ(platform.pauses, std::vector<int>{2});
  ASSERT_EQ(lines().size(), 1u);
  // Drops the x that was there from the start; what is left was inserted.
  const std::string inserted = lines()[0].substr(0, lines()[0].size() - 1);
  EXPECT_EQ(inserted.find_first_not_of('l'), std::string::npos);
  EXPECT_LT(inserted.size(), 2000u);
  // The record is closed with an escape although none was typed, so it can still be repeated.
  EXPECT_EQ(ed.undo.redoBuffer, "i" + inserted + "\x1b");
  EXPECT_EQ(ed.undo.lastInsertCount, static_cast<int32_t>(inserted.size()));
  EXPECT_NE(takeOutput().find("No buffer space - returning to command mode"), std::string::npos);
}

TEST_F(EditLoopTest, QueuedKeysGoInRunByRunWithoutTheBracketDisplay) {
  setLines({"(x"});
  ed.params[param::showmatch] = 1;
  stuffInput(ed, "A)a\nb)\x1b");
  type("");
  EXPECT_EQ(lines(), (std::vector<std::string>{"(x)a", "b)"}));
  // With showmatch set, the typed ")" would have a match to show on the first line; queued keys
  // skip that display and its pause.
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_EQ(ed.undo.redoBuffer, "A)a\nb)\x1b");
  EXPECT_EQ(ed.undo.lastInsertCount, 5);
}

TEST_F(EditLoopTest, ShowModeNamesInsertModeUntilEscape) {
  setLines({"abc"});
  ed.params[param::showmode] = 1;
  type("i");
  EXPECT_EQ(screen().row(24), "Insert Mode");
  type("<Esc>");
  EXPECT_EQ(screen().row(24), "");
}

// Moves before the command are not part of the record: "lax" is recorded from the a on. `I` goes
// to the first byte that is not blank, index 2. The undo string is "J" for `o`, because joining
// the lines takes the opened one away.
TEST_F(EditLoopTest, InsertCommandsPlaceTheInsertionAndRecordTheirKey) {
  struct Case {
    const char* keys;
    std::vector<std::string> text;
    const char* redo;
    const char* undo;
  };
  const Case cases[] = {
      {"lax<Esc>", {"  abxc", "z"}, "ax\x1b", ""},
      {"Ax<Esc>", {"  abcx", "z"}, "Ax\x1b", ""},
      {"$ix<Esc>", {"  abxc", "z"}, "ix\x1b", ""},
      {"$<x82>x<Esc>", {"  abxc", "z"}, "\x82x\x1b", ""},
      {"$Ix<Esc>", {"  xabc", "z"}, "Ix\x1b", ""},
      {"ox<Esc>", {"  abc", "x", "z"}, "ox\x1b", "J"},
      {"Ox<Esc>", {"x", "  abc", "z"}, "Ox\x1b", ""},
  };
  for (const Case& c : cases) {
    setLines({"  abc", "z"});
    ed.buffer.cursor = pos(1, 2);
    type(c.keys);
    EXPECT_EQ(lines(), c.text) << c.keys;
    EXPECT_EQ(ed.undo.redoBuffer, c.redo) << c.keys;
    EXPECT_EQ(ed.undo.undoBuffer, c.undo) << c.keys;
  }
}

TEST_F(EditLoopTest, OpenedLinesStartTheInsertionAtColumnZero) {
  setLines({"abc"});
  type("o<BS>");
  // Backspace cannot go back past the start of the insertion, here column 0 of the new line.
  EXPECT_EQ(bells(), 1);
  EXPECT_TRUE(posEqual(ed.loop.insertStart, pos(2, 0)));
}

TEST_F(EditLoopTest, AppendOnAnEmptyLineInsertsAtColumnZero) {
  setLines({""});
  type("axy<Esc>");
  EXPECT_EQ(lines(), std::vector<std::string>{"xy"});
  // Escape steps back from behind the y, index 2, onto it.
  EXPECT_EQ(ed.buffer.cursor.index, 1);
}

// Random keys in both modes, from a fixed seed: the buffer stays sound after
// every key and nothing crashes.
TEST(EditLoopKeys, RandomKeysKeepTheBufferConsistent) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> common(0, 99);
  // Escape is listed three times, so that insertions end often and the keys after them run as
  // commands.
  const std::string likely = "hjklwbeWBE0$^%fFtT;,dcyxXpPiaoOAI\x1b\n\x1b\x1b<>.uJrGHLM~DCsYZz'`m";
  for (int run = 0; run < 150; ++run) {
    std::vector<uint8_t> keys{static_cast<uint8_t>(run)};
    for (int i = 0; i < 400; ++i) {
      // Mostly command keys, so that the runs reach deep states.
      const int pick = common(random);
      keys.push_back(pick < 60 ? static_cast<uint8_t>(likely[pick % likely.size()])
                               : static_cast<uint8_t>(byte(random)));
    }
    EXPECT_EQ(keystream::runKeys(keys.data(), keys.size()), "") << "run " << run;
  }
}

}  // namespace
