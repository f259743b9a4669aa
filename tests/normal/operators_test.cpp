/*
 * Types operators with their motions and checks the text, the cursor, the yank buffer and the
 * strings kept for undo and repeat. An operator covers the text between its start and the place
 * the motion reaches; deletes and changes try to yank it first and ask before going on when it is
 * too long. Puts run as insertions and shifts as plain commands, so both can be repeated from
 * recorded keys. The last tests send random keys and a line of a megabyte through the same code.
 */
#include "normal/operators.h"

#include <random>

#include "../../fuzz/key_stream.h"
#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

class OperatorsTest : public EditorFixture {};

// The count goes between operator and motion wherever it was typed: "3dw" and "d3w" both give
// "d3w", and "5dd" gives "d5d". Commands defined through an operator record the operator's keys,
// so "3x" leaves "d3.".
TEST_F(OperatorsTest, OperatorsRecordTheirKeysAsTheRepeatString) {
  struct Case {
    const char* keys;
    const char* redo;
  };
  const Case cases[] = {
      {"dd", "dd"},   {"5dd", "d5d"},        {"d3w", "d3w"},       {"3dw", "d3w"},
      {"dfx", "dfx"}, {"df<Esc>", "df\x1b"}, {"jmakd'a", "d'"},    {"d]]", "d]"},
      {">>", ">>"},   {"3>j", ">3j"},        {"<j", "<j"},         {"x", "d."},
      {"3x", "d3."},  {"D", "d$"},           {"d<Down>", "d\x85"},
  };
  for (const Case& c : cases) {
    setLines({"ab cd ex", "fg", "hi", "jk"});
    // An operator that records nothing must not pass on the string of the previous case.
    ed.undo.redoBuffer.clear();
    type(c.keys);
    EXPECT_EQ(ed.undo.redoBuffer, c.redo) << c.keys;
  }
}

TEST_F(OperatorsTest, YankStoresLineEndsAsLineFeeds) {
  struct Case {
    std::vector<std::string> text;
    const char* keys;
    const char* yanked;
    YankMode mode;
  };
  const Case cases[] = {
      {{"ab", "cd"}, "2yy", "ab\ncd", YankMode::lines},
      {{"ab", ""}, "yj", "ab\n", YankMode::lines},
      {{"ab", ""}, "jyy", "", YankMode::lines},
      {{"", "ab"}, "yy", "", YankMode::lines},
      {{"ab cd", "ef"}, "wy$", "cd", YankMode::characters},
      {{"ab cd", "ef"}, "yw", "ab ", YankMode::characters},
      {{"ab cd", "ef"}, "wyw", "cd", YankMode::characters},
      {{"ab", "cd"}, "lmajy`a", "b\ncd", YankMode::characters},
  };
  for (const Case& c : cases) {
    setLines(c.text);
    type(c.keys);
    EXPECT_EQ(ed.yank.yankBuffer, c.yanked) << c.keys;
    EXPECT_EQ(ed.yank.yankMode, c.mode) << c.keys;
  }
}

TEST_F(OperatorsTest, YankPutsTheCursorBackAndLeavesTheText) {
  setLines({"alpha beta", "gamma"});
  ed.buffer.cursor = pos(1, 6);
  type("yj");
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(1, 6)));
  // "y0" is inclusive, so the "b" under the cursor at index 6 is taken too.
  type("y0");
  EXPECT_EQ(ed.yank.yankBuffer, "alpha b");
  EXPECT_EQ(lines(), (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_FALSE(ed.buffer.changed);
}

// 1020 characters, the line feed and "b" make 1022, which just fits. One more character makes
// 1023: the yank fails as a whole and the mode becomes nothing, so no partial text is left to put.
TEST_F(OperatorsTest, YankBufferHoldsAtMost1022Characters) {
  setLines({std::string(1020, 'a'), "b"});
  type("yj");
  EXPECT_EQ(ed.yank.yankBuffer.size(), 1022u);
  EXPECT_EQ(ed.yank.yankMode, YankMode::lines);
  setLines({std::string(1021, 'a'), "b"});
  type("yj");
  EXPECT_EQ(ed.yank.yankMode, YankMode::nothing);
  EXPECT_EQ(screen().row(24), "yank too big for buffer");
}

// The two lines need 1030 + 1 + 1 = 1032 characters, more than the yank buffer holds, so the
// delete asks first and "n" declines.
TEST_F(OperatorsTest, DeclinedDeleteKeepsTheTextAndTheCursor) {
  setLines({std::string(1030, 'a'), "b", "c"});
  type("djn");
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(1, 0)));
  EXPECT_EQ(screen().row(24), "delete aborted");
  // A declined change still inserts, at the operator's start.
  type("llcwnxy<Esc>");
  // The refused cw would have covered the 1028 characters from index 2 on. They all stay, and "xy"
  // goes in before them.
  EXPECT_EQ(lines()[0], "aaxy" + std::string(1028, 'a'));
  EXPECT_EQ(lines().size(), 3u);
}

