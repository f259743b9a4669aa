/*
 * Checks what changes leave behind for undo and repeat, and what "u" and "." do with it. A change
 * records a string of keys, the place to run it and undoValid, which says whether the string still
 * describes the last change. Undo goes to that place and runs the string; inserted line breaks are
 * instead joined again by count. Where the record no longer fits, undo must leave the text alone
 * and say so.
 */
#include "normal/undo.h"

#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

class UndoTest : public EditorFixture {};

TEST(BuildCommandString, StopsAtTheFirstZero) {
  EXPECT_EQ(buildCommandString('X'), "X");
  EXPECT_EQ(buildCommandString('r', 'q'), "rq");
  EXPECT_EQ(buildCommandString('i', '\n', 27), "i\n\x1b");
  // The zero ends the string even when another character follows, so "z" is dropped.
  EXPECT_EQ(buildCommandString('r', 0, 'z'), "r");
  EXPECT_EQ(buildCommandString('r', 0xE9), "r\xE9");
}

TEST_F(UndoTest, ResetForgetsTheUndoInformation) {
  setLines({"abc"});
  type("rx");
  ed.undo.lastInsertCount = 4;
  resetUndo(ed);
  EXPECT_EQ(ed.undo.undoBuffer, "");
  EXPECT_EQ(ed.undo.lastInsertCount, 0);
  // A null line means that no place is recorded.
  EXPECT_EQ(ed.undo.changeStart.line, nullptr);
}

// What each change leaves for undo: the string, where it runs, and whether
// it still describes the last change.
TEST_F(UndoTest, ChangesRecordTheirUndoInformation) {
  struct Case {
    const char* keys;
    const char* undo;
    const char* redo;
    int changeStartIndex;
    bool valid;
  };
  const Case cases[] = {
      {"llrz", "rc", "rz", 2, true},    {"l~", "rb", "rB", 1, true},
      {"llX", "ib\x1b", "X", 1, false}, {"J", "i\n\x1b", "J", 5, false},
      {">>", "1<<", ">>", 0, true},     {"2<<", "2>>", "<2<", 0, true},
  };
  for (const Case& c : cases) {
    setLines({"abcd", "ef"});
    // Starts from an empty record, which also drops a place pointing into the text just replaced.
    ed.undo = UndoState{};
    type(c.keys);
    EXPECT_EQ(ed.undo.undoBuffer, c.undo) << c.keys;
    EXPECT_EQ(ed.undo.redoBuffer, c.redo) << c.keys;
    ASSERT_NE(ed.undo.changeStart.line, nullptr) << c.keys;
    EXPECT_EQ(ed.undo.changeStart.index, c.changeStartIndex) << c.keys;
    EXPECT_EQ(ed.undo.undoValid, c.valid) << c.keys;
  }
}

// Undo runs "rb" as an ordinary replace, and that replace records its own opposite, "rx". A second
// "u" would therefore bring the "x" back.
TEST_F(UndoTest, UndoOfAReplaceRecordsTheReplaceItRuns) {
  setLines({"abc"});
  type("lrxu");
  EXPECT_EQ(lines(), std::vector<std::string>{"abc"});
  EXPECT_EQ(ed.undo.undoBuffer, "rx");
  EXPECT_EQ(ed.undo.redoBuffer, "rb");
  EXPECT_TRUE(ed.undo.undoValid);
}

TEST_F(UndoTest, UndoOfAShiftRunsTheOppositeShiftAtItsStart) {
  setLines({"a", "b", "c"});
  type("j2>>Gu");
  EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ed.undo.redoBuffer, "<2<");
  EXPECT_EQ(ed.undo.undoBuffer, "2>>");
}

// The delete clears undoValid but need not replace the string of the earlier "rx". Running that
// old string would change the wrong text, so undo declines, with a message and no bell.
TEST_F(UndoTest, SorryWhenTheLastChangeWentThroughThePrimitives) {
  setLines({"abc"});
  type("rxlx");
  EXPECT_FALSE(ed.undo.undoValid);
  type("u");
  EXPECT_EQ(lines(), std::vector<std::string>{"xc"});
  EXPECT_EQ(screen().row(24), "Sorry, can't undo last edit");
  EXPECT_EQ(screen().bells(), 0);
  EXPECT_FALSE(inputPending(ed));
}

// The two breaks turn "Xbcd" into "Xb", "" and "cd", and lastInsertCount says 2. Undo joins twice:
// the empty line adds nothing, and the second join puts a space before "cd". The count is then
// negative and the record no longer valid.
TEST_F(UndoTest, LineBreaksAloneAreJoinedAgain) {
  setLines({"abcd"});
  type("rXlli<CR><CR><Esc>");
  EXPECT_EQ(ed.undo.lastInsertCount, 2);
  EXPECT_TRUE(ed.undo.undoValid);
  type("u");
  EXPECT_EQ(lines(), std::vector<std::string>{"Xb cd"});
  EXPECT_EQ(ed.undo.undoBuffer, "i\n\n\x1b");
  EXPECT_EQ(ed.undo.redoBuffer, "i\n\n\x1b");
  EXPECT_LT(ed.undo.lastInsertCount, 0);
  EXPECT_FALSE(ed.undo.undoValid);
}

// Editing another file leaves the recorded place on a line that is gone.
TEST_F(UndoTest, UndoFromAPlaceOutsideTheBufferSaysSorry) {
  setLines({"abc"});
  type("rx");
  // This line is allocated but never linked into the buffer, so the test has to free it itself.
  // The "rx" before it leaves undoValid true, which means the refusal must come from looking up
  // the place.
  Line* elsewhere = newLine(ed, 8);
  ed.undo.changeStart.line = elsewhere;
  type("u");
  EXPECT_EQ(lines(), std::vector<std::string>{"xbc"});
  EXPECT_EQ(screen().row(24), "Sorry, can't undo last edit");
  EXPECT_FALSE(inputPending(ed));
  freeLine(ed, elsewhere);
}

// With nothing recorded "." does nothing. "2x" then records "d2.", and "3." deletes two more
// characters, not three or six.
TEST_F(UndoTest, RepeatQueuesTheRepeatStringAndIgnoresTheCount) {
  setLines({"abcdef"});
  type(".");
  EXPECT_EQ(lines(), std::vector<std::string>{"abcdef"});
  type("2x3.");
  EXPECT_EQ(lines(), std::vector<std::string>{"ef"});
  EXPECT_EQ(ed.undo.redoBuffer, "d2.");
}

}  // namespace
