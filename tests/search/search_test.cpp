/*
 * Runs the search functions on small buffers and checks where they land, what they leave in the
 * editor's search state and what the bottom row says. searchPattern reports a position and leaves
 * the cursor alone, while doSearch, repeatSearch and searchAgain move the cursor and share the
 * remembered pattern and direction in ed.search. That state outlives a call, so the order of calls
 * within a test matters. Lines count from 1 here and indexes from 0.
 */
#include "search/search.h"

#include "support/editor_fixture.h"

namespace {

class SearchTest : public EditorFixture {
 protected:
  // Rows count from 0, so the bottom row of a 25-row screen is row 24.
  std::string message() { return screen().row(ed.term.rows - 1); }
  void placeCursor(int lineNumber, int index) { ed.buffer.cursor = pos(lineNumber, index); }
  // Line number (1 for the first) and index of the cursor.
  std::pair<int, int> cursorAt() const {
    return {countLines(ed.buffer.fileStart, ed.buffer.cursor), ed.buffer.cursor.index};
  }
};

// The cases share one editor, so the false expected right after `\<foo` also shows that a rewrite
// clears the flag set by the one before. A backslash with nothing after it is copied as it is;
// doSearch reports such a pattern as invalid later.
TEST_F(SearchTest, WordEscapesAreRewrittenAndTheRestCopied) {
  struct Case {
    const char* pattern;
    const char* rewritten;  // nullptr: a word escape, judged by what it finds
    bool beginWord;
  } cases[] = {
      {"a\\/b", "a/b", false},    {"\\<foo", nullptr, true},
      {"foo\\>", nullptr, false}, {"a\\.b\\\\c", "a\\.b\\\\c", false},
      {"ab\\", "ab\\", false},    {"/", "/", false},
  };
  for (const Case& c : cases) {
    const std::string rewritten = rewriteWordEscapes(ed, c.pattern);
    if (c.rewritten) {
      EXPECT_EQ(rewritten, c.rewritten) << c.pattern;
    }
    EXPECT_EQ(ed.search.beginWordFlag, c.beginWord) << c.pattern;
  }
}

// A word is letters, digits and '_'; the bytes just outside those ranges
// end it.
TEST_F(SearchTest, WordEscapesTellWordBytesFromTheirNeighbours) {
  const std::string word = "09AZaz_";
  // In ASCII '/' and ':' enclose the digits, '@' and '[' the capitals, '`' and '{' the small
  // letters, and '^' and '`' enclose '_'. A range check that is off by one at either end fails
  // here.
  const std::string neighbours = "/:@[`{^";
  for (const std::string pattern : {"\\<foo", "foo\\>"}) {
    const bool begin = pattern[1] == '<';
    for (char c : word + neighbours) {
      const std::string text = begin ? std::string(1, c) + "foo" : "foo" + std::string(1, c);
      setLines({"x", text});
      placeCursor(1, 0);
      ed.params[param::wrapscan] = 0;
      std::optional<LinePos> found = searchPattern(ed, Direction::forward, pattern);
      const bool wordByte = word.find(c) != std::string::npos;
      ASSERT_EQ(found.has_value(), !wordByte) << pattern << " in " << text;
      if (found) {
        EXPECT_EQ(found->line, line(2)) << pattern << " in " << text;
        // The index is that of the word and not of the byte before it: "/foo" gives 1, "foo/"
        // gives 0.
        EXPECT_EQ(found->index, begin ? 1 : 0) << pattern << " in " << text;
      }
    }
  }
}

TEST_F(SearchTest, RewrittenPatternIsNeverCut) {
  // Five escapes grow the pattern past 80 bytes.
  const std::string pattern = "\\<a\\>\\<b\\>\\<c";
  EXPECT_GT(rewriteWordEscapes(ed, pattern).size(), 80u);
  // Cut after its b, it would stop on the second line.
  setLines({"x", "a,,b,,d", "x a,,b,,c"});
  doSearch(ed, Direction::forward, pattern);
  // The a on the third line stands after "x ", at index 2.
  EXPECT_EQ(cursorAt(), std::make_pair(3, 2));
}

// One row of the table below: the buffer, the cursor and the search, then the expected place.
// Lines count from 1, so 0 is free to mean that nothing is found.
struct SearchCase {
  const char* name;
  std::vector<std::string> lines;
  int line, index;  // the cursor
  Direction direction;
  const char* pattern;
  bool wrapscan;
  int foundLine, foundIndex;  // 0 for none
};

TEST_F(SearchTest, SearchesFindTheNearestMatchInTheirDirection) {
  const auto fwd = Direction::forward;
  const auto back = Direction::backward;
  const std::vector<std::string> threeX = {"a", "x x x", "b"};
  // A search starts beside the cursor, not on it: in "ab ab" from index 0 the forward match is at
  // 3, and in "x x x" from index 4 the backward one is at 2. Wrapping comes back to the starting
  // line last, so from the first x backward the result is index 4 of the same line. An anchored
  // pattern matches at index 0 alone, even when the search starts in mid-line. An empty match may
  // lie past the last byte, as `x*` does at index 4 of "axxb".
  const SearchCase cases[] = {
      {"forward skips the cursor", {"ab ab", "ab"}, 1, 0, fwd, "ab", true, 1, 3},
      {"forward next line", {"ab", "cab"}, 1, 0, fwd, "ab", true, 2, 1},
      {"forward wraps to the cursor", {"x", "ab", "y"}, 2, 0, fwd, "ab", true, 2, 0},
      {"forward wraps to earlier line", {"ab", "x"}, 2, 0, fwd, "ab", true, 1, 0},
      {"forward no wrapscan", {"ab", "x"}, 2, 0, fwd, "ab", false, 0, 0},
      {"forward from empty line", {"", "ab"}, 1, 0, fwd, "ab", true, 2, 0},
      {"forward at line end", {"abc", "c"}, 1, 2, fwd, "c", true, 2, 0},
      {"anchored skips cursor line", {"ab ab", "x", "abc"}, 1, 1, fwd, "^ab", true, 3, 0},
      {"anchored wraps to own line", {"ab ab", "x"}, 1, 1, fwd, "^ab", true, 1, 0},
      {"anchored not at cursor+1", {"xab", "ab"}, 1, 0, fwd, "^ab", false, 2, 0},
      {"backward from third x", threeX, 2, 4, back, "x", true, 2, 2},
      {"backward from first x", {"x y x", "x x x"}, 2, 0, back, "x", true, 1, 4},
      {"backward first x wraps", threeX, 2, 0, back, "x", true, 2, 4},
      {"backward first x no wrap", threeX, 2, 0, back, "x", false, 0, 0},
      {"backward at buffer start", {"ab", "x"}, 1, 0, back, "ab", false, 1, 0},
      {"backward wraps to last match", {"x", "ab ab", "y"}, 1, 0, back, "ab", true, 2, 3},
      {"backward anchored", {"ab ab", "ab ab"}, 2, 3, back, "^ab", true, 2, 0},
      {"backward anchored at col 0", {"ab", "ab"}, 2, 0, back, "^ab", true, 1, 0},
      {"backward limit on own line", {"ab x ab"}, 1, 3, back, "ab", false, 1, 0},
      {"backward empty matches end", {"axxb", "c"}, 2, 0, back, "x*", true, 1, 4},
      {"backward lone dollar", {"ab", "cd"}, 2, 1, back, "$", true, 1, 2},
      {"begin word after blank", {"x", "a foo"}, 1, 0, fwd, "\\<foo", true, 2, 2},
      {"begin word at line start", {"x", "foo"}, 1, 0, fwd, "\\<foo", true, 2, 0},
      {"begin word after punctuation", {"x", "(foo"}, 1, 0, fwd, "\\<foo", true, 2, 1},
      {"begin word blank at col 0", {"x", " foo"}, 1, 0, fwd, "\\<foo", true, 2, 1},
      {"begin word not inside word", {"x", "afoo foo"}, 1, 0, fwd, "\\<foo", true, 2, 5},
      {"begin word backward", {"foo foo", "x"}, 1, 6, back, "\\<foo", true, 1, 4},
      {"end word", {"x", "food foo."}, 1, 0, fwd, "foo\\>", true, 2, 5},
      {"escaped slash", {"x", "a/b"}, 1, 0, fwd, "a\\/b", true, 2, 0},
  };
  for (const SearchCase& c : cases) {
    setLines(c.lines);
    placeCursor(c.line, c.index);
    ed.params[param::wrapscan] = c.wrapscan ? 1 : 0;
    std::optional<LinePos> found = searchPattern(ed, c.direction, c.pattern);
    if (c.foundLine == 0) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    // Stops the test here, since the lines below read through the optional.
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->line, line(c.foundLine)) << c.name;
    EXPECT_EQ(found->index, c.foundIndex) << c.name;
    // searchPattern only reports; moving the cursor is left to its callers.
    EXPECT_EQ(cursorAt(), std::make_pair(c.line, c.index)) << c.name << ": cursor moved";
  }
}

