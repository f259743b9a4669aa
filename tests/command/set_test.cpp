/*
 * Runs option lines through doSet on the fixture's editor and compares the outcome in three
 * places: the parameter table, the message on the bottom screen row and the userSet flag. The last
 * argument of doSet tells typed options (true), which report mistakes, from given ones (false),
 * which stay silent. A null text or "all" prints a listing and waits for RETURN. Parameters,
 * messages and output carry over from one doSet call to the next within a test, so the loops put
 * back what their cases depend on.
 */
#include "command/set.h"

#include <climits>

#include "support/editor_fixture.h"

namespace {

class SetTest : public EditorFixture {
 protected:
  // The tab after "two" makes row 1 depend on the tab stop in use: with 8, five blanks follow the
  // word.
  SetTest() { setLines({"one", "two\tthree"}); }
  // Looks the row up through ed.term.rows, so it still finds the message after a test has changed
  // the number of lines.
  std::string message() { return screen().row(ed.term.rows - 1); }
  int32_t value(param::Id id) const { return ed.params[id]; }
  bool isUserSet(param::Id id) const { return (ed.params.parameterTable[id].flags & userSet) != 0; }
  // The listing, as the screen shows it while it waits for RETURN.
  std::vector<std::string> listing(const char* text) {
    // No key is queued, so the wait for RETURN ends in ProgramExit. Catching it here leaves the
    // listing on the screen to be read.
    try {
      doSet(ed, text, true);
    } catch (const ProgramExit&) {
    }
    ScreenModel s = screen();
    std::vector<std::string> rows;
    // Searches upwards from the bottom for the heading. Without a heading r stops at 0 and the
    // whole screen is returned, which makes the comparison in the caller fail.
    int r = s.rows() - 1;
    while (r > 0 && s.row(r) != "Parameters:") --r;
    for (; r < s.rows(); ++r) rows.push_back(s.row(r));
    return rows;
  }
};

// Names match by their beginning, so "listx" sets list, and digits are read up to the first other
// character, so "ts=5x" gives 5. A blank ends an option: "ts= 5" stores 5 and then complains about
// the word "5". A malformed option leaves the old value, while one out of range falls back to a
// fixed value, 8 for the tab stop and 12 for scroll. A number too large for 32 bits becomes
// INT32_MAX.
TEST_F(SetTest, TypedOptions) {
  struct Case {
    const char* text;
    param::Id id;
    int32_t value;
    const char* message;
  } cases[] = {
      {"ts=4", param::tabstop, 4, ""},
      {"tabstop=4", param::tabstop, 4, ""},
      {"ts=+6", param::tabstop, 6, ""},
      {"ts=5x", param::tabstop, 5, ""},
      {"ts= 5", param::tabstop, 5, "Unrecognized 'set' option"},
      {"ts", param::tabstop, 3, "Invalid set of numeric parameter"},
      {"ts:4", param::tabstop, 3, "Invalid set of numeric parameter"},
      {"nots=4", param::tabstop, 3, "Invalid set of numeric parameter"},
      {"ts=40", param::tabstop, 8, "Invalid tab size specified"},
      {"ts=0", param::tabstop, 8, "Invalid tab size specified"},
      {"ts=1", param::tabstop, 1, ""},
      {"ts=32", param::tabstop, 32, ""},
      {"ts=33", param::tabstop, 8, "Invalid tab size specified"},
      {"ts = 4", param::tabstop, 3, "Unrecognized 'set' option"},
      {"scroll=0", param::scroll, 12, "Invalid scroll size specified"},
      {"scroll=26", param::scroll, 12, "Invalid scroll size specified"},
      {"scroll=25", param::scroll, 25, ""},
      {"scroll=1", param::scroll, 1, ""},
      {"report=-3", param::report, -3, ""},
      {"report=99999999999", param::report, INT32_MAX, ""},
      {"nows", param::wrapscan, 0, ""},
      {"ws", param::wrapscan, 1, ""},
      {"ws=1", param::wrapscan, 0, "Invalid set of boolean parameter"},
      {"wrapscan", param::wrapscan, 1, ""},
      {"listx", param::list, 1, ""},
      {"noreturn", param::returnCr, 0, ""},
      {"cr", param::returnCr, 1, ""},
      {"sm", param::showmatch, 1, ""},
      {"eb", param::errorbells, 1, ""},
      {"mo", param::showmode, 1, ""},
      {"bk", param::backup, 1, ""},
      {"novb", param::vbell, 0, ""},
      {"bogus", param::tabstop, 3, "Unrecognized 'set' option"},
  };
  for (const Case& c : cases) {
    // Starting from 3 tells the two kinds of refusal apart: 3 afterwards means the option was
    // never stored, 8 means the range check replaced it.
    ed.params[param::tabstop] = 3;
    ed.params[param::wrapscan] = 0;
    ed.params[param::errorbells] = 0;
    // Clears the message of the previous case, since a successful option is expected to leave the
    // row empty.
    showMessage(ed, "");
    doSet(ed, c.text, true);
    EXPECT_EQ(value(c.id), c.value) << c.text;
    EXPECT_EQ(message(), c.message) << c.text;
  }
}

// The screen shows the tab stop the check left, never the one refused.
TEST_F(SetTest, ScreenNeverUsesATabStopOutOfRange) {
  // "ts=40 list" must stop before list is switched on, so the tab still shows as blanks up to
  // column 8.
  for (const char* text : {"ts=0", "ts=-3", "ts=40 list", "ts=2147483647"}) {
    doSet(ed, text, true);
    EXPECT_EQ(screen().row(1), "two     three") << text;
    EXPECT_EQ(message(), "Invalid tab size specified") << text;
  }
}

// The flag decides what the plain listing shows, so a refused option must not set it. Switching an
// option off with "nows" sets it just as a new value does.
TEST_F(SetTest, RefusedOptionsAreNotMarkedSet) {
  doSet(ed, "ts ws=1 bogus", true);
  EXPECT_FALSE(isUserSet(param::tabstop));
  EXPECT_FALSE(isUserSet(param::wrapscan));
  doSet(ed, "ts=4 nows", true);
  EXPECT_TRUE(isUserSet(param::tabstop));
  EXPECT_TRUE(isUserSet(param::wrapscan));
}

// Blanks and tabs in a row separate options. In "nolist ts=40 list" the first option clears list,
// the second fails its check and puts the tab stop back to 8, and the third no longer runs, so
// list ends at 0. An option refused for its form or name does not stop the line.
TEST_F(SetTest, EveryOptionOfTheLineRunsUntilARangeCheckFails) {
  doSet(ed, "ts=4 \t list", true);
  EXPECT_EQ(value(param::tabstop), 4);
  EXPECT_EQ(value(param::list), 1);
  doSet(ed, "nolist ts=40 list", true);
  EXPECT_EQ(value(param::tabstop), 8);
  EXPECT_EQ(value(param::list), 0);
  // Each option replaces the message of the one before.
  takeOutput();
  doSet(ed, "ts = 4", true);
  // "ts = 4" is three options: ts, = and 4. The first message is overwritten on the screen by the
  // later ones, so it has to be looked for in the raw output.
  EXPECT_NE(takeOutput().find("Invalid set of numeric parameter"), std::string::npos);
  EXPECT_EQ(message(), "Unrecognized 'set' option");
}

// Without typing, the form of an option is not checked: "ts:4" and "nots=5" both store their
// number, and "bogus" is passed over. The range check still runs, silently, and still ends the
// line: "ts=99 ws" never reaches ws, so wrapscan stays 0.
TEST_F(SetTest, GivenOptionsSkipTheChecksAndTheMessages) {
  struct Case {
    const char* text;
    param::Id id;
    int32_t value;
  } cases[] = {
      {"ts", param::tabstop, 8},  // read as 0, then put back by the check
      {"ts:4", param::tabstop, 4},      {"nots=5", param::tabstop, 5},
      {"ws=1", param::wrapscan, 1},     {"bogus ts=6", param::tabstop, 6},
      {"ts=99 ws", param::wrapscan, 0},
  };
  for (const Case& c : cases) {
    ed.params[param::tabstop] = 3;
    ed.params[param::wrapscan] = 0;
    doSet(ed, c.text, false);
    EXPECT_EQ(value(c.id), c.value) << c.text;
    EXPECT_EQ(message(), "") << c.text;
  }
}

// Ten rows make the current scroll of 12 too large. The check answers by storing 12 again, which
// still doesn't fit, so the complaint returns with the next command until "scroll=10" gives a
// value within the screen.
TEST_F(SetTest, LinesResizesTheScreen) {
  doSet(ed, "lines=10", true);
  EXPECT_EQ(ed.term.rows, 10);
  EXPECT_EQ(value(param::lines), 10);
  // The stored screen must be resized along with the terminal: 10 rows of 80 columns.
  EXPECT_EQ(ed.screen.realScreen.size(), 10u * 80u);
  ScreenModel s = screen();
  EXPECT_EQ(s.row(0), "one");
  EXPECT_EQ(s.row(2), "~");
  EXPECT_EQ(s.row(9), "Invalid scroll size specified");
  EXPECT_EQ(value(param::scroll), 12);
  // Every set command repeats the check until scroll fits.
  doSet(ed, "ts=4", true);
  EXPECT_EQ(message(), "Invalid scroll size specified");
  // Drops the output so far, so that the search below sees just what "scroll=10" wrote.
  takeOutput();
  doSet(ed, "scroll=10", true);
  EXPECT_EQ(value(param::scroll), 10);
  EXPECT_EQ(takeOutput().find("Invalid"), std::string::npos);
}

// Sizes from 2 to 99 are accepted; 1 and 100 lie just outside. A refused size leaves both
// ed.term.rows and the parameter at 25.
TEST_F(SetTest, RefusedLinesKeepTheSizeAndStillRedraw) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"lines=1", "Invalid lines size specified"},
      {"lines=100", "Invalid lines size specified"},
      {"lines=-5", "Invalid lines size specified"},
      {"lines", "Invalid set of numeric parameter"},
      {"nolines=10", "Invalid set of numeric parameter"},
  };
  for (const Case& c : cases) {
    takeOutput();
    doSet(ed, c.text, true);
    EXPECT_EQ(ed.term.rows, 25) << c.text;
    EXPECT_EQ(value(param::lines), 25) << c.text;
    // ESC [2J erases the display. It must appear though the size is unchanged, and the message
    // must survive the redraw.
    EXPECT_NE(takeOutput().find("\x1b[2J"), std::string::npos) << c.text;
    EXPECT_EQ(message(), c.message) << c.text;
  }
  doSet(ed, "lines=2", true);
  EXPECT_EQ(ed.term.rows, 2);
  doSet(ed, "lines=99 scroll=12", true);
  EXPECT_EQ(ed.term.rows, 99);
  // The limit holds for given options too: 0 is refused and 99 stays.
  doSet(ed, "lines=0", false);
  EXPECT_EQ(ed.term.rows, 99);
}

