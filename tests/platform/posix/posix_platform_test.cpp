/*
 * Runs the POSIX platform layer against real files, child processes and pipes, without a terminal.
 * The file tests share a fixture that gives each one a temporary directory and a platform, and
 * they compare text mode with binary mode byte for byte. The command tests set or clear COMSPEC
 * before building the platform, and a guard object puts the old value back afterwards. The pipe
 * test forks a child that reads keys and writes output, then reports each key it got to the
 * parent.
 */
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "support/test_platform.h"

namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  TempDir dir;
  PosixPlatform platform;

  // Reads the whole file in pieces of `piece` bytes.
  std::optional<std::string> readAll(const std::string& name, bool textMode, size_t piece) {
    // No value means the file couldn't be opened, which keeps it apart from an empty file's empty
    // string.
    auto in = platform.openRead(name, textMode);
    if (!in) return std::nullopt;
    std::string all;
    std::string chunk(piece, '\0');
    for (long got; (got = in->read(chunk.data(), piece)) > 0;) all.append(chunk.data(), got);
    return all;
  }

  bool writeAll(const std::string& name, bool textMode, const std::string& bytes) {
    // createNewFile refuses a name that is taken, and the callers write the same name again for
    // each case.
    std::filesystem::remove(name);
    auto out = platform.createNewFile(name, textMode);
    if (!out) return false;
    bool ok = out->write(bytes.data(), bytes.size());
    return out->close() && ok;
  }
};

TEST_F(PosixFilesTest, ReadingDropsCarriageReturnsAndEndsAtCtrlZ) {
  struct Case {
    std::string bytes;
    std::string text;
    std::string binary;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r\r\r\rc", "abc", "a\rb\r\r\r\rc"},
      {"ab\x1a"
       "cd\n",
       "ab",
       "ab\x1a"
       "cd\n"},
      {"\x1a"
       "a",
       "",
       "\x1a"
       "a"},
      {std::string("\0\xff\n", 3), std::string("\0\xff\n", 3), std::string("\0\xff\n", 3)},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    dir.write("f", c.bytes);
    // Small pieces split CR from LF and put Ctrl-Z at different places in a read; the result must
    // not depend on where a piece ends.
    for (size_t piece : {1, 2, 3, 65536}) {
      EXPECT_EQ(readAll("f", true, piece), c.text) << c.bytes << " in pieces of " << piece;
      EXPECT_EQ(readAll("f", false, piece), c.binary) << c.bytes << " in pieces of " << piece;
    }
  }
}

TEST_F(PosixFilesTest, NothingToReadIsNoFile) {
  std::filesystem::create_directory("sub");
  EXPECT_EQ(platform.openRead("missing", true), nullptr);
  EXPECT_EQ(platform.openRead("sub", false), nullptr);
}

TEST_F(PosixFilesTest, WritingInTextModeTurnsLineFeedsIntoCrLf) {
  // Longer than the file's own buffer, so the turn happens across a flush.
  std::string big(70000, 'x');
  // In text mode the CR lands at offset 65535 and its LF at 65536, so the pair straddles the 64
  // KiB mark.
  big[65535] = '\n';
  std::string bigText = big;
  bigText.insert(65535, "\r");
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"\r\n", "\r\r\n"},
      {"", ""},
      {big, bigText},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeAll("t", true, c.bytes));
    EXPECT_EQ(dir.read("t"), c.text);
    ASSERT_TRUE(writeAll("b", false, c.bytes));
    EXPECT_EQ(dir.read("b"), c.bytes);
  }
}

TEST_F(PosixFilesTest, RemoveAndSameFile) {
  dir.write("a", "A");
  dir.write("b", "A");
  // A hard link is the same file under a second name, whereas "b" only has equal contents.
  // Removing "hard" therefore leaves "a" in place.
  ASSERT_EQ(::link("a", "hard"), 0);
  EXPECT_TRUE(platform.sameFile("a", "hard"));
  EXPECT_TRUE(platform.sameFile("a", "./a"));
  EXPECT_FALSE(platform.sameFile("a", "b"));
  EXPECT_FALSE(platform.sameFile("a", "missing"));
  EXPECT_TRUE(platform.removeFile("hard"));
  EXPECT_FALSE(platform.removeFile("hard"));
  EXPECT_TRUE(dir.exists("a"));
}

// Sets or clears an environment variable for one test.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    // The old value is copied, since the pointer from getenv may not survive the setenv or
    // unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentValue() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable wasn't set before, so that the destructor unsets it instead of leaving
  // an empty value.
  std::optional<std::string> old_;
};

