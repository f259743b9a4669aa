// A crash of the program: its handler rescues the editor's text with
// async-signal-safe calls, restores the terminal and ends by the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "screen/terminal.h"
#include "startup/startup.h"
#include "support/test_platform.h"

namespace {

// A page that faults on every touch: a real SIGSEGV, not one sent.
volatile char* faultingPage() {
  static void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return static_cast<volatile char*>(page);
}

enum class Text { lines, faults, endless };

// The editor's side as the handler sees it.
class FakeRescue : public CrashRescue {
 public:
  FakeRescue(const char* name, bool unsaved, Text text)
      : name_(name), unsaved_(unsaved), text_(text) {}
  bool unsaved() const override { return unsaved_; }
  const char* fileName() const override { return name_; }
  // The rescue file the editor kept current, as it knew it.
  std::string kept;
  FileIdentity made;
  const char* keptFile(FileIdentity& identity) const override {
    identity = made;
    return kept.empty() ? nullptr : kept.c_str();
  }
  void writeText(bool (*put)(void*, const char*, size_t), void* sink) const override {
    if (text_ == Text::faults) (void)*faultingPage();
    do {
      if (!put(sink, "one\n", 4) || !put(sink, "two\n", 4)) return;
    } while (text_ == Text::endless);
  }
  const char* toBottomRow() const override { return "<bottom row>"; }

