/*
 * Runs the help pages with prepared keys and compares the screen left behind with the expected
 * text. A space turns to the next page, another key quits, and the sixth page ends on the key that
 * follows it. The number of leading spaces in a test's keys therefore picks the page: none stays
 * on the first, four reach the fifth. Rows and columns count from 0, and expected rows carry no
 * trailing blanks.
 */
#include "command/help.h"

#include "support/editor_fixture.h"

namespace {

// Text starting at a column.
std::string at(int column, const std::string& text) {
  return std::string(column, ' ') + text;
}

// Both columns count from the left edge, so the gap shrinks as the key grows: "z<RETURN>" at 6
// ends at 15 and gets 6 spaces to reach 21. The key must not run past descriptionColumn, because
// the subtraction is unsigned and would wrap to a huge count.
std::string entry(int keyColumn, const std::string& key, int descriptionColumn,
                  const std::string& description) {
  std::string row = at(keyColumn, key);
  return row + std::string(descriptionColumn - row.size(), ' ') + description;
}

class HelpTest : public EditorFixture {
 protected:
  // Shows the help with these keys to read; gives the screen it leaves.
  ScreenModel run(const std::string& keys) {
    // Keys go in before the call, since showHelp reads them itself and returns once one ends the
    // help. They must therefore include a quitting key.
    platform.addKeys(keys);
    EXPECT_TRUE(showHelp(ed));
    return screen();
  }

