#include "platform/posix/posix_platform.h"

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
constexpr int backspaceKey = 8;

// What the signal handlers need to put the terminal back and to tell the
// editor what came: the only mutable globals of the program.
struct termios foundMode;
std::atomic<bool> rawModeOn{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// A hang-up or termination the editor has still to act on.
std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The process went on after a stop: the screen must be drawn again.
std::atomic<bool> continued{false};
// A byte written here wakes the wait for a key when a signal comes.
int wakePipe[2] = {-1, -1};

// Every signal whose default action ends or stops the program, and SIGCONT;
// the real-time signals end it too and are taken from their range.
constexpr int handledSignals[] = {SIGINT,    SIGPIPE,   SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV,
                                  SIGBUS,    SIGABRT,   SIGFPE,  SIGILL,  SIGSYS,  SIGXCPU,
                                  SIGXFSZ,   SIGVTALRM, SIGPROF, SIGTRAP, SIGIO,   SIGPWR,
                                  SIGSTKFLT, SIGHUP,    SIGTERM, SIGQUIT, SIGTSTP, SIGCONT};
// The actions found, by signal, taken back before a signal is raised again:
// the default action, or a sanitizer's report in a test build.
struct sigaction foundActions[NSIG];

bool isRescueSignal(int signal) {
  return signal == SIGHUP || signal == SIGTERM || signal == SIGQUIT;
}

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

void wakeKeyRead() {
  const int saved = errno;
  [[maybe_unused]] auto r = ::write(wakePipe[1], "", 1);
  errno = saved;
}

void drainWakePipe() {
  char bytes[64];
  while (::read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Puts the action found back and raises the signal with it.
void raiseAsFound(int signal) {
  ::sigaction(signal, &foundActions[signal], nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
}

// The action found ends the program: the default one, or a sanitizer's
// report of a fault.
void restoreAndRaise(int signal) {
  restoreTerminal();
  raiseAsFound(signal);
}

// The editor writes a rescue file before it ends: the key read returns.
void recordEndingSignal(int signal) {
  endingSignal.store(signal);
  wakeKeyRead();
}

void noteContinued(int) {
  continued.store(true);
  wakeKeyRead();
}

void installHandler(int signal, void (*handler)(int));

// The terminal goes back to the shell as found before the process stops,
// and raw mode comes back when it goes on.
void stopWithTerminalRestored(int signal) {
  const int saved = errno;
  const bool wasRaw = rawModeOn.load();
  restoreTerminal();
  raiseAsFound(signal);
  // Here once SIGCONT has come.
  if (wasRaw) enterRawMode();
  installHandler(signal, stopWithTerminalRestored);
  errno = saved;
}

void (*handlerFor(int signal))(int) {
  if (isRescueSignal(signal)) return recordEndingSignal;
  if (signal == SIGTSTP) return stopWithTerminalRestored;
  if (signal == SIGCONT) return noteContinued;
  return restoreAndRaise;
}

// No SA_RESTART: a signal ends the wait for a key at once.
void installHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void takeOver(int signal) {
  struct sigaction found;
  ::sigaction(signal, nullptr, &found);
  auto handler = handlerFor(signal);
  // A signal the caller chose to ignore (nohup) stays ignored.
  if (found.sa_handler == SIG_IGN || found.sa_handler == handler) return;
  foundActions[signal] = found;
  installHandler(signal, handler);
}

void installSignalHandlers() {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  for (int signal : handledSignals) takeOver(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) takeOver(signal);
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

bool signalPending() {
  return endingSignal.load() != 0 || continued.load();
}

// -1 at the end of input, on an error, or once a signal the editor must act
// on has come; the wake pipe ends the wait when the signal comes during it.
int readByte() {
  for (;;) {
    if (signalPending()) return -1;
    struct pollfd waits[2] = {{0, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (waits[1].revents != 0) {
      drainWakePipe();
      continue;
    }
    unsigned char c;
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
  installSignalHandlers();
  if (!keyboardIsTerminal_ || rawModeOn.load() || ::tcgetattr(0, &foundMode) != 0) return;
  // What the Backspace key sends, when it is not the editor's backspace already.
  const cc_t erase = foundMode.c_cc[VERASE];
  if (erase != _POSIX_VDISABLE && erase != backspaceKey) eraseKey_ = erase;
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
      decoder_.feed(static_cast<unsigned char>(byte == eraseKey_ ? backspaceKey : byte));
    } else if (decoder_.awaitingMore()) {
      decoder_.timeOut();  // what was read still counts
    } else {
      return -1;
    }
  }
}

bool PosixPlatform::keyboardIsTerminal() {
  return keyboardIsTerminal_;
}

int PosixPlatform::takeSignal() {
  if (int signal = endingSignal.load(); signal != 0) return signal;
  return continued.exchange(false) ? SIGCONT : 0;
}

void PosixPlatform::endBySignal(int signal) {
  restoreTerminal();
  raiseAsFound(signal);
  // An action found that let the program live on.
  ::_exit(128 + signal);
}

void PosixPlatform::writeOutput(const char* data, size_t n) {
  useTerminal();
  outputBytes_.clear();
  translateNewlines(outputBytes_, data, n);
  writeAll(1, outputBytes_.data(), outputBytes_.size());
}

void PosixPlatform::writeError(const std::string& text) {
  // In raw mode the terminal no longer adds the CR itself.
  if (rawModeOn.load() && ::isatty(2) == 1) {
    const std::string out = translateNewlines(text.data(), text.size());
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
