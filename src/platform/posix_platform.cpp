#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// How long the bytes of a key's sequence may lag behind its ESC.
constexpr int sequenceWaitMs = 25;

// What the signal handlers need to put the terminal back: the only mutable
// globals of the program.
struct termios foundMode;
std::atomic<bool> rawModeOn{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int fatalSignals[] = {SIGHUP, SIGTERM, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr size_t fatalSignalCount = sizeof fatalSignals / sizeof fatalSignals[0];
// The actions found for them, taken back before the signal is raised again:
// the default action, or a sanitizer's report in a test build.
struct sigaction foundActions[fatalSignalCount];

// The one way back to the mode kavrin found; safe to call twice and from a
// signal handler (tcsetattr is async-signal-safe). The change is made at
// once: the output already written needs no other mode, and waiting for it
// to drain could hang on a stuck terminal.
void restoreTerminal() {
  if (!rawModeOn.load()) return;
  ::tcsetattr(0, TCSANOW, &foundMode);
  rawModeOn.store(false);
}

void enterRawMode() {
  struct termios raw = foundMode;
  raw.c_lflag &= ~(ECHO        // the editor draws what it wants shown
                   | ICANON    // keys one at a time, not lines
                   | ISIG      // Ctrl-C, Ctrl-Z and Ctrl-\ are keys, not signals
                   | IEXTEN);  // Ctrl-V and Ctrl-O reach the editor too
  raw.c_iflag &= ~(IXON        // Ctrl-S and Ctrl-Q are keys, not flow control
                   | ICRNL     // RETURN arrives as CR ...
                   | INLCR     // ... and Ctrl-J as LF, each as typed
                   | IGNCR);
  raw.c_oflag &= ~OPOST;  // the platform writes each LF as CR LF itself
  raw.c_cc[VMIN] = 1;     // a read waits for one byte ...
  raw.c_cc[VTIME] = 0;    // ... however long it takes
  rawModeOn.store(true);
  ::tcsetattr(0, TCSANOW, &raw);
}

// The signal stays blocked until the handler returns; then the action found
// ends the program (a fault simply happens again).
void restoreAndRaise(int signal) {
  restoreTerminal();
  for (size_t i = 0; i < fatalSignalCount; ++i) {
    if (fatalSignals[i] == signal) ::sigaction(signal, &foundActions[i], nullptr);
  }
  ::raise(signal);
}

void installSignalHandlers() {
  for (size_t i = 0; i < fatalSignalCount; ++i) {
    struct sigaction found;
    ::sigaction(fatalSignals[i], nullptr, &found);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (found.sa_handler == SIG_IGN || found.sa_handler == restoreAndRaise) continue;
    foundActions[i] = found;
    struct sigaction action {};
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    ::sigaction(fatalSignals[i], &action, nullptr);
  }
  // The screen size is the lines parameter, whatever the window does.
  ::signal(SIGWINCH, SIG_IGN);
}

void writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;  // a failed write to the terminal is ignored
    data += done;
    n -= static_cast<size_t>(done);
  }
}

void copyWithCrLf(std::string& out, const char* data, size_t n) {
  out.clear();
  out.reserve(n + n / 8);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') out += '\r';
    out += data[i];
  }
}

// -1 at the end of input or on an error.
int readByte() {
  unsigned char c;
  for (;;) {
    ssize_t got = ::read(0, &c, 1);
    if (got == 1) return c;
    if (got < 0 && errno == EINTR) continue;
    return -1;
  }
}

