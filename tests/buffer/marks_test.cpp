/*
 * Sets marks and the previous context at cursors placed by hand, then reads them back through
 * getMark after moves, line drops and clearing.
 */
#include "buffer/marks.h"

#include "support/editor_fixture.h"

namespace {

class MarksTest : public EditorFixture {};

TEST_F(MarksTest, LettersOnlyAndTenSlots) {
  setLines({"abc", "def"});
  for (int ch : std::vector<int>{'1', '.', '\'', 1, 0x80}) EXPECT_FALSE(setMark(ed, ch)) << ch;
  // These ten letters fill the slots, so k is refused, while a and J already have a slot and can
  // still be moved.
  const std::string letters = "abcdefghiJ";
  for (char c : letters) EXPECT_TRUE(setMark(ed, c));
  EXPECT_FALSE(setMark(ed, 'k'));
  EXPECT_TRUE(setMark(ed, 'a'));  // an existing letter moves
  ed.buffer.cursor = pos(2, 1);
  EXPECT_TRUE(setMark(ed, 'J'));
  EXPECT_EQ(getMark(ed, 'J')->line, line(2));
  EXPECT_FALSE(getMark(ed, 'j').has_value());  // cases differ
}

TEST_F(MarksTest, DeletedLinesForgetTheirMarks) {
  setLines({"abc", "def"});
  ed.buffer.cursor = pos(2, 2);
  setMark(ed, 'a');
  setPreviousContext(ed);
  ed.buffer.cursor = pos(1, 0);
  setMark(ed, 'b');
  dropMarksOnLine(ed, line(2));
  EXPECT_FALSE(getMark(ed, 'a').has_value());
  EXPECT_FALSE(getMark(ed, '`').has_value());
  EXPECT_TRUE(getMark(ed, 'b').has_value());
  // With b still set, these nine letters make ten, so they all fit only if the slot of a was given
  // back.
  for (char c : std::string("cdefghijk")) EXPECT_TRUE(setMark(ed, c));  // the slot is free again
}

TEST_F(MarksTest, PreviousContext) {
  setLines({"abc"});
  EXPECT_FALSE(getMark(ed, '\'').has_value());
  ed.buffer.cursor = pos(1, 2);
  setPreviousContext(ed);
  EXPECT_EQ(getMark(ed, '\'')->index, 2);
  EXPECT_EQ(getMark(ed, '`')->index, 2);
  clearMarks(ed);
  EXPECT_FALSE(getMark(ed, '`').has_value());
}

}  // namespace
