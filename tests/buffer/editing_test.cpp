/*
 * Runs the editing calls on a small buffer held in memory and checks the text, cursor, line keys
 * and screen they leave. A test fills the buffer with setLines, places the cursor with at,
 * sometimes enters insert state, calls one operation and reads the result back through lines and
 * keys. State matters to many of the calls: the same call can split a line or leave it whole, or
 * leave the cursor in a different place. Later groups cover the showing of matching brackets and
 * the limit on a line's length.
 */
#include "buffer/editing.h"

#include "../../fuzz/key_stream.h"
#include "support/editor_fixture.h"

namespace {

class EditingTest : public EditorFixture {
 protected:
  // Line numbers count from 1 and indexes from 0. An index equal to the text's length is the line
  // end, where text is appended.
  void at(int lineNumber, int index) { ed.buffer.cursor = pos(lineNumber, index); }
  void insertState() { ed.loop.state = EditorState::insert; }
  // The walk ends at a null link and not at the last text line, so the end sentinel's key is
  // included and each expected list closes with sentinelKey.
  std::vector<uint32_t> keys() const {
    std::vector<uint32_t> out;
    for (Line* l = ed.buffer.fileStart.line; l != nullptr; l = l->next) out.push_back(l->key);
    return out;
  }
};

// Four characters and the terminator make size 5. A fifth character needs 6 bytes, and ten of
// slack make 16. The next insertion fits in that slack, so the text pointer must stay the same.
TEST_F(EditingTest, GrowingAFullLineAddsTenBytesOfSlack) {
  setLines({"abcd"});
  ASSERT_EQ(line(1)->size, 5);
  at(1, 4);
  ASSERT_TRUE(insertChar(ed, 'e'));
  EXPECT_EQ(line(1)->size, 16);
  const char* text = line(1)->text;
  ASSERT_TRUE(insertChar(ed, 'f'));
  EXPECT_EQ(line(1)->text, text);
  EXPECT_EQ(lines(), std::vector<std::string>{"abcdef"});
}

// Inserting two bytes at index 1 moves the cursor to 3, so the x that follows lands between c and
// d. An insertion also makes the saved undo invalid.
TEST_F(EditingTest, InsertingMovesTheCursorPastTheTextAndMarksTheChange) {
  setLines({"ad"});
  ed.undo.undoValid = true;
  at(1, 1);
  ASSERT_TRUE(insertString(ed, "bc"));
  EXPECT_EQ(lines(), std::vector<std::string>{"abcd"});
  EXPECT_EQ(ed.buffer.cursor.index, 3);
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_FALSE(ed.undo.undoValid);
  ASSERT_TRUE(insertChar(ed, 'x'));
  EXPECT_EQ(lines(), std::vector<std::string>{"abcxd"});
  EXPECT_EQ(ed.buffer.cursor.index, 4);
}

TEST_F(EditingTest, TheByteZeroNeverGoesIntoALine) {
  setLines({"ab"});
  EXPECT_FALSE(insertChar(ed, 0));
  // The explicit length 3 carries the zero byte into the call; a plain literal would end before
  // it. The insertion takes the text up to the zero, so x goes in and y does not.
  EXPECT_TRUE(insertString(ed, std::string_view("x\0y", 3)));
  EXPECT_EQ(lines(), std::vector<std::string>{"xab"});
}

TEST_F(EditingTest, NoMemoryForALongerLineChangesNothing) {
  setLines({"abc"});
  insertState();
  // Set only after setLines, whose own allocations must succeed. From here the next allocation
  // fails, and a refused insertion must also take the editor out of insert state.
  platform.allocationsBeforeFailure = 0;
  EXPECT_FALSE(insertChar(ed, 'x'));
  EXPECT_FALSE(insertString(ed, "xy"));
  EXPECT_EQ(lines(), std::vector<std::string>{"abc"});
  EXPECT_EQ(ed.loop.state, EditorState::normal);
  EXPECT_FALSE(ed.buffer.changed);
  EXPECT_EQ(screen().row(24), "Can't add anything, file is too big!");
}

// Deleting the c of "abc" leaves index 2 on the line end of "ab". Normal state with fixCursor
// pulls the cursor back to 1, while insert state, or a call without fixCursor, leaves it at 2.
TEST_F(EditingTest, DeleteCharKeepsANormalCursorOnTheLine) {
  struct Case {
    bool insert;
    bool fixCursor;
    int index;
    const char* text;
    int cursor;
  };
  const Case cases[] = {
      {false, true, 2, "ab", 1},
      {true, true, 2, "ab", 2},
      {false, false, 2, "ab", 2},
      {false, true, 0, "bc", 0},
  };
  for (const Case& c : cases) {
    setLines({"abc"});
    ed.loop.state = c.insert ? EditorState::insert : EditorState::normal;
    at(1, c.index);
    EXPECT_TRUE(deleteChar(ed, c.fixCursor));
    EXPECT_EQ(lines(), std::vector<std::string>{c.text});
    EXPECT_EQ(ed.buffer.cursor.index, c.cursor);
  }
}

TEST_F(EditingTest, DeleteCharOnAnEmptyLineOrTheLineEndDoesNothing) {
  setLines({"", "ab"});
  EXPECT_FALSE(deleteChar(ed, true));
  at(2, 2);
  EXPECT_FALSE(deleteChar(ed, true));
  EXPECT_EQ(lines(), (std::vector<std::string>{"", "ab"}));
  EXPECT_FALSE(ed.buffer.changed);
}

// Single deletions serve as the model for the counted call. For "abcdef" at index 4 with n = 4 in
// normal state, e and f go, the cursor falls back to 3, then d and c go: the count is 4, the text
// "ab" and the cursor 1. In insert state the cursor stays at the line end, so 5 asked at index 3
// gives 3.
TEST_F(EditingTest, DeleteCharsActsAsRepeatedDeleteChar) {
  struct Case {
    const char* text;
    int index;
    int n;
    bool insert;
  } cases[] = {
      {"abcdef", 1, 3, false}, {"abcdef", 4, 2, false}, {"abcdef", 4, 4, false},
      {"abcdef", 0, 9, false}, {"abcdef", 3, 5, true},  {"", 0, 2, false},
  };
  for (const Case& c : cases) {
    ed.loop.state = c.insert ? EditorState::insert : EditorState::normal;
    setLines({c.text});
    ed.buffer.cursor = pos(1, c.index);
    // Counts the deletions that succeeded, which is what deleteChars must return when the text
    // runs out before n.
    int one = 0;
    while (one < c.n && deleteChar(ed, true)) ++one;
    const std::string expected = lines()[0];
    const int32_t expectedIndex = ed.buffer.cursor.index;
    setLines({c.text});
    ed.buffer.cursor = pos(1, c.index);
    EXPECT_EQ(deleteChars(ed, c.n), one) << c.text << " " << c.index << " " << c.n;
    EXPECT_EQ(lines()[0], expected) << c.text << " " << c.index << " " << c.n;
    EXPECT_EQ(ed.buffer.cursor.index, expectedIndex) << c.text << " " << c.index << " " << c.n;
  }
}

// The count exceeds the two lines present. The buffer must still hold one line afterwards, and
// bufferFault checks its structure beyond the visible text.
TEST_F(EditingTest, DeletingMoreLinesThanThereAreLeavesOneEmptyLine) {
  setLines({"one", "two"});
  deleteLines(ed, 3);
  EXPECT_EQ(lines(), std::vector<std::string>{""});
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_EQ(keystream::bufferFault(ed), "");
}

TEST_F(EditingTest, DeletingTheLastLineMovesToTheNewLastLine) {
  setLines({"one", "two", "three"});
  at(3, 2);
  deleteLines(ed, 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(2, 0)));
}

