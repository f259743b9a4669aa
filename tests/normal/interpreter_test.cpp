/*
 * Types keys through the normal mode interpreter and checks the state they leave: the kind of the
 * motion, the pending operator with its count and start, the cursor and the number of bells.
 * Motions report their kind in two flags, motionLinewise and motionInclusive, which tell an
 * operator which text to take. An operator key just records itself and waits; the next key
 * completes or cancels it. The window is drawn before the keys are typed, since H, M and L go by
 * the lines it shows.
 */
#include "normal/interpreter.h"

#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

class InterpreterTest : public EditorFixture {
 protected:
  void SetUp() override {
    setLines({"  alpha beta.gamma (x)", "", "{", "last line here"});
    updateScreen(ed);
  }
  int bells() { return screen().bells(); }
};

// What an operator takes along: whole lines, the text with the character at its far end, or the
// text without it.
enum class Kind { line, inclusive, exclusive };

// Each motion reports its kind, whether or not it could move.
TEST_F(InterpreterTest, EveryMotionSetsItsKind) {
  struct Case {
    const char* keys;
    Kind kind;
  };
  const Case cases[] = {
      {"h", Kind::exclusive},
      {"<C-h>", Kind::exclusive},
      {"<Left>", Kind::exclusive},
      {"l", Kind::exclusive},
      {"<Space>", Kind::exclusive},
      {"<Right>", Kind::exclusive},
      {"j", Kind::line},
      {"<C-n>", Kind::line},
      {"<Down>", Kind::line},
      {"k", Kind::line},
      {"<C-p>", Kind::line},
      {"<Up>", Kind::line},
      {"+", Kind::line},
      {"<CR>", Kind::line},
      {"<LF>", Kind::line},
      {"-", Kind::line},
      {"_", Kind::line},
      {"G", Kind::line},
      {"H", Kind::line},
      {"M", Kind::line},
      {"L", Kind::line},
      {"0", Kind::inclusive},
      {"^", Kind::inclusive},
      {"$", Kind::inclusive},
      {"|", Kind::inclusive},
      {"w", Kind::exclusive},
      {"W", Kind::exclusive},
      {"b", Kind::exclusive},
      {"B", Kind::exclusive},
      {"e", Kind::inclusive},
      {"E", Kind::inclusive},
      {"fa", Kind::inclusive},
      {"F<Esc>", Kind::inclusive},
      {"ta", Kind::inclusive},
      {"Ta", Kind::inclusive},
      {";", Kind::inclusive},
      {",", Kind::inclusive},
      {"%", Kind::inclusive},
      {"[[", Kind::line},
      {"]]", Kind::line},
      {"n", Kind::exclusive},
      {"N", Kind::exclusive},
      {"'a", Kind::line},
      {"`a", Kind::inclusive},
  };
  for (const Case& c : cases) {
    // The opposite kind first, so that every flag must be set by the motion.
    ed.interpreter.motionLinewise = c.kind != Kind::line;
    ed.interpreter.motionInclusive = c.kind != Kind::inclusive;
    // The cursor stays where the previous case left it, which does no harm because the kind must
    // be set even when the motion fails.
    type(c.keys);
    EXPECT_EQ(ed.interpreter.motionLinewise, c.kind == Kind::line) << c.keys;
    // For a line motion the inclusive flag is left unchecked, as whole lines are taken.
    if (c.kind != Kind::line) {
      EXPECT_EQ(ed.interpreter.motionInclusive, c.kind == Kind::inclusive) << c.keys;
    }
  }
}