bool byteWithin(int milliseconds) {
  struct pollfd keyboard {
    0, POLLIN, 0
  };
  int ready;
  do {
    ready = ::poll(&keyboard, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  // An error or a hang-up is for the read to report.
  return ready != 0;
}

// While a command runs in the foreground, Ctrl-C and Ctrl-\ are the
// command's business, not the editor's.
class SignalsIgnored {
 public:
  SignalsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &interrupt_);
    ::sigaction(SIGQUIT, &ignore, &quit_);
  }
  ~SignalsIgnored() {
    ::sigaction(SIGINT, &interrupt_, nullptr);
    ::sigaction(SIGQUIT, &quit_, nullptr);
  }
  SignalsIgnored(const SignalsIgnored&) = delete;
  SignalsIgnored& operator=(const SignalsIgnored&) = delete;

 private:
  struct sigaction interrupt_;
  struct sigaction quit_;
};

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void startProcessor(char* const* argv, int errorPipe) {
  for (int signal : {SIGINT, SIGQUIT, SIGWINCH}) ::signal(signal, SIG_DFL);
  ::execvp(argv[0], argv);
  int error = errno;
  [[maybe_unused]] auto r = ::write(errorPipe, &error, sizeof error);
  ::_exit(127);
}

// True when the child reports through the pipe that exec failed.
bool execFailed(int errorPipe) {
  int error;
  ssize_t got;
  do {
    got = ::read(errorPipe, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}

int waitForExit(pid_t child) {
  int status;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Killed by a signal: reported as a shell would.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int runProcessor(const std::string& processor, const std::string& command) {
  std::vector<std::string> words{processor, "-c", command};
  char* argv[] = {words[0].data(), words[1].data(), words[2].data(), nullptr};
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) return -1;
  SignalsIgnored ignored;
  pid_t child = ::fork();
  if (child == 0) startProcessor(argv, errorPipe[1]);
  ::close(errorPipe[1]);
  bool failed = child < 0 || execFailed(errorPipe[0]);
  ::close(errorPipe[0]);
  if (child < 0) return -1;
  int status = waitForExit(child);
  return failed ? -1 : status;
}

}  // namespace

PosixPlatform::PosixPlatform() : keyboardIsTerminal_(::isatty(0) == 1) {}

PosixPlatform::~PosixPlatform() {
  restoreTerminal();
}

void PosixPlatform::useTerminal() {
  if (terminalInUse_) return;
  terminalInUse_ = true;
  if (!keyboardIsTerminal_ || rawModeOn.load() || ::tcgetattr(0, &foundMode) != 0) {
    ::signal(SIGWINCH, SIG_IGN);
    return;
  }
  installSignalHandlers();
  enterRawMode();
}

int PosixPlatform::readKey() {
  useTerminal();
  // Keys from a file or a pipe are taken as they are.
  if (!keyboardIsTerminal_) return readByte();
  return readTerminalKey();
}

int PosixPlatform::readTerminalKey() {
  for (;;) {
    if (decoder_.hasKey()) return decoder_.takeKey();
    if (decoder_.awaitingMore() && !byteWithin(sequenceWaitMs)) {
      decoder_.timeOut();
      continue;
    }
    int byte = readByte();
    if (byte >= 0) {
      decoder_.feed(static_cast<unsigned char>(byte));
    } else if (decoder_.awaitingMore()) {
      decoder_.timeOut();  // what was read still counts
    } else {
      return -1;
    }
  }
}

void PosixPlatform::writeOutput(const char* data, size_t n) {
  useTerminal();
  copyWithCrLf(outputBytes_, data, n);
  writeAll(1, outputBytes_.data(), outputBytes_.size());
}

void PosixPlatform::writeError(const std::string& text) {
  // In raw mode the terminal no longer adds the CR itself.
  if (rawModeOn.load() && ::isatty(2) == 1) {
    std::string out;
    copyWithCrLf(out, text.data(), text.size());
    writeAll(2, out.data(), out.size());
    return;
  }
  writeAll(2, text.data(), text.size());
}

std::optional<std::string> PosixPlatform::getEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PosixPlatform::sleepSeconds(int seconds) {
  struct timespec left {
    seconds, 0
  };
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int PosixPlatform::runCommand(const std::string& command) {
  const char* comspec = std::getenv("COMSPEC");
  const bool wasRaw = rawModeOn.load();
  restoreTerminal();
  int status = runProcessor(comspec != nullptr ? comspec : "/bin/sh", command);
  if (wasRaw) enterRawMode();
  return status;
}

void PosixPlatform::exitProgram(int status) {
  restoreTerminal();
  std::exit(status);
}