 private:
  const char* name_;
  bool unsaved_;
  Text text_;
};

struct Outcome {
  int status = 0;
  pid_t pid = 0;
  std::string screen;
  bool modeAsFound = false;
};

// The platform in a child on a pseudo-terminal, in raw mode, with its
// standard error in the file "errors"; the child then faults.
Outcome crashWith(const FakeRescue& rescue) {
  Outcome outcome;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return outcome;
  termios found;
  ::tcgetattr(slave, &found);
  outcome.pid = ::fork();
  if (outcome.pid == 0) {
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    // As in a program of its own: no sanitizer's handler to take back.
    ::signal(SIGSEGV, SIG_DFL);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    const int errors = ::open("errors", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(errors, 2);
    ::close(master);
    ::close(slave);
    PosixPlatform platform;
    platform.writeOutput("ready", 5);
    platform.setCrashRescue(&rescue);
    (void)*faultingPage();
    ::_exit(0);
  }
  // The terminal's far side reads until the child's end closes the near one;
  // both sides share one mode.
  ::close(slave);
  char buffer[256];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) {
    outcome.screen.append(buffer, static_cast<size_t>(got));
  }
  ::waitpid(outcome.pid, &outcome.status, 0);
  termios now;
  ::tcgetattr(master, &now);
  outcome.modeAsFound =
      now.c_lflag == found.c_lflag && now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag;
  ::close(master);
  return outcome;
}

TEST(PosixCrashTest, TheHandlerRescuesTheTextAndEndsByTheSignal) {
  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> taken;
    bool unsaved;
    Text text;
    std::string written;  // none when empty
    // A rescue file kept current: still the one the editor made, or
    // replaced by another file since.
    std::string kept = "";
    bool keptReplaced = false;
  };
  const std::string tooLong = "sub/" + std::string(246, 'n') + ".txt";
  const std::vector<Case> cases = {
      {"the file's own name", "sub/notes.txt", {}, true, Text::lines, "sub/notes.txt.rescue"},
      {"a taken name",
       "sub/notes.txt",
       {"sub/notes.txt.rescue"},
       true,
       Text::lines,
       "sub/notes.txt.rescue1"},
      {"no file named", nullptr, {}, true, Text::lines, "kavrin.rescue"},
      {"a directory that takes none",
       "missing/notes.txt",
       {},
       true,
       Text::lines,
       "home/notes.txt.rescue"},
      {"a name too long", tooLong.c_str(), {}, true, Text::lines, "sub/kavrin-PID.rescue"},
      {"no changes", "sub/notes.txt", {}, false, Text::lines, ""},
      {"a second fault", "sub/notes.txt", {}, true, Text::faults, ""},
      {"a rescue that never ends", "sub/notes.txt", {}, true, Text::endless, ""},
      {"over the kept file",
       "sub/notes.txt",
       {},
       true,
       Text::lines,
       "sub/notes.txt.rescue",
       "sub/notes.txt.rescue"},
      {"beside a kept file replaced",
       "sub/notes.txt",
       {"sub/notes.txt.rescue"},
       true,
       Text::lines,
       "sub/notes.txt.rescue1",
       "sub/notes.txt.rescue",
       true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::create_directories("sub");
    std::filesystem::create_directories("home");
    ::setenv("HOME", (dir.path() + "/home").c_str(), 1);
    for (const std::string& name : c.taken) dir.write(name, "older");
    FakeRescue rescue(c.file, c.unsaved, c.text);
    if (!c.kept.empty()) {
      if (!dir.exists(c.kept)) dir.write(c.kept, "snapshot");
      rescue.kept = c.kept;
      rescue.made = PosixPlatform().identify(c.kept);
      if (c.keptReplaced) ++rescue.made.modified;
    }
    const Outcome outcome = crashWith(rescue);
    ::unsetenv("HOME");
    EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGSEGV) << c.what;
    EXPECT_TRUE(outcome.modeAsFound) << c.what;
    for (const std::string& name : c.taken) EXPECT_EQ(dir.read(name), "older") << c.what;
    std::string written = c.written;
    if (const size_t at = written.find("PID"); at != std::string::npos) {
      written.replace(at, 3, std::to_string(outcome.pid));
    }
    if (written.empty()) {
      const bool anyRescue = std::filesystem::exists("sub/notes.txt.rescue") ||
                             std::filesystem::exists("home/notes.txt.rescue");
      EXPECT_FALSE(anyRescue) << c.what << ": no part of the text is left";
    } else {
      EXPECT_EQ(dir.read(written), "one\ntwo\n") << c.what;
      EXPECT_FALSE(dir.exists(written + "1") && c.taken.empty()) << c.what << ": one file";
      EXPECT_EQ(std::filesystem::status(written).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << c.what;
    }
    const std::string shown = written.rfind("home/", 0) == 0 ? dir.path() + "/" + written : written;
    std::string message;
    if (!written.empty()) message = "kavrin: unsaved changes written to " + shown + "\n";
    if (c.unsaved && c.text == Text::endless)
      message = "kavrin: unsaved changes could not be saved\n";
    EXPECT_EQ(dir.read("errors"), message) << c.what;
    // On the bottom row, below the text, when there is a message.
    EXPECT_EQ(outcome.screen.find("<bottom row>") != std::string::npos, !message.empty()) << c.what;
  }
}

// A folder's default ACL that lets another user read is not handed down:
// the rescue file is the user's alone from its first byte.
TEST(PosixCrashTest, TheRescueFileTakesNoACLFromItsFolder) {
  TempDir dir;
  std::filesystem::create_directories("sub");
  if (std::system("setfacl -d -m u:65534:r sub 2>/dev/null") != 0) {
    GTEST_SKIP() << "no ACLs here (setfacl missing or unsupported)";
  }
  FakeRescue rescue("sub/notes.txt", true, Text::lines);
  const Outcome outcome = crashWith(rescue);
  EXPECT_TRUE(WIFSIGNALED(outcome.status) && WTERMSIG(outcome.status) == SIGSEGV);
  EXPECT_EQ(dir.read("sub/notes.txt.rescue"), "one\ntwo\n");
  struct stat st;
  ASSERT_EQ(::stat("sub/notes.txt.rescue", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_LT(::getxattr("sub/notes.txt.rescue", "system.posix_acl_access", nullptr, 0), 0);
}

// The editor's own code giving up (a failed assertion) while it runs on
// the POSIX layer: a key no test sends by accident makes it abort.
class AbortingPlatform : public PosixPlatform {
 public:
  static constexpr int abortKey = 0xff;
  int readKey() override {
    const int key = PosixPlatform::readKey();
    if (key == abortKey) std::abort();
    return key;
  }
};

TEST(PosixCrashTest, AnAbortInsideTheEditorRescuesItsText) {
  TempDir dir;
  dir.write("notes.txt", "one\n");
  const std::string keys = "otwo\x1b\xff";
  int keyPipe[2];
  ASSERT_EQ(::pipe(keyPipe), 0);
  ASSERT_EQ(::write(keyPipe[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ::close(keyPipe[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct rlimit noCore {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::signal(SIGABRT, SIG_DFL);
    ::dup2(keyPipe[0], 0);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::dup2(::open("errors", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    AbortingPlatform platform;
    runEditor(platform, fullProfile, {"notes.txt"});
  }
  ::close(keyPipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_EQ(dir.read("notes.txt.rescue"), "one\ntwo\n");
  EXPECT_EQ(dir.read("errors"), "kavrin: unsaved changes written to notes.txt.rescue\n");
  EXPECT_EQ(dir.read("notes.txt"), "one\n");
}

}  // namespace