// The cursor, the file start and the window top are all on the deleted line, so both stored
// positions must move to its successor, whose back link becomes null.
TEST_F(EditingTest, DeletingTheFirstLineMovesTheStartAndTheWindow) {
  setLines({"one", "two", "three"});
  deleteLines(ed, 1);
  EXPECT_EQ(ed.buffer.fileStart.line, line(1));
  EXPECT_EQ(ed.buffer.screenTop.line, line(1));
  EXPECT_EQ(ed.buffer.fileStart.line->prev, nullptr);
  EXPECT_EQ(std::string(line(1)->text), "two");
}

TEST_F(EditingTest, DeletedLinesTakeTheirMarksWithThem) {
  setLines({"one", "two", "three"});
  at(3, 1);
  setMark(ed, 'c');
  at(2, 1);
  setMark(ed, 'b');
  setPreviousContext(ed);
  ed.undo.changeStart = ed.buffer.cursor;
  deleteLines(ed, 1);
  EXPECT_FALSE(getMark(ed, 'b'));
  EXPECT_FALSE(getMark(ed, '`'));
  EXPECT_EQ(ed.undo.changeStart.line, nullptr);
  ASSERT_TRUE(getMark(ed, 'c'));
  EXPECT_EQ(getMark(ed, 'c')->line, line(2));
}

