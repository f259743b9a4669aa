/*
 * Drives the word, character, bracket and section motions over small texts and checks where they
 * land. The tests load a text with setLines, start from a position that is passed in or set as the
 * cursor, and compare the outcome with a written-out place, lines counted from 1 and indexes from
 * 0. Word motions and findMatchingBracket return a place, while searchChar, repeatCharSearch and
 * findSection move the cursor and return whether they succeeded. What one call leaves for the next
 * is kept in ed.motions: the kind of word and the last character search.
 */
#include "search/motions.h"

#include "support/editor_fixture.h"

namespace {

class MotionsTest : public EditorFixture {
 protected:
  void at(int lineNumber, int index) { ed.buffer.cursor = pos(lineNumber, index); }
  LinePos cursor() const { return ed.buffer.cursor; }
  // "line.index" of a position, "none" for none, for readable failures.
  std::string place(const std::optional<LinePos>& p) const {
    if (!p) return "none";
    int n = 1;
    // The line number is found by walking from the start of the buffer until p's own line is met,
    // so p must belong to the text that is loaded now.
    for (Line* l = ed.buffer.fileStart.line; l != p->line; l = l->next) ++n;
    return std::to_string(n) + "." + std::to_string(p->index);
  }
};

using WordMotion = std::optional<LinePos> (*)(Editor&, const LinePos&, bool);

struct WordCase {
  const char* name;
  std::vector<std::string> text;
  WordMotion motion;
  bool big;
  int line;
  int index;
  const char* expected;
};

// In "foo.bar baz" the small words start at 0, 3, 4 and 8, the big ones at 0 and 8. Going back, a
// word that starts at the very first byte of the text gives "none", as from index 3, while the
// same word after a blank is found at "1.1".
TEST_F(MotionsTest, WordMotionsOnTheirEdges) {
  const std::vector<std::string> dotted{"foo.bar baz"};
  const std::vector<std::string> gap{"ab", "", "cd"};
  const WordCase cases[] = {
      {"w stops on punctuation", dotted, nextWordStart, false, 1, 0, "1.3"},
      {"w from punctuation", dotted, nextWordStart, false, 1, 3, "1.4"},
      {"W treats foo.bar as one", dotted, nextWordStart, true, 1, 0, "1.8"},
      {"w from the last word", dotted, nextWordStart, false, 1, 9, "none"},
      {"w stops on an empty line", gap, nextWordStart, false, 1, 1, "2.0"},
      {"w from an empty line", gap, nextWordStart, false, 2, 0, "3.0"},
      {"e passes over empty lines", gap, wordEnd, false, 1, 1, "3.1"},
      {"e inside a word", dotted, wordEnd, false, 1, 0, "1.2"},
      {"E over punctuation", dotted, wordEnd, true, 1, 0, "1.6"},
      {"e with only blanks after", {"ab  "}, wordEnd, false, 1, 1, "none"},
      {"b in the first word", dotted, prevWordStart, false, 1, 2, "none"},
      {"b from the second word", dotted, prevWordStart, false, 1, 3, "none"},
      {"b from the third word", dotted, prevWordStart, false, 1, 4, "1.3"},
      {"b reaches a first word after a blank", {" foo bar"}, prevWordStart, false, 1, 5, "1.1"},
      {"b stops on an empty line", gap, prevWordStart, false, 3, 0, "2.0"},
      {"B over punctuation", {"x foo.bar"}, prevWordStart, true, 1, 8, "1.2"},
      {"w from a.b stops on b", {"a.b d"}, nextWordStart, false, 1, 1, "1.2"},
      {"W from a.b stops on d", {"a.b d"}, nextWordStart, true, 1, 1, "1.4"},
      {"w crosses the line end", {"ab", "cd"}, nextWordStart, false, 1, 0, "2.0"},
      {"w on bytes above 0x7f", {"a\xc3\xa9z"}, nextWordStart, false, 1, 0, "1.1"},
  };
  for (const WordCase& c : cases) {
    setLines(c.text);
    EXPECT_EQ(place(c.motion(ed, pos(c.line, c.index), c.big)), c.expected) << c.name;
    // The motion leaves its kind of word in ed.motions.bigWords, where charClass reads it.
    EXPECT_EQ(ed.motions.bigWords, c.big) << c.name;
  }
}

// The first call leaves bigWords true. If the second did not set it again, ".b" would still count
// as part of one big word and the result would be "1.4", the d.
TEST_F(MotionsTest, AWordMotionClassifiesByItsOwnKind) {
  setLines({"a.b d"});
  ASSERT_TRUE(nextWordStart(ed, pos(1, 1), true));
  EXPECT_EQ(place(nextWordStart(ed, pos(1, 1), false)), "1.2");
}

// Class 0 is blank, 1 a word character and 2 the rest; big words fold 2 into 1. NUL counts as
// blank, and a byte above 0x7f is passed as a positive int and falls in class 2.
TEST_F(MotionsTest, CharClasses) {
  struct Case {
    int ch;
    int small;
    int big;
  };
  const Case cases[] = {{' ', 0, 0}, {'\t', 0, 0}, {0, 0, 0},   {'a', 1, 1},    {'Z', 1, 1},
                        {'7', 1, 1}, {'_', 1, 1},  {'.', 2, 1}, {'\x01', 2, 1}, {0xe9, 2, 1}};
  for (const Case& c : cases) {
    ed.motions.bigWords = false;
    EXPECT_EQ(charClass(ed, c.ch), c.small) << c.ch;
    ed.motions.bigWords = true;
    EXPECT_EQ(charClass(ed, c.ch), c.big) << c.ch;
  }
}

// The second line is all z, so a search for z that ran past its line would succeed there. Till
// stops one short of the character: the c at 2 gives 1, and going backward the a at 3 gives 4.
// From index 1 of "abx" the x is already next to the cursor, so till x fails. In the failing rows
// `to` equals `from`, because a failed search must leave the cursor alone.
TEST_F(MotionsTest, CharSearchStaysOnItsLine) {
  struct Case {
    const char* text;
    int from;
    int ch;
    Direction direction;
    bool till;
    bool found;
    int to;
  };
  const Case cases[] = {
      {"abcabc", 0, 'c', Direction::forward, false, true, 2},
      {"abcabc", 0, 'c', Direction::forward, true, true, 1},
      {"abcabc", 5, 'a', Direction::backward, false, true, 3},
      {"abcabc", 5, 'a', Direction::backward, true, true, 4},
      {"abx", 0, 'x', Direction::forward, true, true, 1},
      {"abx", 1, 'x', Direction::forward, true, false, 1},
      {"abc", 0, 'z', Direction::forward, false, false, 0},
      {"abc", 0, 'a', Direction::backward, false, false, 0},
  };
  for (const Case& c : cases) {
    setLines({c.text, "zzzz"});
    at(1, c.from);
    EXPECT_EQ(searchChar(ed, c.ch, c.direction, c.till), c.found) << c.text << " " << c.from;
    EXPECT_TRUE(posEqual(cursor(), pos(1, c.to))) << c.text << " " << c.from;
  }
}

// A repeat with nothing remembered fails. The search for z finds nothing but is remembered all the
// same, so the repeat after it looks for z again and fails too.
TEST_F(MotionsTest, AFailedSearchIsStillRepeated) {
  setLines({"abcdb"});
  EXPECT_FALSE(repeatCharSearch(ed, false));
  EXPECT_FALSE(searchChar(ed, 'z', Direction::forward, false));
  EXPECT_EQ(ed.motions.lastCharSearch.character, 'z');
  EXPECT_FALSE(repeatCharSearch(ed, false));
  ASSERT_TRUE(searchChar(ed, 'b', Direction::forward, false));
  EXPECT_EQ(cursor().index, 1);
  EXPECT_TRUE(repeatCharSearch(ed, false));
  EXPECT_EQ(cursor().index, 4);
}

// The x's stand at 0, 2, 4 and 6. The reversed repeat goes from 4 to 6 without storing its
// direction. Had it stored forward, the next plain repeat would find no x after 6; instead two of
// them go back to 4 and then 2.
TEST_F(MotionsTest, ReverseRepeatKeepsTheRememberedDirection) {
  setLines({"xaxaxax"});
  at(1, 5);
  ASSERT_TRUE(searchChar(ed, 'x', Direction::backward, false));
  EXPECT_EQ(cursor().index, 4);
  ASSERT_TRUE(repeatCharSearch(ed, true));
  EXPECT_EQ(cursor().index, 6);
  EXPECT_EQ(ed.motions.lastCharSearch.direction, Direction::backward);
  ASSERT_TRUE(repeatCharSearch(ed, false));
  ASSERT_TRUE(repeatCharSearch(ed, false));
  EXPECT_EQ(cursor().index, 2);
}

TEST_F(MotionsTest, RepeatedTillMovesOnToTheNextOccurrence) {
  setLines({"a.b.c."});
  ASSERT_TRUE(searchChar(ed, '.', Direction::forward, true));
  // The dot at 1 is right next to the starting cursor and is passed over, so the search stops
  // before the dot at 3. The repeat does the same from 2 and stops before the dot at 5; otherwise
  // it would stay where it is.
  EXPECT_EQ(cursor().index, 2);
  ASSERT_TRUE(repeatCharSearch(ed, false));
  EXPECT_EQ(cursor().index, 4);
}

// In "([)]" the parenthesis at 0 pairs with the one at 2, whatever square brackets lie between.
// Nested pairs of the same kind are counted: "((x)" opens twice and closes once, so the outer one
// has no match. A cursor on an ordinary character gives "none" even with a bracket further along
// the line.
TEST_F(MotionsTest, MatchingBracketCountsOnlyItsOwnKind) {
  struct Case {
    std::vector<std::string> text;
    int line;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {{"([)]"}, 1, 0, "1.2"},    {{"([)]"}, 1, 1, "1.3"},       {{"([)]"}, 1, 3, "1.1"},
      {{"a(b)"}, 1, 0, "none"},   {{"((x)"}, 1, 0, "none"},      {{"{", "  {}", "}"}, 1, 0, "3.0"},
      {{"[", "x]"}, 2, 1, "1.0"}, {{"(", "", ")"}, 1, 0, "3.0"},
  };
  for (const Case& c : cases) {
    setLines(c.text);
    at(c.line, c.index);
    EXPECT_EQ(place(findMatchingBracket(ed)), c.expected) << c.text[0] << " " << c.index;
  }
}

TEST_F(MotionsTest, SectionsStartAtAnOpeningBraceInColumnZero) {
  setLines({"a", "{", " {", "b", "{", "c"});
  at(1, 0);
  ASSERT_TRUE(findSection(ed, Direction::forward));
  EXPECT_TRUE(posEqual(cursor(), pos(2, 0)));
  // A successful jump stores the place it left in the ` mark.
  EXPECT_TRUE(posEqual(*getMark(ed, '`'), pos(1, 0)));
  ASSERT_TRUE(findSection(ed, Direction::forward));
  EXPECT_TRUE(posEqual(cursor(), pos(5, 0)));
  EXPECT_FALSE(findSection(ed, Direction::forward));
  EXPECT_TRUE(posEqual(cursor(), pos(5, 0)));
  ASSERT_TRUE(findSection(ed, Direction::backward));
  EXPECT_TRUE(posEqual(cursor(), pos(2, 0)));
  at(1, 0);
  EXPECT_FALSE(findSection(ed, Direction::backward));
}

}  // namespace
