/*
 * Checks the colon line from key to effect: line addresses, editing of the typed line, and the
 * commands that write, quit, edit, read and walk the file list. Most tests feed keys to the fake
 * platform, run doColonCommand once, and then look at the buffer, the bottom screen row, the input
 * queue or the files on disk. A line can also be given as text, which has a different length limit
 * and shows no error for an unknown word. Leaving the editor appears as a ProgramExit exception,
 * which is also what a test gets when its keys run out in the middle of a line.
 */
#include "command/colon.h"

#include <cstdio>
#include <random>

#include "support/editor_fixture.h"
#include "support/keys.h"

namespace {

// Every test starts with the ten lines "line1" to "line10" in the buffer.
class ColonTest : public EditorFixture {
 protected:
  // Plain names such as "out" in the commands refer to files in this directory.
  TempDir dir;

  ColonTest() {
    std::vector<std::string> ten;
    for (int i = 1; i <= 10; ++i) ten.push_back("line" + std::to_string(i));
    setLines(ten);
  }

  // Types a colon line: the keys after the ":".
  void type(const std::string& notation) {
    platform.addKeys(parseKeys(notation));
    // A null text makes the command read its line from the keys just added.
    doColonCommand(ed, ':', nullptr);
  }
  // The exit status when the command left the editor, else -1.
  int typeLeaving(const std::string& notation) {
    // The notation has to end its line, since running out of keys throws ProgramExit too and would
    // pass for leaving.
    try {
      type(notation);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }
  std::string message() { return screen().row(ed.term.rows - 1); }
  // countLines includes both ends, so counting from the first line gives the cursor's line number,
  // starting at 1.
  int cursorLine() const { return countLines(ed.buffer.fileStart, ed.buffer.cursor); }
  // Only the part not yet read; what lies before stuffPointer was consumed already.
  std::string queued() const { return ed.input.stuffBuffer.substr(ed.input.stuffPointer); }
  // Makes a file and edits it.
  void editNew(const std::string& name, const std::string& bytes) {
    dir.write(name, bytes);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(editFile(ed, name, false));
  }
};

TEST_F(ColonTest, AddressesAndRanges) {
  struct Case {
    const char* keys;
    int line;
    int index;
  } cases[] = {
      {"5<CR>", 5, 0},
      {"0<CR>", 10, 0},
      {"$<CR>", 10, 0},
      {".<CR>", 3, 0},
      {".+3<CR>", 6, 0},
      {". +3<CR>", 6, 0},
      {".+<CR>", 3, 0},
      {"1-1<CR>", 10, 0},
      {".-9<CR>", 1, 0},
      {"$-2<CR>", 8, 0},
      {"99999999999999<CR>", 10, 0},
      {"8+99999999999999<CR>", 10, 0},
      {"  \t7<CR>", 7, 0},
      {"'a<CR>", 2, 3},
      {"'a+1<CR>", 3, 0},
      {"4,2<CR>", 4, 0},
      // White space after an offset, or after the comma, empties the word.
      {"1,.+2 w<CR>", 1, 0},
      {"1, 5w<CR>", 1, 0},
  };
  // With a name set, a w taken from the last two cases would really write a file, which the check
  // after the loop would find.
  ed.files.fileName = "out";
  for (const Case& c : cases) {
    ed.buffer.cursor = pos(2, 3);
    setMark(ed, 'a');
    ed.buffer.cursor = pos(3, 2);
    type(c.keys);
    EXPECT_EQ(cursorLine(), c.line) << c.keys;
    EXPECT_EQ(ed.buffer.cursor.index, c.index) << c.keys;
  }
  EXPECT_FALSE(dir.exists("out"));
}

TEST_F(ColonTest, MarkPastItsLineEndGoesToTheLastCharacter) {
  ed.buffer.cursor = pos(2, 4);
  setMark(ed, 'b');
  // Cuts "line2" to "li" behind the mark's back: the mark still says index 4, and the last
  // character is now at 1.
  line(2)->text[2] = '\0';
  type("'b<CR>");
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(ed.buffer.cursor.index, 1);
}

TEST_F(ColonTest, UnknownMarkFailsTheAddressAndTheWord) {
  ed.buffer.cursor = pos(4, 0);
  type("'z<CR>");
  // Searched in the raw output, because the second message replaces this one on the bottom row.
  EXPECT_NE(takeOutput().find("Unknown mark"), std::string::npos);
  EXPECT_EQ(message(), "Unrecognized command");
  EXPECT_EQ(cursorLine(), 4);
}

TEST_F(ColonTest, ParseLineSpecLeavesTheTextWhenThereIsNoAddress) {
  // Neither leading blanks nor an offset without a base counts as an address here, and an unset or
  // unnamed mark fails as well. In each case the pointer must not move, so that the caller can
  // read the same text as a command word.
  for (const char* text : {"w", " 5", "+3", "-", "'q", "'"}) {
    const char* p = text;
    EXPECT_FALSE(parseLineSpec(ed, p)) << text;
    EXPECT_EQ(p, text) << text;
  }
  // Blanks before the offset are skipped, so this is 2 + 1 = 3, but the blank after the offset is
  // left in the text.
  const char* p = "2 +1 w";
  auto address = parseLineSpec(ed, p);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->line, line(3));
  EXPECT_STREQ(p, " w");
}

TEST_F(ColonTest, LineEditingKeys) {
  // @ throws away what was typed so far, and a line feed ends the line just as a carriage return
  // does. Escape and Ctrl-A are stored like ordinary characters, whereas a zero byte rings the
  // bell and is not stored.
  struct Case {
    const char* keys;
    const char* line;  // commandLine when the line was run
    int bells;
  } cases[] = {
      {"abc<BS><BS>d<CR>", "ad", 0},
      {"abc@5<CR>", "5", 0},
      {"5<LF>", "5", 0},
      {"<Esc><C-a>5<CR>",
       "\x1b\x01"
       "5",
       0},
      {"<x00>5<CR>", "5", 1},
  };
  for (const Case& c : cases) {
    type(c.keys);
    EXPECT_EQ(ed.colon.commandLine, c.line) << c.keys;
    EXPECT_EQ(screen().bells() > 0 ? 1 : 0, c.bells) << c.keys;
    // Both are reset together, so that the bells of one case are not counted in the next.
    platform.output.clear();
    taken = 0;
  }
}

TEST_F(ColonTest, BackspaceRedrawsTheRowAndAbandonsAnEmptyLine) {
  // Two backspaces empty the line and the third gives it up, so no <CR> is needed for the call to
  // return.
  type("ab<BS><BS><BS>");
  ScreenModel s = screen();
  EXPECT_EQ(s.row(24), "");
  EXPECT_EQ(s.bells(), 0);
  EXPECT_EQ(cursorLine(), 1);
}

TEST_F(ColonTest, TypedLineIsRedrawnAfterBackspace) {
  platform.addKeys(parseKeys("abc<BS>"));
  // The @ drops the "ab" left before it, and x is erased again, which leaves only y after the
  // colon.
  platform.addKeys(parseKeys("@x<BS>y"));
  try {  // the keys run out before the line ends
    doColonCommand(ed, ':', nullptr);
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(screen().row(24), ":y");
}

TEST_F(ColonTest, SearchLineBackspaceErasesTheDelimiterThenAbandons) {
  // On a search line the delimiter is part of the erasable text. Two backspaces leave "/", the
  // third leaves nothing, and the editor still waits for a key.
  platform.addKeys(parseKeys("ab<BS><BS><BS>"));
  try {  // the keys run out before the line ends
    doColonCommand(ed, '/', nullptr);
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(screen().row(24), "");
  EXPECT_EQ(ed.colon.commandLine, "");
  // One backspace more than the characters on the line, counting the delimiter, is what abandons
  // it.
  platform.addKeys(parseKeys("x<BS><BS><BS>"));
  doColonCommand(ed, '/', nullptr);
  EXPECT_EQ(screen().row(24), "");
  EXPECT_EQ(screen().bells(), 0);  // nothing was searched
}

TEST(SearchLine, DelimiterAndPattern) {
  // Only the delimiter that opened the line can close it, and only at the end: "/a/b/" gives "a/b"
  // and "/abc?" keeps its question mark. An escaped delimiter at the end stays in the pattern. A
  // line with nothing between its delimiters gives no pattern, even when text follows, as in
  // "//x".
  struct Case {
    const char* text;
    Direction direction;
    std::optional<std::string> pattern;
  } cases[] = {
      {"/abc/", Direction::forward, "abc"},      {"/abc", Direction::forward, "abc"},
      {"/abc\\/", Direction::forward, "abc\\/"}, {"/a/b/", Direction::forward, "a/b"},
      {"/abc?", Direction::forward, "abc?"},     {"?abc?", Direction::backward, "abc"},
      {"?abc/", Direction::backward, "abc/"},    {"/", Direction::forward, std::nullopt},
      {"//", Direction::forward, std::nullopt},  {"//x", Direction::forward, std::nullopt},
      {"?", Direction::backward, std::nullopt},  {"??", Direction::backward, std::nullopt},
      {"/?", Direction::forward, "?"},
  };
  for (const Case& c : cases) {
    auto search = parseSearchLine(c.text);
    ASSERT_TRUE(search) << c.text;
    EXPECT_EQ(search->direction, c.direction) << c.text;
    EXPECT_EQ(search->pattern, c.pattern) << c.text;
  }
  // Without a leading / or ? the text is no search line at all, which differs from a search
  // without a pattern.
  EXPECT_FALSE(parseSearchLine("5"));
  EXPECT_FALSE(parseSearchLine(""));
}

TEST_F(ColonTest, TypedLineHoldsNinetyNineBytes) {
  // Each byte past the limit is refused with a bell: 120 - 99 = 21.
  type(std::string(120, ' ') + "<CR>");
  EXPECT_EQ(ed.colon.commandLine.size(), 99u);
  EXPECT_EQ(screen().bells(), 21);
}

TEST_F(ColonTest, QueuedByteFFEndsTheLine) {
  // The literal is split because a hex escape takes in every hex digit that follows, so "\xFF9"
  // would be read as one escape.
  stuffInput(ed,
             "7\xFF"
             "9");
  doColonCommand(ed, ':', nullptr);
  EXPECT_EQ(cursorLine(), 7);
  EXPECT_EQ(queued(), "9");
}

TEST_F(ColonTest, GivenLinesUpToNinetyEightBytesRun) {
  doColonCommand(ed, ':', ("5" + std::string(97, ' ')).c_str());
  EXPECT_EQ(cursorLine(), 5);
  doColonCommand(ed, ':', ("7" + std::string(98, ' ')).c_str());
  EXPECT_EQ(cursorLine(), 5);
  EXPECT_EQ(message(), "");
}

TEST_F(ColonTest, WordErrorsShowOnlyWhenTyped) {
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {"<CR>", "Unrecognized command"},
      {"  <CR>", "Unrecognized command"},
      {"bogus<CR>", "Unrecognized command"},
      {"5 w<CR>", "No output file"},
      {".=<CR>", "line 3"},
      {"  .=  <CR>", "line 3"},
      {"$=<CR>", "10"},
      {".= x<CR>", "Unrecognized command"},
      {"version<CR>", "KAVRIN - Version 3.10"},
      {"versio<CR>", "Unrecognized command"},
      {"r<CR>", "Unrecognized command"},
      {"r missing<CR>", "Can't open file"},
  };
  for (const Case& c : cases) {
    ed.buffer.cursor = pos(3, 0);
    type(c.keys);
    EXPECT_EQ(message(), c.message) << c.keys;
  }
  // Empties the row first, so that a message from the last typed case is not taken for one from
  // the given line.
  showMessage(ed, "");
  doColonCommand(ed, ':', "bogus");
  EXPECT_EQ(message(), "");
}

TEST_F(ColonTest, WriteVariants) {
  struct Case {
    const char* keys;
    const char* file;
    const char* bytes;
    bool stillChanged;  // only part of the text was written
  } cases[] = {
      {"w<CR>", "cur", "a\nb\nc\n", false},      {"2 w<CR>", "cur", "b\n", true},
      {"2,3w<CR>", "cur", "b\nc\n", true},       {"w other<CR>", "other", "a\nb\nc\n", false},
      {".,$w part<CR>", "part", "b\nc\n", true}, {"1,$w all<CR>", "all", "a\nb\nc\n", false},
  };
  for (const Case& c : cases) {
    setLines({"a", "b", "c"});
    ed.files.fileName = "cur";
    ed.buffer.changed = true;
    ed.buffer.cursor = pos(2, 0);
    type(c.keys);
    EXPECT_EQ(dir.read(c.file), c.bytes) << c.keys;
    EXPECT_EQ(ed.files.fileName, "cur") << c.keys;
    EXPECT_EQ(ed.buffer.changed, c.stillChanged) << c.keys;
  }
}

TEST_F(ColonTest, QuitAndWriteQuit) {
  // x writes only when there are changes, wq always. So without a file name an unchanged buffer
  // can leave through x but not through wq, and with changes both stay.
  struct Case {
    const char* keys;
    bool named;
    bool changed;
    int status;  // -1: stays
    const char* message;
    bool written;
  } cases[] = {
      {"q<CR>", true, true, -1, "No write since last change (use ! to override)", false},
      {"q<CR>", true, false, 0, "", false},
      {"q!<CR>", true, true, 0, "", false},
      {"x<CR>", true, false, 0, "", false},
      {"x<CR>", true, true, 0, "", true},
      {"x<CR>", false, true, -1, "No output file", false},
      {"x<CR>", false, false, 0, "", false},
      {"wq<CR>", true, false, 0, "", true},
      {"wq<CR>", false, true, -1, "No output file", false},
      {"qq<CR>", true, false, -1, "Unrecognized command", false},
  };
  for (const Case& c : cases) {
    setLines({"a"});
    // Drops the name set by an earlier case, which the unnamed cases depend on.
    ed.files = {};
    if (c.named) ed.files.fileName = "f";
    ed.buffer.changed = c.changed;
    showMessage(ed, "");
    EXPECT_EQ(typeLeaving(c.keys), c.status) << c.keys;
    if (c.status < 0) {
      EXPECT_EQ(message(), c.message) << c.keys;
    }
    EXPECT_EQ(dir.exists("f"), c.written) << c.keys;
    dir.write("f", "");
    // Removed after every case, or the next one would find this file and count it as its own
    // write.
    std::remove("f");
  }
}

TEST_F(ColonTest, FailedWriteDoesNotLeave) {
  ed.files.fileName = "f";
  ed.buffer.changed = true;
  // Makes opening "f" for writing fail. Both commands must then stay and keep the changed flag,
  // since the text exists only in the buffer.
  platform.failOpenWrite.insert("f");
  EXPECT_EQ(typeLeaving("x<CR>"), -1);
  EXPECT_EQ(typeLeaving("wq<CR>"), -1);
  EXPECT_TRUE(ed.buffer.changed);
}

TEST_F(ColonTest, EditRefusesUnsavedChangesUnlessForced) {
  editNew("a", "a1\na2\n");
  dir.write("b", "b1\n");
  ed.buffer.changed = true;
  type("e b<CR>");
  EXPECT_EQ(message(), "No write since last change (use ! to override)");
  EXPECT_EQ(lines(), (std::vector<std::string>{"a1", "a2"}));
  // The ! throws the changes away; the file left behind becomes the alternate, and the new text
  // starts unchanged.
  type("e! b<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(ed.files.fileName, "b");
  EXPECT_EQ(ed.colon.altFileName, "a");
  EXPECT_FALSE(ed.buffer.changed);
}

TEST_F(ColonTest, EditAlternateTwiceReturnsToTheLine) {
  editNew("a", "a1\na2\na3\na4\n");
  dir.write("b", "b1\nb2\n");
  // The line on which a file is left is remembered with its name, and going back through # queues
  // a jump to it: 3G for "a", and later 2G for "b".
  ed.buffer.cursor = pos(3, 0);
  type("e b<CR>");
  EXPECT_EQ(queued(), "");
  ed.buffer.cursor = pos(2, 0);
  type("e #<CR>");
  EXPECT_EQ(ed.files.fileName, "a");
  EXPECT_EQ(ed.colon.altFileName, "b");
  EXPECT_EQ(queued(), "3G");
  // The 3G still waits in the queue and would be read ahead of the next typed keys.
  ed.input = InputQueue{};
  type("e #<CR>");
  EXPECT_EQ(ed.files.fileName, "b");
  EXPECT_EQ(queued(), "2G");
}

TEST_F(ColonTest, EditForgetsWhatUndoKnew) {
  editNew("a", "a1\n");
  dir.write("b", "b1\n");
  ed.undo.undoValid = true;
  // Points to a line of the text that the edit replaces, so keeping it would leave a position in
  // lines no longer there.
  ed.undo.changeStart = ed.buffer.cursor;
  type("e b<CR>");
  EXPECT_FALSE(ed.undo.undoValid);
  EXPECT_EQ(ed.undo.changeStart.line, nullptr);
}

TEST_F(ColonTest, EditErrors) {
  type("e #<CR>");
  EXPECT_EQ(message(), "No alternate file");
  type("e<CR>");
  EXPECT_EQ(message(), "No filename");
  type("e!<CR>");
  EXPECT_EQ(message(), "No filename");
  // None of the refused edits may have touched the text.
  EXPECT_EQ(lines().size(), 10u);
}

TEST_F(ColonTest, EditOfTheSameFile) {
  editNew("a", "old\n");
  dir.write("a", "new\n");
  // Naming the current file while nothing is changed does not read it again, even with !, so "old"
  // remains although the disk holds "new". Giving no name does read it again.
  type("e a<CR>");
  type("e! a<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"old"}));
  type("e<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"new"}));
  dir.write("a", "newer\n");
  // With unsaved changes e! with the same name does read the file, as the way back to what is on
  // the disk.
  ed.buffer.changed = true;
  type("e! a<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"newer"}));
  EXPECT_FALSE(ed.colon.altFileName);  // the same file is no alternate
  ed.buffer.changed = true;
  type("e!<CR>");
  EXPECT_FALSE(ed.buffer.changed);
}

TEST_F(ColonTest, EditOfAMissingFileGivesAnEmptyBufferUnderItsName) {
  editNew("a", "a1\n");
  type("e nothere<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{""}));
  EXPECT_EQ(ed.files.fileName, "nothere");
}

TEST_F(ColonTest, FileListQueuesTheEditCommand) {
  ed.colon.fileArgs = {"a", "b", "c"};
  ed.colon.fileArgCount = 3;
  // The steps build on each other, as the index is not reset between them. A command starting with
  // n or p is known by that letter alone, so "nx" and "print" work. The ! counts only right after
  // n, p or rew: "n!" queues ":e!", while "next!" and "rewind!" queue a plain ":e". At either end
  // of the list the index stays and nothing is queued.
  struct Step {
    const char* keys;
    int index;
    const char* queued;
    const char* message;  // the typed line stays when nothing is shown
  } steps[] = {
      {"p<CR>", 0, "", "No more files!"},   {"n<CR>", 1, ":e b\n", ":n"},
      {"n!<CR>", 2, ":e! c\n", ":n!"},      {"nx<CR>", 2, "", "No more files!"},
      {"print<CR>", 1, ":e b\n", ":print"}, {"p! x<CR>", 0, ":e! a\n", ":p! x"},
      {"next!<CR>", 1, ":e b\n", ":next!"}, {"rew<CR>", 0, ":e a\n", ":rew"},
      {"n<CR>", 1, ":e b\n", ":n"},         {"rewind!<CR>", 0, ":e a\n", ":rewind!"},
      {"rew!<CR>", 0, ":e! a\n", ":rew!"},
  };
  for (const Step& s : steps) {
    showMessage(ed, "");
    // Nothing runs the queued edit here, so it is dropped before the next step's keys are read.
    ed.input = InputQueue{};
    type(s.keys);
    EXPECT_EQ(ed.colon.fileArgIndex, s.index) << s.keys;
    EXPECT_EQ(queued(), s.queued) << s.keys;
    EXPECT_EQ(message(), s.message) << s.keys;
  }
}

TEST_F(ColonTest, RewindWithOneFileDoesNothing) {
  ed.colon.fileArgs = {"a"};
  ed.colon.fileArgCount = 1;
  type("rew<CR>");
  EXPECT_EQ(queued(), "");
  // The typed line still stands on the row, so no message was shown either.
  EXPECT_EQ(message(), ":rew");
}

// A name the line editor would cut or misread is edited without queueing.
TEST_F(ColonTest, FileListNamesTheLineCannotHoldAreEditedDirectly) {
  const std::string longName(120, 'n');
  // Typed as a line, the first name would exceed 99 bytes, the @ in the second would erase what
  // came before it, and the third would lose its leading blank.
  for (const std::string& name : {longName, std::string("user@host"), std::string(" lead")}) {
    dir.write(name, "text\n");
    ed.colon.fileArgs = {"a", name};
    ed.colon.fileArgCount = 2;
    ed.colon.fileArgIndex = 0;
    type("n<CR>");
    EXPECT_EQ(queued(), "");
    EXPECT_EQ(ed.files.fileName, name);
    EXPECT_EQ(lines(), (std::vector<std::string>{"text"}));
  }
}

TEST_F(ColonTest, FileNameCommand) {
  ed.files.fileName = "old";
  ed.buffer.cursor = pos(5, 0);
  type("f<CR>");
  EXPECT_EQ(message(), "\"old\" line 5 of 10 -- 50 % --");
  // The rest of the line is the name, blanks included, and the old name does not become the
  // alternate.
  type("f new name<CR>");
  EXPECT_EQ(ed.files.fileName, "new name");
  EXPECT_EQ(message(), "\"new name\"");
  EXPECT_FALSE(ed.colon.altFileName);
}

TEST_F(ColonTest, ReadInsertsAfterTheCursorLine) {
  setLines({"a", "b"});
  dir.write("in", "x\ny\n");
  ed.undo.undoValid = true;
  type("2r in<CR>");
  EXPECT_EQ(lines(), (std::vector<std::string>{"a", "x", "y", "b"}));
  EXPECT_TRUE(ed.buffer.changed);
  EXPECT_FALSE(ed.undo.undoValid);
  EXPECT_EQ(ed.files.fileName, std::nullopt);
}

TEST_F(ColonTest, ShellRunsThroughTheCommandRunner) {
  platform.env["SHELL"] = "myshell";
  // The x is swallowed at the prompt and <CR> ends the wait, which leaves no keys over; the text
  // is then drawn again.
  type("sh<CR>x<CR>");
  EXPECT_EQ(platform.commands, (std::vector<std::string>{"myshell"}));
  EXPECT_NE(takeOutput().find("Press RETURN to continue"), std::string::npos);
  EXPECT_TRUE(platform.keys.empty());
  EXPECT_EQ(screen().row(0), "line1");

  // Without SHELL the command run is "command". A failed start does not wait for RETURN, so no
  // further key is supplied.
  platform.env.erase("SHELL");
  platform.commandResult = -1;
  type("sh<CR>");
  EXPECT_EQ(platform.commands.back(), "command");
  EXPECT_EQ(message(), "Exec failed");
}

// Any bytes as a command line: run or refused, never a crash, and the text
// changes only through the commands that read files.
TEST_F(ColonTest, RandomCommandLines) {
  const std::vector<std::string> pieces = {"w",  "q",      "e",  "r",   "n",   "p",  "f",  "set ",
                                           "ts", "lines=", "no", "all", "=",   ".",  "$",  ",",
                                           "'",  "+",      "-",  "!",   "#",   " ",  "\t", "1",
                                           "9",  "0",      "x",  "wq",  "rew", "ta", "@",  "\b"};
  // The fixed seed gives the same lines on each run, so a failing round can be repeated by its
  // number.
  std::mt19937 random(6);
  const std::vector<std::string> original = {"one", "two", "three"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t length = random() % 40;
    while (text.size() < length) {
      if (random() % 2 == 0) {
        text += pieces[random() % pieces.size()];
      } else {
        char c = static_cast<char>(random() % 256);
        // A zero byte would also end the text early where it is passed as a C string.
        if (c != '/' && c != '\0') text += c;  // every name stays in the test's directory
      }
    }
    // 98 bytes is the longest given line that is run rather than ignored.
    text.resize(std::min<size_t>(text.size(), 98));
    setLines(original);
    ed.buffer.changed = false;
    ed.files.fileName.reset();
    ed.input = InputQueue{};
    // A carriage return among the random bytes ends a typed line early and leaves the rest of its
    // keys behind.
    platform.keys.clear();
    try {
      if (round % 2 == 0) {
        doColonCommand(ed, ':', text.c_str());
      } else {
        platform.addKeys(text + "\r");
        doColonCommand(ed, ':', nullptr);
      }
    } catch (const ProgramExit&) {
    }
    // Only an edit (which names the buffer) or a read (which marks it
    // changed) may change the text.
    if (!ed.files.fileName && !ed.buffer.changed) {
      EXPECT_EQ(lines(), original) << "round " << round;
    }
    // Holds for typed and given lines alike, and also after a round that left the editor.
    ASSERT_LE(ed.colon.commandLine.size(), 99u);
  }
}

}  // namespace