TEST_F(EditingTest, DeletingLinesRemovesTheirScreenRows) {
  setLines({"one", std::string(100, 'x'), "three"});
  updateScreen(ed);
  at(2, 0);
  updateCursor(ed);
  // Drops the output of the first drawing, so the search below sees only what the deletion sent.
  takeOutput();
  deleteLines(ed, 1);
  updateScreen(ed);
  const std::string out = takeOutput();
  size_t n = 0;
  // Counts the terminal's delete-line sequences. The 100 characters wrap onto two screen rows, so
  // removing this one line takes two of them.
  for (size_t at = out.find("\x1b[1M"); at != std::string::npos; at = out.find("\x1b[1M", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(screen().row(1), "three");
}

TEST_F(EditingTest, ReturnInInsertStateSplitsTheLine) {
  setLines({"abcdef", "z"});
  insertState();
  at(1, 3);
  openLine(ed, Direction::forward);
  EXPECT_EQ(lines(), (std::vector<std::string>{"abc", "def", "z"}));
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(2, 0)));
  EXPECT_TRUE(ed.buffer.changed);
}

// Normal state ignores the cursor's index and adds an empty line below. With nothing after it but
// the sentinel, the new line gets the previous key plus ten.
TEST_F(EditingTest, OpeningInNormalStateLeavesTheLineWhole) {
  setLines({"abcdef"});
  at(1, 3);
  openLine(ed, Direction::forward);
  EXPECT_EQ(lines(), (std::vector<std::string>{"abcdef", ""}));
  EXPECT_TRUE(posEqual(ed.buffer.cursor, pos(2, 0)));
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0, 10, sentinelKey}));
}

// No key lies below the first line's 0, so the lines are numbered afresh: "abc" goes from 0 to 10.
// Opening backward does not split the line, even in insert state.
TEST_F(EditingTest, OpeningAboveTheFirstLineMakesANewStart) {
  setLines({"abc", "def"});
  insertState();
  at(1, 1);
  openLine(ed, Direction::backward);
  EXPECT_EQ(lines(), (std::vector<std::string>{"", "abc", "def"}));
  EXPECT_EQ(ed.buffer.fileStart.line, ed.buffer.cursor.line);
  EXPECT_EQ(ed.buffer.fileStart.line->prev, nullptr);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0, 10, 20, sentinelKey}));
}

TEST_F(EditingTest, RepeatedOpeningHalvesTheKeyGapThenRenumbers) {
  setLines({"a", "b"});
  const std::vector<std::vector<uint32_t>> expected = {
      {0, 5, 10, sentinelKey},
      {0, 2, 5, 10, sentinelKey},
      {0, 1, 2, 5, 10, sentinelKey},
      {0, 10, 20, 30, 40, 50, sentinelKey},
  };
  for (const auto& want : expected) {
    at(1, 0);
    openLine(ed, Direction::forward);
    EXPECT_EQ(keys(), want);
  }
}

TEST_F(EditingTest, AKeyThatWouldReachTheSentinelsRenumbers) {
  setLines({"a", "b"});
  // One step of ten from this key would equal sentinelKey, and a text line must stay below the
  // sentinel for positions to compare rightly.
  line(2)->key = sentinelKey - 10;
  at(2, 0);
  openLine(ed, Direction::forward);
  EXPECT_EQ(keys(), (std::vector<uint32_t>{0, 10, 20, sentinelKey}));
}

class ShowMatchTest : public EditingTest {
 protected:
  void SetUp() override {
    ed.params[param::showmatch] = 1;
    insertState();
  }
};