// A put of a full yank buffer records every key, so that it repeats whole.
TEST_F(OperatorsTest, PutOfAFullYankBufferRepeatsWhole) {
  setLines({std::string(1022, 'a')});
  type("y$");
  EXPECT_EQ(ed.yank.yankBuffer.size(), 1022u);
  type("P");
  EXPECT_EQ(ed.undo.redoBuffer, "i" + std::string(1022, 'a') + "\x1b");
  type(".");
  // Three copies: the original line, the one from P and the one from the repeat.
  EXPECT_EQ(lines(), std::vector<std::string>{std::string(3 * 1022, 'a')});
}

TEST_F(OperatorsTest, PutDoesNotChangeTheYankBuffer) {
  setLines({"ab", "cd"});
  // p puts a line below "cd" and moves to it, and P then puts another above that one.
  type("yyjpP");
  EXPECT_EQ(lines(), (std::vector<std::string>{"ab", "cd", "ab", "ab"}));
  EXPECT_EQ(ed.yank.yankBuffer, "ab");
  EXPECT_EQ(ed.yank.yankMode, YankMode::lines);
}

// The recorded count is the number of lines shifted, written out even when none was typed: "<<"
// leaves "1>>". With undoValid true, undo runs this string at changeStart.
TEST_F(OperatorsTest, ShiftsRecordTheOppositeShiftAsUndo) {
  setLines({"a", "b", "c"});
  type("2>>");
  EXPECT_EQ(ed.undo.undoBuffer, "2<<");
  EXPECT_TRUE(ed.undo.undoValid);
  EXPECT_TRUE(posEqual(ed.undo.changeStart, pos(1, 0)));
  type("j<<");
  EXPECT_EQ(ed.undo.undoBuffer, "1>>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"\ta", "b", "c"}));
  EXPECT_EQ(ed.undo.lastInsertCount, 0);
}

// A shift moves by one tab whatever the tab stop, and only a tab goes left.
TEST_F(OperatorsTest, LeftShiftTakesOnlyALeadingTab) {
  setLines({"  a", "\t\tb", ""});
  ed.params[param::tabstop] = 4;
  type("3<<");
  EXPECT_EQ(lines(), (std::vector<std::string>{"  a", "\tb", ""}));
  type("3>>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"\t  a", "\t\tb", "\t"}));
}

// A change across lines is refused before insertion starts, so the editor must be back in normal
// state with no operator waiting.
TEST_F(OperatorsTest, ChangeWithALineMotionChangesNothing) {
  setLines({"ab", "cd"});
  type("cj");
  EXPECT_EQ(lines(), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(ed.loop.state, EditorState::normal);
  EXPECT_EQ(ed.interpreter.pendingOperator, Operator::none);
  EXPECT_EQ(screen().row(24), "multi-line changes not yet supported");
}

TEST_F(OperatorsTest, ChangeRecordsItsKeysTheTextAndEscape) {
  setLines({"ab cd ef"});
  type("2cwxy<Esc>");
  EXPECT_EQ(lines(), std::vector<std::string>{"xy ef"});
  EXPECT_EQ(ed.undo.redoBuffer, "c2wxy\x1b");
  // Counts the inserted characters, here "x" and "y".
  EXPECT_EQ(ed.undo.lastInsertCount, 2);
}

// Operators followed by any key, from a fixed seed: the buffer stays sound
// after every key and nothing crashes.
TEST(OperatorKeys, OperatorsFollowedByAnyKeyKeepTheBufferConsistent) {
  // The generator's sequence is fixed by the C++ standard, but the distributions may turn it into
  // other keys under another standard library, so a failing run number holds for one library.
  std::mt19937 random(5150);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> pick(0, 9);
  const std::string operators = "dcy<>";
  const std::string commands = "xXrJ~sDCYpPu.jkwb$0G";
  for (int run = 0; run < 120; ++run) {
    std::vector<uint8_t> keys{static_cast<uint8_t>(2 | (run & 1))};
    for (int i = 0; i < 150; ++i) {
      const int p = pick(random);
      if (p < 2 && i % 3 == 0) keys.push_back(static_cast<uint8_t>('1' + pick(random) % 4));
      // Half of the rounds type an operator and three in ten a command. An arbitrary byte always
      // follows, so it often lands where a motion or an argument is expected. Now and then a count
      // from 1 to 4 comes first.
      if (p < 5) {
        keys.push_back(static_cast<uint8_t>(operators[byte(random) % operators.size()]));
      } else if (p < 8) {
        keys.push_back(static_cast<uint8_t>(commands[byte(random) % commands.size()]));
      }
      keys.push_back(static_cast<uint8_t>(byte(random)));
      // Leave an insertion the change or a put may have begun.
      if (p == 9) keys.push_back(27);
    }
    // runKeys returns an empty string when it has nothing to report; otherwise the text appears in
    // the failure.
    EXPECT_EQ(keystream::runKeys(keys.data(), keys.size()), "") << "run " << run;
  }
}

}  // namespace

namespace {

// A delete within a line of a megabyte is one move, not one per character.
// (The cursor can rest on a line taller than the window only when it is the
// last line.)
TEST_F(OperatorsTest, DeletingMostOfAVeryLongLine) {
  setLines({"a" + std::string(1 << 20, 'q') + "z"});
  // The 1048577 characters from index 1 on exceed the yank buffer, so the delete asks, and the
  // final "y" agrees.
  type("ld$y");
  EXPECT_EQ(lines(), std::vector<std::string>{"a"});
}

}  // namespace
