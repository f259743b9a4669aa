#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/posix/crash_rescue.h"

namespace {

// How long the bytes of a key's sequence may lag behind its ESC.
constexpr int sequenceWaitMs = 25;
constexpr int backspaceKey = 8;
// How long output may wait for a stuck terminal once the program is to end.
constexpr unsigned giveUpSeconds = 1;

// What the signal handlers need to put the terminal back and to tell the
// editor what came: the only mutable globals of the program.
struct termios foundMode;
std::atomic<bool> rawModeOn{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Raw mode is what the editor works in, except while a command it runs has
// the terminal: going on after a stop brings it back.
std::atomic<bool> rawModeWanted{false};
// The first signal that ends the program, which the editor has still to act on.
std::atomic<int> pendingEndingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The process went on after a stop: the screen must be drawn again.
std::atomic<bool> continued{false};
// A byte written here wakes the wait for a key when a signal comes.
int wakePipe[2] = {-1, -1};
// The editor's text, for the handler of a crash.
std::atomic<const CrashRescue*> crashRescue{nullptr};
static_assert(std::atomic<const CrashRescue*>::is_always_lock_free);
// A fault during the rescue of a crash ends the program at once.
std::atomic<bool> crashing{false};
// Where the handler of a crash runs when the stack itself has overflowed.
alignas(16) char crashStack[1 << 16];

// Every signal whose default action ends or stops the program, and SIGCONT;
// the real-time signals end it too and are taken from their range.
constexpr int handledSignals[] = {SIGINT,    SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGSEGV,
                                  SIGBUS,    SIGABRT, SIGFPE,  SIGILL,  SIGSYS,  SIGXCPU,
                                  SIGVTALRM, SIGPROF, SIGTRAP, SIGIO,   SIGPWR,  SIGSTKFLT,
                                  SIGHUP,    SIGTERM, SIGQUIT, SIGTSTP, SIGCONT};
// The actions found, by signal, taken back before a signal is raised again:
// the default action, or a sanitizer's report in a test build.
struct sigaction foundActions[NSIG];

// A fault of the program itself: the editor's code can no longer be trusted
// to run, so the handler rescues the text on its own.
bool isCrashSignal(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
         signal == SIGABRT || signal == SIGSYS || signal == SIGTRAP;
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
  // From the background the change stops the process until it is in the
  // foreground; the SIGCONT that lets it go on interrupts the call. A
  // signal that ends the program is acted on instead.
  while (::tcsetattr(0, TCSANOW, &raw) != 0 && errno == EINTR && pendingEndingSignal.load() == 0) {
  }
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

void unblock(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Puts the action found back and raises the signal with it.
void raiseAsFound(int signal) {
  ::sigaction(signal, &foundActions[signal], nullptr);
  unblock(signal);
  ::raise(signal);
}

[[noreturn]] void endAtOnce(int signal) {
  dropUnfinishedCrashRescue();
  restoreTerminal();
  ::signal(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);
  ::_exit(128 + signal);
}

// The text is rescued here, since the editor's own code may be what
// failed; then the action found ends the program (the default one, or a
// sanitizer's report in a test build).
void rescueAndRaise(int signal) {
  if (crashing.exchange(true)) endAtOnce(signal);
  const bool terminalShown = rawModeOn.load();
  const CrashRescue* rescue = crashRescue.load();
  const bool rescued = rescue != nullptr && rescue->unsaved();
  const bool written = rescued && writeCrashRescue(*rescue);
  restoreTerminal();
  if (rescued) reportCrashRescue(*rescue, written, terminalShown);
  raiseAsFound(signal);
  // An action found that let the program live on: a fault would only come again.
  endAtOnce(signal);
}

// The editor writes a rescue file before it ends: the key read returns.
void recordEndingSignal(int signal) {
  int none = 0;
  pendingEndingSignal.compare_exchange_strong(none, signal);
  wakeKeyRead();
}

void noteContinued(int) {
  continued.store(true);
  wakeKeyRead();
}

void installHandler(int signal, void (*handler)(int));

// An alarm the caller ignored still cuts the editor's own stuck writes
// short on the way out, and otherwise does nothing.
void interruptOnly(int) {}

// The terminal goes back to the shell as found before the process stops,
// its cursor on the emptied bottom row as on the way out, so that what the
// shell writes comes below the text; raw mode comes back with the SIGCONT
// that lets it go on.
void stopWithTerminalRestored(int signal) {
  const int saved = errno;
  const CrashRescue* rescue = crashRescue.load();
  if (rawModeOn.load() && rescue != nullptr) {
    const char* bottom = rescue->toBottomRow();
    [[maybe_unused]] auto r = ::write(1, bottom, std::strlen(bottom));
  }
  restoreTerminal();
  raiseAsFound(signal);
  // Here once SIGCONT has come.
  installHandler(signal, stopWithTerminalRestored);
  errno = saved;
}

void (*handlerFor(int signal))(int) {
  if (signal == SIGTSTP) return stopWithTerminalRestored;
  if (signal == SIGCONT) return noteContinued;
  if (isCrashSignal(signal)) return rescueAndRaise;
  return recordEndingSignal;
}

// No SA_RESTART: a signal ends the wait for a key, or a blocked read or
// write, at once. A crash is handled on a stack of its own, and a second
// fault during its rescue reaches the handler again.
void installHandler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  if (isCrashSignal(signal)) action.sa_flags = SA_ONSTACK | SA_NODEFER;
  ::sigaction(signal, &action, nullptr);
}

void takeOver(int signal) {
  struct sigaction found;
  ::sigaction(signal, nullptr, &found);
  auto handler = handlerFor(signal);
  // A signal the caller chose to ignore (nohup) stays ignored; going on
  // after a stop always asks for the screen.
  if (found.sa_handler == handler) return;
  if (found.sa_handler == SIG_IGN && signal == SIGALRM) {
    installHandler(signal, interruptOnly);
    return;
  }
  if (found.sa_handler == SIG_IGN && signal != SIGCONT) return;
  foundActions[signal] = found;
  installHandler(signal, handler);
}

// Unless a stack for signals is set already (a sanitizer's).
void useCrashStack() {
  stack_t current;
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t own{};
  own.ss_sp = crashStack;
  own.ss_size = sizeof crashStack;
  ::sigaltstack(&own, nullptr);
}

void installSignalHandlers() {
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    wakePipe[0] = wakePipe[1] = -1;
  }
  useCrashStack();
  for (int signal : handledSignals) takeOver(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) takeOver(signal);
  // A write past the file-size limit fails with EFBIG instead, and the
  // text is kept.
  ::signal(SIGXFSZ, SIG_IGN);
  // The screen size is the lines parameter, whatever the window does.
  ::signal(SIGWINCH, SIG_IGN);
}

void writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // Once a signal that ends the program has come, a terminal that takes
    // nothing for a second is given up: the alarm ends the wait.
    const bool ending = pendingEndingSignal.load() != 0;
    if (ending) ::alarm(giveUpSeconds);
    ssize_t done = ::write(fd, data, n);
    if (ending) ::alarm(0);
    if (done < 0 && errno == EINTR && !ending) continue;
    if (done <= 0) return;  // a failed write to the terminal is ignored
    data += done;
    n -= static_cast<size_t>(done);
  }
}