  // Compares from the top row down and stops at the end of the list; rows below it go unchecked.
  // The row number is printed on a mismatch.
  void expectRows(const ScreenModel& s, const std::vector<std::string>& rows) {
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(s.row(static_cast<int>(r)), rows[r]) << r;
  }
};

TEST_F(HelpTest, FirstPageCarriesTheBannerAndBothPrompts) {
  ScreenModel s = run("q");
  std::string heading = at(3, "Positioning within file");
  // The heading ends at column 26, so 26 spaces put the banner at column 52. The text takes rows 0
  // to 22, leaving 23 and 24 to the two prompts.
  expectRows(s, {
                    heading + std::string(52 - heading.size(), ' ') + "KAVRIN - Version 3.10",
                    at(3, std::string(23, '=')),
                    entry(6, "^F", 21, "Forward screenfull"),
                    entry(6, "^B", 21, "Backward screenfull"),
                    entry(6, "^D", 21, "scroll down half screen"),
                    entry(6, "^U", 21, "scroll up half screen"),
                    entry(6, "G", 21, "Goto line (end default)"),
                    entry(6, "]]", 21, "next function"),
                    entry(6, "[[", 21, "previous function"),
                    entry(6, "/re", 21, "next occurence of regular expression 're'"),
                    entry(6, "?re", 21, "prior occurence of regular expression 're'"),
                    entry(6, "n", 21, "repeat last / or ?"),
                    entry(6, "N", 21, "reverse last / or ?"),
                    entry(6, "%", 21, "find matching (, ), {, }, [, or ]"),
                    "",
                    at(3, "Adjusting the screen"),
                    at(3, std::string(20, '=')),
                    entry(6, "^L", 21, "Redraw the screen"),
                    entry(6, "^E", 21, "scroll window down 1 line"),
                    entry(6, "^Y", 21, "scroll window up 1 line"),
                    entry(6, "z<RETURN>", 21, "redraw, current line at top"),
                    entry(6, "z-", 21, "... at bottom"),
                    entry(6, "z.", 21, "... at center"),
                    at(47, "<Press space bar to continue>"),
                    at(47, "<Any other key will quit>"),
                });
  EXPECT_EQ(s.cursorRow(), 24);
  // The cursor rests just after the last prompt: it starts at column 47 and is 25 characters long,
  // giving 72.
  EXPECT_EQ(s.cursorCol(), 72);
}

TEST_F(HelpTest, FifthPageSharesItsLastEntryRowWithThePrompt) {
  ScreenModel s = run("    q");
  EXPECT_EQ(s.row(0), at(4, "Undo  &  Redo"));
  EXPECT_EQ(s.row(1), at(4, std::string(13, '=')));
  EXPECT_EQ(s.row(2), entry(4, "u", 16, "undo last change (partially done)"));
  EXPECT_EQ(s.row(5), "");
  EXPECT_EQ(s.row(7), at(4, std::string(17, '=')));
  EXPECT_EQ(s.row(15), entry(4, ":e #", 16, "edit alternate file"));
  std::string last = entry(4, "^]", 16, ":ta, current word is tag");
  // This page's text runs one row further than the first page's, down to row 23. The entry ends at
  // column 40, so the prompt at 47 fits beside it without covering anything.
  EXPECT_EQ(s.row(23), last + std::string(47 - last.size(), ' ') + "<Press space bar to continue>");
  EXPECT_EQ(s.row(24), at(47, "<Any other key will quit>"));
}

TEST_F(HelpTest, SpaceTurnsThroughAllSixPagesAndAnyKeyEndsTheLast) {
  ScreenModel s = run("     x");
  // The last page has a single prompt on row 24, and row 23 stays blank because there is no
  // further page to offer.
  expectRows(s, {
                    at(4, "Operators (double to affect lines)"),
                    at(4, std::string(34, '=')),
                    entry(4, "d", 16, "delete"),
                    entry(4, "c", 16, "change"),
                    entry(4, "<", 16, "left shift"),
                    entry(4, ">", 16, "right shift"),
                    entry(4, "y", 16, "yank to buffer"),
                    "",
                    at(4, "Miscellaneous operations"),
                    at(4, std::string(24, '=')),
                    entry(4, "C", 16, "change rest of line"),
                    entry(4, "D", 16, "delete rest of line"),
                    entry(4, "s", 16, "substitute chars"),
                    entry(4, "S", 16, "substitute lines (not yet)"),
                    entry(4, "J", 16, "join lines"),
                    entry(4, "x", 16, "delete characters"),
                    entry(4, "X", 16, "... before cursor"),
                    "",
                    at(4, "Yank and Put"),
                    at(4, std::string(12, '=')),
                    entry(4, "p", 16, "put back text"),
                    entry(4, "P", 16, "put before"),
                    entry(4, "Y", 16, "yank lines"),
                    "",
                    at(47, "<Press any key>"),
                });
  // All five spaces and the closing x were used up, so the last page did wait for its own key.
  EXPECT_TRUE(platform.keys.empty());
}

TEST_F(HelpTest, EachPageOpensWithItsOwnHeadingOnAClearedScreen) {
  // The rule is given separately because it need not match its heading: 21 signs stand under the
  // 16 characters of "Line Positioning".
  struct Case {
    const char* keys;
    std::string heading;
    std::string rule;
  } cases[] = {
      {" q", at(3, "Character Positioning"), at(3, std::string(21, '='))},
      {"  q", at(4, "Line Positioning"), at(4, std::string(21, '='))},
      {"   q", at(4, "Insert and Replace"), at(4, std::string(18, '='))},
  };
  for (const Case& c : cases) {
    platform.output.clear();
    // Reset together with the output, so that a case does not start from a position in the
    // previous case's output.
    taken = 0;
    ScreenModel s = run(c.keys);
    // The whole row is compared, so the banner at column 52 of the first page would show up here
    // if the screen were not cleared between pages.
    EXPECT_EQ(s.row(0), c.heading) << c.keys;
    EXPECT_EQ(s.row(1), c.rule) << c.keys;
    EXPECT_EQ(s.row(24), at(47, "<Any other key will quit>")) << c.keys;
  }
}

TEST_F(HelpTest, ThirdPageMarksUseQuotesAndBackquotes) {
  ScreenModel s = run("  q");
  EXPECT_EQ(s.row(11), at(4, "Marking and Returning"));
  // These two entries differ by quote character, so a swap of backquotes and quotes in the help
  // text would fail here.
  EXPECT_EQ(s.row(13), entry(4, "``", 16, "previous context"));
  EXPECT_EQ(s.row(14), entry(4, "''", 16, "... at first non-white in line"));
  EXPECT_EQ(s.row(16), entry(4, "`x", 16, "to mark 'x'"));
}

TEST_F(HelpTest, AnyOtherKeyQuitsAtOnceAndLeavesLaterKeys) {
  // Two spaces reach the third page and the return key quits there, being no space.
  ScreenModel s = run("  \rab");
  EXPECT_EQ(s.row(0), at(4, "Line Positioning"));
  // The first key after the return is still waiting, so the help read nothing beyond the key that
  // ended it.
  EXPECT_EQ(nextKey(ed), 'a');
}

TEST_F(HelpTest, QueuedKeysTurnPagesBeforeTheKeyboardIsRead) {
  // If the keyboard were read first, q would quit on the first page; reaching the third shows that
  // both queued spaces were taken before it.
  stuffInput(ed, "  ");
  ScreenModel s = run("q");
  EXPECT_EQ(s.row(0), at(4, "Line Positioning"));
  EXPECT_TRUE(platform.keys.empty());
}

TEST_F(HelpTest, ShortScreenKeepsTheBottomRowForThePrompt) {
  // The prompts follow the screen height: with 10 rows they move to rows 8 and 9. Text is cut off
  // after row 8, where the "[[" entry ends at column 38 and shares its row with the first prompt.
  ed.term.rows = 10;
  ScreenModel s = run("q");
  EXPECT_EQ(s.row(7), entry(6, "]]", 21, "next function"));
  std::string text = entry(6, "[[", 21, "previous function");
  EXPECT_EQ(s.row(8), text + std::string(47 - text.size(), ' ') + "<Press space bar to continue>");
  EXPECT_EQ(s.row(9), at(47, "<Any other key will quit>"));
}

}  // namespace