// The previous context is the place the search left, (1, 1), and not the match it reached.
TEST_F(SearchTest, FoundMatchMovesTheCursorAndRecordsThePreviousContext) {
  setLines({"ab", "x", "ab"});
  placeCursor(1, 1);
  doSearch(ed, Direction::forward, "ab");
  EXPECT_EQ(cursorAt(), std::make_pair(3, 0));
  ASSERT_TRUE(ed.marks.previousContextValid);
  EXPECT_EQ(ed.marks.previousContext.line, line(1));
  EXPECT_EQ(ed.marks.previousContext.index, 1);
}

TEST_F(SearchTest, OnlyMatchAtTheCursorIsFoundByTheWrapAndStillRecordsTheContext) {
  setLines({"x", "ab", "y"});
  placeCursor(2, 0);
  // Cleared first, so that finding it set afterwards proves this search recorded the context
  // although the cursor ends where it began.
  ed.marks.previousContextValid = false;
  doSearch(ed, Direction::forward, "ab");
  EXPECT_EQ(cursorAt(), std::make_pair(2, 0));
  EXPECT_TRUE(ed.marks.previousContextValid);
  EXPECT_EQ(ed.marks.previousContext.line, line(2));
}

// The pattern is remembered even when it is invalid or not found, so a later repeat uses the
// failed one. Failure is told by the message, without a bell.
TEST_F(SearchTest, FailuresLeaveTheCursorAndTellWhy) {
  struct Case {
    const char* pattern;
    const char* message;
  } cases[] = {{"zz", "Pattern not found"}, {"ab\\", "Invalid search string"}};
  for (const Case& c : cases) {
    setLines({"ab", "ab"});
    placeCursor(1, 1);
    takeOutput();
    doSearch(ed, Direction::forward, c.pattern);
    EXPECT_EQ(message(), c.message) << c.pattern;
    EXPECT_EQ(cursorAt(), std::make_pair(1, 1)) << c.pattern;
    EXPECT_EQ(ed.search.lastPattern, c.pattern);
    EXPECT_EQ(screen().bells(), 0) << c.pattern;
  }
}