// The partner is at index 1 of the first line, which is row 1, column 2 in the terminal's counting
// from one. After the pause the buffer's cursor is past the inserted bracket, at 5.
TEST_F(ShowMatchTest, TheCursorRestsOnThePartnerForOneSecond) {
  setLines({"x(ab"});
  updateScreen(ed);
  at(1, 4);
  takeOutput();
  ASSERT_TRUE(insertChar(ed, ')'));
  EXPECT_EQ(platform.pauses, std::vector<int>{1});
  const std::string out = takeOutput();
  EXPECT_NE(out.find("\x1b[1;2H"), std::string::npos);
  EXPECT_EQ(ed.buffer.cursor.index, 5);
  EXPECT_EQ(screen().bells(), 0);
}

TEST_F(ShowMatchTest, NoPartnerRingsTheBell) {
  setLines({"ab"});
  at(1, 2);
  ASSERT_TRUE(insertChar(ed, ']'));
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_EQ(screen().bells(), 1);
}

// The partner exists, so the bell stays silent, but it lies above screenTop, so there is no place
// to rest the cursor and no pause.
TEST_F(ShowMatchTest, APartnerAboveTheWindowIsNotShown) {
  setLines({"{", "a", "b"});
  ed.buffer.screenTop = pos(2, 0);
  at(3, 1);
  ASSERT_TRUE(insertChar(ed, '}'));
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_EQ(screen().bells(), 0);
}

TEST_F(ShowMatchTest, NormalStateShowsNothing) {
  setLines({"(ab"});
  ed.loop.state = EditorState::normal;
  at(1, 3);
  ASSERT_TRUE(insertChar(ed, ')'));
  EXPECT_TRUE(platform.pauses.empty());
  EXPECT_EQ(screen().bells(), 0);
}

}  // namespace

// No line grows past the longest a position can address; a lower limit
// stands in for 2^31 - 2 bytes.
TEST_F(EditingTest, ALineStopsGrowingAtTheLongestAPositionAddresses) {
  ed.buffer.longestLine = 6;
  setLines({"abcd"});
  insertState();
  at(1, 4);
  ASSERT_TRUE(insertString(ed, "ef"));  // exactly the longest
  EXPECT_FALSE(insertChar(ed, 'g'));
  EXPECT_EQ(ed.loop.state, EditorState::normal);
  EXPECT_EQ(screen().row(24), "Can't add anything, file is too big!");
  // The refused insertion left insert state, so it is entered again before the next attempt.
  insertState();
  at(1, 0);
  EXPECT_FALSE(insertString(ed, "x"));
  // Cut to 32 bits this length would be 0 and seem to fit; it has to be refused at its full width.
  EXPECT_FALSE(growLine(ed, int64_t{1} << 40));
  EXPECT_EQ(lines(), std::vector<std::string>{"abcdef"});
  EXPECT_LE(line(1)->size, 7);  // the slack stops at the limit too
  // Deleting a byte brings the line back under the limit, so one insertion succeeds again.
  ASSERT_TRUE(deleteChar(ed, false));
  EXPECT_TRUE(insertChar(ed, 'x'));
  EXPECT_EQ(lines(), std::vector<std::string>{"xbcdef"});
}

// Typed, put, repeated or joined, the text stops where the line is full.
TEST_F(EditingTest, EveryWayALineGrowsStopsAtTheLongest) {
  // With a limit of 6, "abc" takes three typed digits or three one-byte puts. A put of four bytes
  // would make 7 and adds nothing. The two bytes typed and two repeats fill 6, so the third repeat
  // fails. J on "abc" and "def" gives up its space to fit, while "abcd" and "efg" need 7 and stay
  // apart.
  struct Case {
    const char* name;
    std::vector<std::string> text;
    const char* keys;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"typing", {"abc"}, "A12345678<Esc>", {"abc123"}},
      {"puts", {"abc"}, "yl$p$p$p$p$p", {"abcaaa"}},
      {"a put all or nothing", {"abc", "1234"}, "j0y$kA<Esc>p", {"abc", "1234"}},
      {"a repeat", {""}, "ixy<Esc>...", {"xxyxyy"}},
      {"J, its space past the end", {"abc", "def"}, "J", {"abcdef"}},
      {"J, the text past the end", {"abcd", "efg"}, "J", {"abcd", "efg"}},
  };
  for (const Case& c : cases) {
    setLines(c.text);
    ed.buffer.longestLine = 6;
    type(c.keys);
    EXPECT_EQ(lines(), c.after) << c.name;
    EXPECT_EQ(screen().row(24), "Can't add anything, file is too big!") << c.name;
    EXPECT_EQ(ed.loop.state, EditorState::normal) << c.name;
  }
}
