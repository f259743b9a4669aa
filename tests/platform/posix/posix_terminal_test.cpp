// The POSIX platform on a real terminal: a pseudo-terminal whose far side the
// test types into, with the platform in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/posix/posix_platform.h"
#include "support/test_platform.h"

namespace {

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// How long a wait for the child may take: long enough for a sanitizer build
// on a busy machine, and a wait that holds ends at once.
constexpr auto patience = std::chrono::seconds(60);

// True once `holds` does, checked every few milliseconds until the patience
// runs out.
bool waitUntil(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool isRaw(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (t.c_iflag & (IXON | ICRNL | INLCR | IGNCR)) == 0 && (t.c_oflag & OPOST) == 0 &&
         t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
}

// A child process whose standard input and output are the terminal's near
// side; it tells the test what it saw through a pipe of ints.
class TerminalChild {
 public:
  explicit TerminalChild(const std::function<void(PosixPlatform&, int report)>& body) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slaveName_ = ::ptsname(master_);
    slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ::tcgetattr(slave_, &found_);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      struct rlimit noCore {
        0, 0
      };
      ::setrlimit(RLIMIT_CORE, &noCore);
      // As in a program of its own: no sanitizer's handlers to take back.
      for (int signal : {SIGHUP, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
        ::signal(signal, SIG_DFL);
      }
      // A group of its own, so that a stop signal is not discarded as it is
      // for an orphaned group.
      ::setpgid(0, 0);
      ::close(pipeEnds[0]);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      // The keyboard ends when the test closes its side.
      ::close(master_);
      ::close(slave_);
      {
        PosixPlatform platform;
        body(platform, pipeEnds[1]);
      }
      ::_exit(0);
    }
    ::close(pipeEnds[1]);
    report_ = pipeEnds[0];
  }
  // The keyboard ends first, so that a child still waiting for a key ends too.
  ~TerminalChild() {
    closeKeyboard();
    if (pid_ > 0) wait();
    for (int fd : {slave_, report_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  bool started() const { return pid_ > 0; }
  const std::string& slaveName() const { return slaveName_; }
  void type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeKeyboard() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // What the child wrote to the terminal, until `text` has come.
  std::string screenUntil(const std::string& text) {
    std::string seen;
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (::poll(&p, 1, std::chrono::milliseconds(patience).count()) <= 0) break;
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, got);
    }
    return seen;
  }
  // What the child reported next; -2 when it reported nothing for the whole patience.
  int next() {
    struct pollfd p {
      report_, POLLIN, 0
    };
    int value = -2;
    if (::poll(&p, 1, std::chrono::milliseconds(patience).count()) <= 0) return value;
    return ::read(report_, &value, sizeof value) == sizeof value ? value : -2;
  }
  void kill(int signal) { ::kill(pid_, signal); }
  // True once the child sleeps in a system call.
  bool waitAsleep() {
    return waitUntil([this] {
      std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      return state == "S";
    });
  }
  // True once the child has read every byte typed.
  bool waitKeysRead() {
    return waitUntil([this] {
      int unread = 0;
      return ::ioctl(slave_, FIONREAD, &unread) == 0 && unread == 0;
    });
  }
  // True once the child has stopped.
  bool waitStopped() {
    bool stopped = false;
    return waitUntil([this, &stopped] {
             int status = 0;
             if (::waitpid(pid_, &status, WUNTRACED | WNOHANG) != pid_) return false;
             stopped = WIFSTOPPED(status);
             return true;
           }) &&
           stopped;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  bool modeAsFound() const {
    termios now;
    ::tcgetattr(slave_, &now);
    return sameMode(now, found_);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  std::string slaveName_;
  termios found_{};
};

void send(int report, int value) {
  [[maybe_unused]] auto r = ::write(report, &value, sizeof value);
}

int rawNow() {
  termios t;
  ::tcgetattr(0, &t);
  return isRaw(t) ? 1 : 0;
}

TEST(PosixTerminalTest, RawModeDecodingAndTheModeRestored) {
  TerminalChild child([](PosixPlatform& platform, int report) {
    platform.writeOutput("ready\n", 6);
    send(report, rawNow());
    // The end of the keys ends the loop too: a child whose test is gone
    // must not spin on a closed terminal.
    for (int key; (key = platform.readKey()) >= 0 && key != 'q';) send(report, key);
    send(report, -1);
    platform.exitProgram(3);
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.screenUntil("ready\r\n"), "ready\r\n");
  EXPECT_EQ(child.next(), 1);
  // Bytes of one sequence come together; a lone ESC is delivered once the
  // wait for its sequence has run out.
  child.type(
      "\x1b[A\r\x03\x13\x1a"
      "a\x1b[2~\x1bOP\x1b");
  std::vector<int> keys;
  for (int key; (key = child.next()) >= 0;) {
    keys.push_back(key);
    if (key == 27) break;
  }
  child.type("[Bq");
  for (int key; (key = child.next()) >= 0;) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{keycode::up, '\r', 3, 19, 26, 'a', keycode::insert, keycode::f1,
                                    27, '[', 'B'}));
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_TRUE(child.modeAsFound());
}

// In raw mode the terminal adds no CR of its own: the layer adds it to what
// goes to standard error as well.
TEST(PosixTerminalTest, StandardErrorOnTheRawTerminalGetsCrLf) {
  TerminalChild child([](PosixPlatform& platform, int) {
    ::dup2(1, 2);
    platform.writeOutput("ready\n", 6);
    platform.writeError("a\nb\n");
  });
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.screenUntil("b\r\n"), "ready\r\na\r\nb\r\n");
}

// A signal that ends the program only ends the key read, so that the editor
// can rescue its text first; it then ends the program by the same signal. A
// fault is handled where it happens.
TEST(PosixTerminalTest, FatalSignalsLeaveTheModeAsFound) {
  for (int signal :
       {SIGHUP, SIGTERM, SIGQUIT, SIGINT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV, SIGBUS,
        SIGABRT, SIGFPE, SIGPROF, SIGTRAP, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    TerminalChild child([](PosixPlatform& platform, int report) {
      platform.writeOutput("ready", 5);
      platform.readKey();
      const int taken = platform.takeSignal();
      send(report, taken);
      send(report, rawNow());
      platform.endBySignal(taken);
    });
    ASSERT_TRUE(child.started());
    child.screenUntil("ready");
    EXPECT_FALSE(child.modeAsFound()) << strsignal(signal);
    child.kill(signal);
    const bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT ||
                       signal == SIGFPE || signal == SIGTRAP;
    if (!fault) {
      EXPECT_EQ(child.next(), signal);
      EXPECT_EQ(child.next(), 1) << "raw mode ended before the rescue";
    }
    int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    EXPECT_TRUE(child.modeAsFound()) << strsignal(signal);
  }
}

// Also when the caller left SIGCONT ignored: going on still asks for it.
TEST(PosixTerminalTest, AStopFromOutsideRestoresTheModeAndGoingOnAsksForTheScreen) {
  for (bool continueIgnored : {false, true}) {
    TerminalChild child([continueIgnored](PosixPlatform& platform, int report) {
      if (continueIgnored) ::signal(SIGCONT, SIG_IGN);
      platform.writeOutput("ready", 5);
      send(report, platform.readKey());
      send(report, platform.takeSignal());
      send(report, rawNow());
      send(report, platform.readKey());
    });
    ASSERT_TRUE(child.started());
    child.screenUntil("ready");
    child.kill(SIGTSTP);
    ASSERT_TRUE(child.waitStopped()) << continueIgnored;
    EXPECT_TRUE(child.modeAsFound()) << continueIgnored;
    child.kill(SIGCONT);
    ASSERT_EQ(child.next(), -1) << continueIgnored;
    EXPECT_EQ(child.next(), SIGCONT) << continueIgnored;
    EXPECT_EQ(child.next(), 1) << continueIgnored;
    child.type("x");
    EXPECT_EQ(child.next(), 'x') << continueIgnored;
  }
}

// The pseudo-terminal's erase character is DEL, as Backspace sends it.
TEST(PosixTerminalTest, TheEraseCharacterArrivesAsBackspace) {
  TerminalChild child([](PosixPlatform& platform, int report) {
    platform.writeOutput("ready", 5);
    for (int key; (key = platform.readKey()) >= 0 && key != 'q';) send(report, key);
  });
  ASSERT_TRUE(child.started());
  child.screenUntil("ready");
  child.type("\x7f\x08\x1b[A\x7fq");
  std::vector<int> keys;
  for (int i = 0; i < 4; ++i) keys.push_back(child.next());
  EXPECT_EQ(keys, (std::vector<int>{8, 8, keycode::up, 8}));
}

TEST(PosixTerminalTest, EndOfInputGivesMinusOneAfterThePendingBytes) {
  TerminalChild child([](PosixPlatform& platform, int report) {
    platform.writeOutput("ready", 5);
    for (int key; (key = platform.readKey()) >= 0;) send(report, key);
    send(report, -1);
    platform.exitProgram(1);
  });
  ASSERT_TRUE(child.started());
  child.screenUntil("ready");
  child.type("x\x1b[");
  // Closing the far side drops what the near side has not read yet: the
  // bytes have come once the first is taken, and are read once none wait.
  std::vector<int> keys{child.next()};
  ASSERT_TRUE(child.waitKeysRead());
  child.closeKeyboard();
  for (int key; (key = child.next()) >= 0;) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<int>{'x', 27, '['}));
  int status = child.wait();
  // The terminal is gone, so there is no mode left to check.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(PosixTerminalTest, CommandsRunInTheModeFoundAndRawModeComesBack) {
  TempDir dir;
  std::string before = "stty -g < " + dir.path() + "/tty > " + dir.path() + "/before";
  TerminalChild child([](PosixPlatform& platform, int report) {
    ::unsetenv("COMSPEC");
    platform.writeOutput("ready", 5);
    send(report, platform.runCommand("stty -g > during"));
    send(report, rawNow());
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(::symlink(child.slaveName().c_str(), "tty"), 0);
  child.screenUntil("ready");
  EXPECT_EQ(child.next(), 0);
  EXPECT_EQ(child.next(), 1);
  EXPECT_EQ(child.wait(), 0);
  ASSERT_EQ(std::system(before.c_str()), 0);
  EXPECT_FALSE(dir.read("during").empty());
  EXPECT_EQ(dir.read("during"), dir.read("before"));
}

// A terminal that takes no more output gives way to a signal that ends the
// program, so the text can still be rescued; also when the caller left the
// alarm ignored.
TEST(PosixTerminalTest, AWriteToAStuckTerminalGivesWayToAnEndingSignal) {
  for (bool alarmIgnored : {false, true}) {
    TerminalChild child([alarmIgnored](PosixPlatform& platform, int report) {
      if (alarmIgnored) ::signal(SIGALRM, SIG_IGN);
      platform.writeOutput("ready", 5);
      send(report, 0);
      const std::string screenful(1 << 16, 'x');
      while (platform.endingSignal() == 0) platform.writeOutput(screenful.data(), screenful.size());
      send(report, platform.endingSignal());
    });
    ASSERT_TRUE(child.started());
    child.screenUntil("ready");
    EXPECT_EQ(child.next(), 0) << alarmIgnored;
    // Nobody reads the terminal: its writes wait.
    ASSERT_TRUE(child.waitAsleep());
    child.kill(SIGTERM);
    EXPECT_EQ(child.next(), SIGTERM) << alarmIgnored;
  }
}

// A write past the file-size limit fails with the write error instead of
// ending the program, so that the text is kept.
TEST(PosixTerminalTest, AWritePastTheFileSizeLimitFailsAndTheProgramLivesOn) {
  TempDir dir;
  TerminalChild child([](PosixPlatform& platform, int report) {
    platform.writeOutput("ready", 5);
    struct rlimit small {
      16, 16
    };
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto out = platform.createNewFile("big", false);
    const std::string text(4096, 'a');
    const bool written = out && out->write(text.data(), text.size());
    send(report, written && out->close() ? 1 : 0);
  });
  ASSERT_TRUE(child.started());
  child.screenUntil("ready");
  EXPECT_EQ(child.next(), 0);
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