TEST_F(SetTest, PlainListingShowsWhatWasSet) {
  EXPECT_EQ(listing(nullptr),
            (std::vector<std::string>{"Parameters:", "Press RETURN to continue"}));
  ed.params[param::scroll] = 5;  // as a count to Ctrl-D stores it
  doSet(ed, "ts=4 list", true);
  // Switching list off keeps it among the options set, so the listing names it as "nolist" instead
  // of dropping it. The scroll value stored directly above has no flag and stays out.
  doSet(ed, "nolist", true);
  EXPECT_EQ(listing(nullptr),
            (std::vector<std::string>{"Parameters:", "        tabstop=4", "        nolist",
                                      "Press RETURN to continue"}));
}

// "all" ignores the userSet flag and prints the defaults as well. It is matched by its beginning,
// so "allfoo" gives the same rows.
TEST_F(SetTest, AllListsEveryRow) {
  const std::vector<std::string> all = {
      "Parameters:",          "        tabstop=8",       "        scroll=12",   "        report=5",
      "        lines=25",     "        vbell",           "        noshowmatch", "        wrapscan",
      "        noerrorbells", "        noshowmode",      "        nobackup",    "        noreturn",
      "        nolist",       "Press RETURN to continue"};
  EXPECT_EQ(listing("all"), all);
  EXPECT_EQ(listing("allfoo"), all);
}

TEST_F(SetTest, ListingWaitsForReturnThenRedraws) {
  // The "x" must be read and ignored; if it ended the wait, the carriage return would remain in
  // platform.keys.
  platform.addKeys("x\r");
  doSet(ed, nullptr, true);
  EXPECT_TRUE(platform.keys.empty());
  ScreenModel s = screen();
  EXPECT_EQ(s.row(0), "one");
  EXPECT_EQ(s.row(2), "~");
}

}  // namespace