bool signalPending() {
  return pendingEndingSignal.load() != 0 || continued.load();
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

bool endingSignalPending() {
  return pendingEndingSignal.load() != 0;
}

void PosixPlatform::useTerminal() {
  if (terminalInUse_) return;
  terminalInUse_ = true;
  installSignalHandlers();
  if (!keyboardIsTerminal_ || rawModeOn.load() || ::tcgetattr(0, &foundMode) != 0) return;
  rawModeWanted.store(true);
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

std::optional<WindowSize> PosixPlatform::windowSize() {
  winsize size{};
  if (::ioctl(1, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return std::nullopt;
  }
  return WindowSize{size.ws_col, size.ws_row};
}

int PosixPlatform::takeSignal() {
  if (int signal = pendingEndingSignal.load(); signal != 0) return signal;
  if (!continued.exchange(false)) return 0;
  // Whatever stopped the process, the shell had the terminal meanwhile.
  if (rawModeWanted.load()) enterRawMode();
  return SIGCONT;
}

int PosixPlatform::endingSignal() {
  return pendingEndingSignal.load();
}

void PosixPlatform::setCrashRescue(const CrashRescue* rescue) {
  if (rescue != nullptr) keepHomeForCrash(std::getenv("HOME"));
  crashRescue.store(rescue);
}

long PosixPlatform::processId() {
  return static_cast<long>(::getpid());
}

bool PosixPlatform::nameTooLong(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const size_t last = slash == std::string::npos ? name.size() : name.size() - slash - 1;
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  if (limit > 0 && last > static_cast<size_t>(limit)) return true;
  return name.size() >= PATH_MAX;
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
  while (::nanosleep(&left, &left) != 0 && errno == EINTR && pendingEndingSignal.load() == 0) {
  }
}

int PosixPlatform::runCommand(const std::string& command) {
  const char* comspec = std::getenv("COMSPEC");
  const bool wasRaw = rawModeOn.load();
  rawModeWanted.store(false);
  restoreTerminal();
  int status = runProcessor(comspec != nullptr ? comspec : "/bin/sh", command);
  if (wasRaw) {
    rawModeWanted.store(true);
    enterRawMode();
  }
  return status;
}

void PosixPlatform::exitProgram(int status) {
  restoreTerminal();
  std::exit(status);
}