// Bells per failure: one per failed step for h and l, one for the rest.
TEST_F(InterpreterTest, FailedMotionsRingTheBell) {
  struct Case {
    const char* keys;
    int line;
    int index;
    int bells;
  };
  const Case cases[] = {
      {"3h", 1, 1, 2}, {"l", 1, 21, 1},    {"k", 1, 0, 1},     {"5j", 4, 0, 1},    {"2j", 3, 0, 0},
      {"+", 4, 0, 1},  {"-", 1, 0, 1},     {"3_", 4, 0, 0},    {"w", 4, 10, 1},    {"b", 1, 2, 1},
      {"fz", 1, 0, 1}, {";", 1, 0, 1},     {"%", 1, 0, 1},     {"%", 1, 19, 0},    {"[[", 1, 0, 1},
      {"[]", 3, 0, 2}, {"]]", 1, 0, 0},    {"'z", 1, 0, 1},    {"zx", 1, 0, 1},    {"mz", 1, 0, 0},
      {"m1", 1, 0, 1}, {"<x83>", 1, 0, 1}, {"<x01>", 1, 0, 1}, {"<x89>", 1, 0, 1},
  };
  for (const Case& c : cases) {
    // Restores the text and window for each case. "'z" comes before "mz" in the table, so the mark
    // is not set yet when it is tried.
    SetUp();
    // Forgets the search of the "fz" case, so that ";" really has nothing to repeat.
    ed.motions.lastCharSearch = CharSearch{};
    ed.buffer.cursor = pos(c.line, c.index);
    const int before = bells();
    type(c.keys);
    EXPECT_EQ(bells() - before, c.bells) << c.keys;
  }
}

TEST_F(InterpreterTest, AKeyWithoutACommandCancelsTheOperator) {
  type("d<x83>");
  EXPECT_EQ(ed.interpreter.pendingOperator, Operator::none);
  EXPECT_EQ(lines()[0], "  alpha beta.gamma (x)");
}

// The count typed before the operator moves to operatorCount, and the cursor at that moment
// becomes operatorStart.
TEST_F(InterpreterTest, AnOperatorWaitsForTheNextKey) {
  type("3d");
  EXPECT_EQ(ed.interpreter.pendingOperator, Operator::deleteOp);
  EXPECT_EQ(ed.interpreter.operatorCount, 3);
  EXPECT_TRUE(posEqual(ed.interpreter.operatorStart, pos(1, 0)));
  type("<Esc>");
  EXPECT_EQ(ed.interpreter.pendingOperator, Operator::none);
}

// After "$" the vertical moves aim at the end of each line, not at a fixed column: index 6 in the
// longer line, then 1 in "ab".
TEST_F(InterpreterTest, DollarThenVerticalMovesKeepTheLineEnd) {
  setLines({"abc", "abcdefg", "ab"});
  type("$j");
  EXPECT_EQ(ed.buffer.cursor.index, 6);
  type("j");
  EXPECT_EQ(ed.buffer.cursor.index, 1);
}

// The tab fills columns 1 to 8, so column 9 is the "a" at index 1. The next line has no tab, so
// the same column is index 8. Without a count "|" goes to column 1.
TEST_F(InterpreterTest, BarGoesToADisplayColumnAndKeepsIt) {
  setLines({"\tabc", "0123456789"});
  type("9|");
  EXPECT_EQ(ed.buffer.cursor.index, 1);
  type("j");
  EXPECT_EQ(ed.buffer.cursor.index, 8);
  type("|");
  EXPECT_EQ(ed.buffer.cursor.index, 0);
}

// Ctrl-D and Ctrl-U share one stored value. The 30 is cut to 24, one less than the 25 screen rows.
TEST_F(InterpreterTest, CtrlDWithACountSetsScroll) {
  std::vector<std::string> text;
  for (int i = 1; i <= 100; ++i) text.push_back(std::to_string(i));
  setLines(text);
  updateScreen(ed);
  type("30<C-d>");
  EXPECT_EQ(ed.params[param::scroll], 24);
  type("5<C-u>");
  EXPECT_EQ(ed.params[param::scroll], 5);
}

TEST_F(InterpreterTest, AMarkPastItsLineEndGoesToTheLastCharacter) {
  setLines({"abcdef", "x"});
  ed.buffer.cursor = pos(1, 5);
  type("mq");
  // Cuts the line to "ab" behind the editor's back, so the mark still says index 5 and has to be
  // moved back to 1 when it is used. For an emptied line the index becomes 0.
  line(1)->text[2] = '\0';
  type("j`q");
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(1, 1)));
  ed.buffer.cursor = pos(2, 0);
  line(1)->text[0] = '\0';
  type("`q");
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(1, 0)));
}

}  // namespace