TEST(PosixCommandTest, RunsTheShellAndPassesItsStatus) {
  TempDir dir;
  // With COMSPEC cleared, a value from the caller's environment can't choose another processor.
  EnvironmentValue comspec("COMSPEC", nullptr);
  PosixPlatform platform;
  struct Case {
    const char* command;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"echo ran > out", 0},
      {"kill -TERM $$", 128 + 15},
      {"no-such-program-here 2>/dev/null", 127},  // the processor started; the command failed
  };
  // A command ended by a signal reports 128 plus its number, so SIGTERM gives 143.
  for (const Case& c : cases) EXPECT_EQ(platform.runCommand(c.command), c.status) << c.command;
  EXPECT_EQ(dir.read("out"), "ran\n");
}

TEST(PosixCommandTest, ComspecNamesTheProcessor) {
  TempDir dir;
  // The script brackets each argument it receives, so the expected output proves that the command
  // arrives as one argument after -c, with its spaces and `*` untouched.
  dir.write("processor", "#!/bin/sh\nprintf '[%s]' \"$@\" > args\nexit 5\n");
  ::chmod("processor", 0755);
  std::string processor = dir.path() + "/processor";
  EnvironmentValue comspec("COMSPEC", processor.c_str());
  PosixPlatform platform;
  EXPECT_EQ(platform.runCommand("ls -l *.txt"), 5);
  EXPECT_EQ(dir.read("args"), "[-c][ls -l *.txt]");
}

TEST(PosixCommandTest, AProcessorThatCannotStartIsMinusOne) {
  TempDir dir;
  // Unlike the script in the test above, this one gets no chmod, so it exists but can't be
  // executed. That must give -1 and not the shell's 127.
  dir.write("not-executable", "#!/bin/sh\nexit 0\n");
  for (std::string processor : {dir.path() + "/missing", dir.path() + "/not-executable"}) {
    EnvironmentValue comspec("COMSPEC", processor.c_str());
    PosixPlatform platform;
    EXPECT_EQ(platform.runCommand("exit 0"), -1) << processor;
  }
}

TEST(PosixPlatformTest, EnvironmentAndPauses) {
  EnvironmentValue set("KAVRIN_TEST_VALUE", "a b");
  EnvironmentValue unset("KAVRIN_TEST_UNSET", nullptr);
  PosixPlatform platform;
  EXPECT_EQ(platform.getEnv("KAVRIN_TEST_VALUE"), "a b");
  EXPECT_EQ(platform.getEnv("KAVRIN_TEST_UNSET"), std::nullopt);
  // A lower bound only: that the pause happens, never how fast anything is.
  const auto start = std::chrono::steady_clock::now();
  platform.sleepSeconds(1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

// Keys from a pipe are taken as they come, with no raw mode and no
// decoding; the output is what a terminal would get.
TEST(PosixPipeTest, KeysUnchangedAndOutputWithCrLf) {
  // Three pipes: keys to the child's input, its output to the screen pipe, and key codes back as
  // whole ints.
  int keys[2], screen[2], report[2];
  ASSERT_EQ(::pipe(keys), 0);
  ASSERT_EQ(::pipe(screen), 0);
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(keys[0], 0);
    ::dup2(screen[1], 1);
    // The child must drop its own copy of keys[1], or its key read would never see the end of
    // input.
    for (int fd : {keys[0], keys[1], screen[0], screen[1], report[0]}) ::close(fd);
    PosixPlatform platform;
    platform.writeOutput("a\nb\n", 4);
    // Only LF gains a CR, and nothing of one flush comes again in the next.
    platform.writeOutput("\r\nc", 3);
    for (int key; (key = platform.readKey()) >= 0;) {
      [[maybe_unused]] auto r = ::write(report[1], &key, sizeof key);
    }
    ::_exit(0);
  }
  // The reads below end only when no write end is left open, so the parent gives up its copies
  // here.
  for (int fd : {keys[0], screen[1], report[1]}) ::close(fd);
  // DEL too: only a terminal's erase character becomes backspace.
  const std::string typed = "\x1b[A\x1b\r\n\x03\x7f\xff";
  ASSERT_EQ(::write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ::close(keys[1]);
  std::vector<int> got;
  // Reading all the keys before the screen can't deadlock, as the child's few bytes of output fit
  // in the pipe.
  for (int key; ::read(report[0], &key, sizeof key) == sizeof key;) got.push_back(key);
  std::string shown;
  char buffer[64];
  for (ssize_t n; (n = ::read(screen[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(report[0]);
  ::close(screen[0]);
  std::vector<int> expected;
  // Going through unsigned char makes the last byte 255; as a negative value it would look like
  // the end of input.
  for (unsigned char c : typed) expected.push_back(c);
  EXPECT_EQ(got, expected);
  // The second write, "\r\nc", becomes "\r\r\nc": its LF gains a CR even though one already stands
  // before it.
  EXPECT_EQ(shown, "a\r\nb\r\n\r\r\nc");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