TEST_F(SearchTest, RepeatKeepsTheRememberedDirection) {
  setLines({"ab", "ab", "ab", "ab"});
  placeCursor(2, 0);
  doSearch(ed, Direction::forward, "ab");
  EXPECT_EQ(cursorAt().first, 3);
  repeatSearch(ed, true);
  EXPECT_EQ(cursorAt().first, 2);
  EXPECT_EQ(ed.search.lastSearchDirection, Direction::forward);
  repeatSearch(ed, false);
  EXPECT_EQ(cursorAt().first, 3);

  doSearch(ed, Direction::backward, "ab");
  EXPECT_EQ(cursorAt().first, 2);
  repeatSearch(ed, false);
  EXPECT_EQ(cursorAt().first, 1);
  repeatSearch(ed, true);
  EXPECT_EQ(cursorAt().first, 2);
}

TEST_F(SearchTest, SearchAgainTakesItsDirectionAsTheNewOne) {
  setLines({"ab", "ab", "ab"});
  placeCursor(2, 0);
  doSearch(ed, Direction::forward, "ab");
  searchAgain(ed, Direction::backward);
  EXPECT_EQ(cursorAt().first, 2);
  EXPECT_EQ(ed.search.lastSearchDirection, Direction::backward);
  repeatSearch(ed, false);
  EXPECT_EQ(cursorAt().first, 1);
}

TEST_F(SearchTest, NothingToRepeatOnlyRingsTheBell) {
  setLines({"ab", "ab"});
  takeOutput();
  repeatSearch(ed, false);
  repeatSearch(ed, true);
  searchAgain(ed, Direction::forward);
  // One bell for each of the three calls.
  EXPECT_EQ(screen().bells(), 3);
  EXPECT_EQ(cursorAt(), std::make_pair(1, 0));
  EXPECT_EQ(ed.search.lastPattern, "");
}

}  // namespace

namespace {

// Once the engine gives up (its work budget), the search fails at once
// instead of trying every remaining line with the same budget.
TEST_F(SearchTest, AnEngineFailureEndsTheWholeSearch) {
  std::vector<std::string> text(1, "start");
  // No line holds a b, so nothing can match, yet nearly each a is a new place from which `.*` can
  // run over the rest of the 30000 bytes.
  for (int i = 0; i < 40; ++i) text.push_back(std::string(30000, 'a'));
  setLines(text);
  doSearch(ed, Direction::forward, "a.*b[cd]");
  EXPECT_EQ(cursorAt(), std::make_pair(1, 0));
  // The user sees the same message as for a pattern that is simply absent.
  EXPECT_EQ(message(), "Pattern not found");
}

}  // namespace
