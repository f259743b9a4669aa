/*
 * Runs the whole editor on a scripted platform, ends it from outside, and checks what is left on
 * disk and on standard error. Most cases go through run(), which queues the keys, then the signal,
 * and turns the exit exception into a status. Relative names resolve inside the test's temporary
 * directory. One case sets up the editor itself, to call the interface of the crash handler
 * directly. Runs within a test share platform and directory, so the loops clear old output and
 * remove old rescue files.
 */
#include "startup/rescue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "editor.h"
#include "support/keys.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

namespace {

// The editor on notes.txt, ended from outside after its keys.
class RescueTest : public testing::Test {
 protected:
  RescueTest() {
    dir.write("notes.txt", "one\ntwo\n");
    // Keeps rescued lines ending in a bare newline. A test that wants carriage returns replaces
    // EXINIT before it calls run().
    platform.env["EXINIT"] = "set noreturn";
  }

  // Signal 0 queues none: the run then ends when the keys run out, or by a signal the test armed
  // itself. A normal return gives -1, which cannot pass for 128 plus a signal number.
  int run(const std::string& keys, int signal, std::vector<std::string> words = {"notes.txt"}) {
    platform.addKeys(parseKeys(keys));
    if (signal != 0) platform.addSignal(signal);
    try {
      runEditor(platform, fullProfile, words);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }

  TempDir dir;
  TestPlatform platform;
};

TEST_F(RescueTest, SignalsThatEndTheProgramRescueTheChangedBufferFirst) {
  for (int signal : {SIGHUP, SIGTERM, SIGQUIT, SIGINT, SIGUSR1, SIGPIPE, SIGALRM, SIGRTMIN}) {
    platform.errors.clear();
    // On Linux SIGTERM is 15, so its round expects 143. The keys open a line above the first one,
    // which is why "zero" leads the rescued text.
    EXPECT_EQ(run("Ozero<Esc>", signal), 128 + signal);
    EXPECT_EQ(dir.read("notes.txt.rescue"), "zero\none\ntwo\n") << strsignal(signal);
    EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to notes.txt.rescue\n");
    EXPECT_EQ(dir.read("notes.txt"), "one\ntwo\n");
    // Left in place, the file would keep its name taken and send the next round to
    // notes.txt.rescue1.
    std::filesystem::remove("notes.txt.rescue");
  }
}

TEST_F(RescueTest, NothingIsWrittenWithoutChanges) {
  EXPECT_EQ(run("jk", SIGHUP), 128 + SIGHUP);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  EXPECT_EQ(platform.errors, "");
}

// From a terminal the end of the keys is a lost connection; from a pipe it
// is the end of a script.
TEST_F(RescueTest, TheEndOfTheKeysRescuesOnlyFromATerminal) {
  for (bool terminal : {true, false}) {
    // A fresh platform for each round, since the keyboard kind must be set before the start. The x
    // makes an unsaved change both times, so only the kind of keyboard decides about the rescue.
    TestPlatform other;
    other.env["EXINIT"] = "set noreturn";
    other.keyboardTerminal = terminal;
    other.addKeys("x");
    try {
      runEditor(other, fullProfile, {"notes.txt"});
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(dir.exists("notes.txt.rescue"), terminal);
    const std::string rescued =
        terminal ? "kavrin: unsaved changes written to notes.txt.rescue\n" : "";
    EXPECT_EQ(other.errors, rescued + "kavrin: end of input\n");
    std::filesystem::remove("notes.txt.rescue");
  }
}

// Anything at a name takes it, a link to nothing too: nothing is made
// where it points.
TEST_F(RescueTest, TakenNamesAreKeptAndTheNextNumberIsUsed) {
  // A check that follows links would call this name free, and a plain creating open would then
  // make the file "nowhere".
  ASSERT_EQ(::symlink("nowhere", "notes.txt.rescue"), 0);
  dir.write("notes.txt.rescue1", "old");
  run("x", SIGTERM);
  EXPECT_EQ(std::filesystem::read_symlink("notes.txt.rescue"), "nowhere");
  EXPECT_FALSE(dir.exists("nowhere"));
  EXPECT_EQ(dir.read("notes.txt.rescue1"), "old");
  EXPECT_EQ(dir.read("notes.txt.rescue2"), "ne\ntwo\n");
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to notes.txt.rescue2\n");
}

TEST_F(RescueTest, EveryNameTakenGivesUp) {
  dir.write("notes.txt.rescue", "");
  // The plain name and 1 to 98 are taken, so the first run gets 99, the last number tried. That
  // file then fills the row, and the second run finds no name.
  for (int n = 1; n <= 98; ++n) dir.write("notes.txt.rescue" + std::to_string(n), "");
  run("x", SIGTERM);
  EXPECT_EQ(dir.read("notes.txt.rescue99"), "ne\ntwo\n");
  platform.errors.clear();
  run("x", SIGTERM);
  EXPECT_FALSE(dir.exists("notes.txt.rescue100"));
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes could not be saved\n");
}

TEST_F(RescueTest, ADirectoryThatRefusesFallsBackToHome) {
  std::filesystem::create_directories("sub");
  std::filesystem::create_directories("home");
  dir.write("sub/notes.txt", "one\n");
  // Only this one path refuses. The rescue in HOME keeps the file's last name part and drops
  // "sub/".
  platform.failOpenWrite.insert("sub/notes.txt.rescue");
  platform.env["HOME"] = dir.path() + "/home";
  run("x", SIGHUP, {"sub/notes.txt"});
  EXPECT_EQ(dir.read("home/notes.txt.rescue"), "ne\n");
  EXPECT_EQ(platform.errors,
            "kavrin: unsaved changes written to " + dir.path() + "/home/notes.txt.rescue\n");
}

TEST_F(RescueTest, AFailedWriteLeavesNoPartOfTheFile) {
  // Here the write fails, not the open, so a file may already exist by then and has to be removed
  // again.
  platform.failWrite.insert("notes.txt.rescue");
  run("x", SIGHUP);
  EXPECT_FALSE(dir.exists("notes.txt.rescue"));
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes could not be saved\n");
}

TEST_F(RescueTest, NamesAndLineEnds) {
  platform.env["EXINIT"] = "set return";
  // No words means no file name, so the rescue is called kavrin.rescue.
  run("ax<Esc>", SIGHUP, {});
  EXPECT_EQ(dir.read("kavrin.rescue"), "x\r\n");
  TestPlatform other;
  // No Esc follows: the signal arrives while the insert is still open, and the text is rescued all
  // the same.
  other.addKeys("ax");
  other.addSignal(SIGHUP);
  try {
    // The name is split into two literals because \x takes every hex digit after it, and c is one.
    // In the message the escape byte shows as ^[, so it cannot act on the terminal.
    runEditor(other, fullProfile,
              {"a\x1b"
               "c"});
  } catch (const ProgramExit&) {
  }
  EXPECT_EQ(other.errors, "kavrin: unsaved changes written to a^[c.rescue\n");
}

// A name one byte too long for the file system with ".rescue" after it.
std::string longName() {
  // 246 and 4 make 250 bytes, a valid name by itself; the 7 of ".rescue" bring it to 257, above
  // the usual limit of 255.
  return std::string(246, 'n') + ".txt";
}

TEST_F(RescueTest, ANameTooLongGivesWayToTheProcessNumber) {
  struct Case {
    const char* what;
    bool directoryRefuses;
    std::string written;  // in the test's directory
  };
  const std::vector<Case> cases = {
      {"beside the file", false, "sub/kavrin-4242.rescue"},
      {"in HOME", true, "home/kavrin-4242.rescue"},
  };
  for (const Case& c : cases) {
    // Both folders are rebuilt so that the first round's rescue file cannot take a name in the
    // second.
    std::filesystem::remove_all("sub");
    std::filesystem::remove_all("home");
    std::filesystem::create_directories("sub");
    std::filesystem::create_directories("home");
    const std::string file = "sub/" + longName();
    dir.write(file, "one\n");
    platform.env["HOME"] = dir.path() + "/home";
    platform.errors.clear();
    platform.failOpenWrite.clear();
    // The path refused is the one with the process number: the short name, not the long one, must
    // carry over to HOME.
    if (c.directoryRefuses) platform.failOpenWrite.insert("sub/kavrin-4242.rescue");
    run("x", SIGTERM, {file});
    EXPECT_EQ(dir.read(c.written), "ne\n") << c.what;
    const std::string shown = c.directoryRefuses ? dir.path() + "/" + c.written : c.written;
    EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to " + shown + "\n") << c.what;
  }
}

TEST_F(RescueTest, TheProcessNumberNameTakesANumberWhenTaken) {
  dir.write(longName(), "one\n");
  dir.write("kavrin-4242.rescue", "older");
  run("x", SIGTERM, {longName()});
  EXPECT_EQ(dir.read("kavrin-4242.rescue"), "older");
  EXPECT_EQ(dir.read("kavrin-4242.rescue1"), "ne\n");
  EXPECT_EQ(platform.errors, "kavrin: unsaved changes written to kavrin-4242.rescue1\n");
}

// On a terminal the message goes below the text, on the emptied bottom row.
TEST_F(RescueTest, MessagesOnTheWayOutGoToTheBottomRow) {
  platform.keyboardTerminal = true;
  // With 0 the keys run out on a terminal, which counts as a lost connection, so both rounds leave
  // a rescue file to remove.
  for (int signal : {SIGTERM, 0}) {
    platform.output.clear();
    run("jx", signal);
    ScreenModel screen;
    screen.feed(platform.output);
    // Rows count from 0, so 24 is the last of 25. Row 1 reads "wo" because j went to "two" and x
    // took its first letter: the text stays on the screen.
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorCol(), 0);
    EXPECT_EQ(screen.row(24), "");
    EXPECT_EQ(screen.row(1), "wo");
    std::filesystem::remove("notes.txt.rescue");
  }
}

// The signal comes while a long piece of work runs: it ends the work, and
// the rescue holds the buffer as it was before that command.
TEST_F(RescueTest, AReadGivesWayToAnEndingSignalAndItsLinesAreTakenOut) {
  std::string big;
  while (big.size() < (3u << 20)) big += "a line read from a large file\n";
  dir.write("big.txt", big);
  // The signal is tied to the read of this file, so run() gets 0. The x done before stays in the
  // rescue; the lines read so far do not.
  platform.signalDuringRead["big.txt"] = SIGTERM;
  EXPECT_EQ(run("x:r big.txt<CR>", 0), 128 + SIGTERM);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\ntwo\n");
}

TEST_F(RescueTest, ASearchGivesWayToAnEndingSignal) {
  // Order matters: these keys are queued before the signal, so that it falls on the Enter run()
  // adds, which starts the search.
  platform.addKeys(parseKeys("x/no such text"));
  platform.addSignalDuringKey(SIGTERM);
  EXPECT_EQ(run("<CR>", 0), 128 + SIGTERM);
  EXPECT_EQ(dir.read("notes.txt.rescue"), "ne\ntwo\n");
  EXPECT_EQ(platform.output.find("Pattern not found"), std::string::npos)
      << "the search ran to its end";
}

// What the handler of a crash gets: the buffer's lines with the line ends
// of a write, the file's name, and the way to the bottom row.
TEST_F(RescueTest, TheCrashHandlerReadsTheBufferThroughItsRescue) {
  Editor ed(platform, fullProfile);
  initBuffer(ed);
  termInit(ed);
  ASSERT_EQ(platform.crashRescue, &ed.rescue);
  readFile(ed, "notes.txt", ed.buffer.fileStart, false);
  const CrashRescue& rescue = *platform.crashRescue;
  // The callback is a plain function with a void pointer, so the lambda inside captures nothing
  // and reaches the string through its sink argument. Returning true asks for the next piece.
  auto text = [&] {
    std::string got;
    rescue.writeText(
        [](void* sink, const char* data, size_t n) {
          static_cast<std::string*>(sink)->append(data, n);
          return true;
        },
        &got);
    return got;
  };
  EXPECT_FALSE(rescue.unsaved());
  EXPECT_STREQ(rescue.fileName(), "notes.txt");
  EXPECT_EQ(text(), "one\ntwo\n");
  // Both fields are set directly, without a key: the rescue looks at the live editor on each call
  // and keeps no copy of these settings.
  ed.buffer.changed = true;
  ed.params[param::returnCr] = 1;
  EXPECT_TRUE(rescue.unsaved());
  EXPECT_EQ(text(), "one\r\ntwo\r\n");
  EXPECT_STREQ(rescue.toBottomRow(), "\x1b[25;1H\x1b[K");
  ed.term.rows = 9;
  EXPECT_STREQ(rescue.toBottomRow(), "\x1b[9;1H\x1b[K");

  // A damaged link back to an earlier line is not followed round for ever.
  Line* first = ed.buffer.fileStart.line;
  Line* second = first->next;
  Line* end = second->next;
  second->next = first;
  const std::string looped = text();
  EXPECT_EQ(looped.rfind("one\r\ntwo\r\n", 0), 0u);
  // Each line here is 5 bytes with its \r\n, so the bound says that no more lines come out than
  // the pool has records.
  EXPECT_LE(looped.size(), ed.buffer.linePool.records * 5);
  // The true link goes back before the next check, which needs the whole list again.
  second->next = end;
  // Keys that repeat, as while a read links its lines in, still lead on.
  const uint32_t key = second->key;
  second->key = first->key;
  EXPECT_EQ(text(), "one\r\ntwo\r\n");
  second->key = key;

  // A sink that refuses ends the text.
  int pieces = 0;
  rescue.writeText(
      [](void* sink, const char*, size_t) {
        ++*static_cast<int*>(sink);
        // Exactly one call is expected: after a refusal no further piece may be offered.
        return false;
      },
      &pieces);
  EXPECT_EQ(pieces, 1);
  ed.files.fileName.reset();
  EXPECT_EQ(rescue.fileName(), nullptr);
}

TEST_F(RescueTest, ARescueFileBesideIsNamedInTheReadReport) {
  struct Case {
    std::vector<std::string> rescues;
    std::string report;
  };
  const std::string read = "\"notes.txt\" 2 lines, 8 characters";
  const std::vector<Case> cases = {
      {{}, read},
      {{"notes.txt.rescue"}, read + " (rescue file notes.txt.rescue)"},
      {{"notes.txt.rescue", "notes.txt.rescue3"}, read + " (rescue file notes.txt.rescue3)"},
      {{"notes.txt.rescue7"}, read + " (rescue file notes.txt.rescue7)"},
      {{"other.txt.rescue"}, read},
  };
  for (const Case& c : cases) {
    for (const std::string& name : c.rescues) dir.write(name, "rescued\n");
    platform.output.clear();
    run("", 0);
    ScreenModel screen;
    screen.feed(platform.output);
    EXPECT_EQ(screen.row(24), c.report);
    for (const std::string& name : c.rescues) std::filesystem::remove(name);
  }
}

TEST_F(RescueTest, OnlyAFileReadForEditingGetsTheNote) {
  // The rescue file does lie beside other.txt, so only the way of reading, :r into another buffer,
  // keeps the note away.
  dir.write("other.txt", "x\n");
  dir.write("other.txt.rescue", "x\n");
  run(":r other.txt<CR>", 0);
  ScreenModel screen;
  screen.feed(platform.output);
  EXPECT_EQ(screen.row(24), "\"other.txt\" 1 lines, 2 characters");
}

}  // namespace
