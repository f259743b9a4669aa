#include "platform/windows/windows_platform.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/windows/crash_rescue.h"

namespace {

// What the control handler and the ways out need to put the console back
// and to tell the editor what came: the only mutable globals of the program.
struct FoundConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  CONSOLE_CURSOR_INFO cursor{};
  COORD size{};
  bool inputTaken = false;
  bool outputTaken = false;
};
FoundConsole found;
std::atomic<bool> consoleTaken{false};
// A hang-up or a quit the editor has still to act on.
std::atomic<int> pendingSignal{0};
// While a command runs, Ctrl-C and Ctrl-Break are the command's.
std::atomic<bool> commandRunning{false};
HANDLE mainThread = nullptr;
// The editor's text, for the handler of a crash.
std::atomic<const CrashRescue*> crashRescue{nullptr};
// A fault during the rescue of a crash ends the program at once.
std::atomic<bool> crashing{false};

// Keys one at a time, no echo: Ctrl-C, Ctrl-S and Ctrl-Z are keys, and a
// mouse click neither selects nor comes as a key.
DWORD rawInputMode(DWORD mode) {
  mode &= ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                              ENABLE_QUICK_EDIT_MODE | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT |
                              ENABLE_VIRTUAL_TERMINAL_INPUT);
  return mode | ENABLE_EXTENDED_FLAGS;  // makes the quick-edit change count
}

void takeConsole() {
  if (found.inputTaken) SetConsoleMode(found.input, rawInputMode(found.inputMode));
  // The console sounds the bell the driver writes.
  if (found.outputTaken) SetConsoleMode(found.output, found.outputMode | ENABLE_PROCESSED_OUTPUT);
  consoleTaken.store(true);
}

// The modes only: the screen stays as the editor drew it.
void handBackModes() {
  if (found.inputTaken) SetConsoleMode(found.input, found.inputMode);
  if (found.outputTaken) SetConsoleMode(found.output, found.outputMode);
}

// The one way back to the console kavrin found; safe to call twice and from
// any thread.
void restoreConsole() {
  if (!consoleTaken.exchange(false)) return;
  handBackModes();
  if (found.outputTaken) {
    SetConsoleScreenBufferSize(found.output, found.size);
    SetConsoleCursorInfo(found.output, &found.cursor);
  }
}

// The screen buffer as large as the window, drawn from its first row: the
// editor's screen is all there is to see, nothing scrolls past it.
void fitBufferToWindow(HANDLE output, const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  SMALL_RECT window{0, 0, static_cast<SHORT>(width - 1), static_cast<SHORT>(height - 1)};
  SetConsoleWindowInfo(output, TRUE, &window);
  SetConsoleScreenBufferSize(output, COORD{width, height});
}

// The text is rescued here, since the editor's own code may be what failed;
// then the fault takes its course.
void rescueAfterFault() {
  if (crashing.exchange(true)) return;
  const bool screenShown = found.outputTaken && consoleTaken.load();
  restoreConsole();
  // The messages on the way out go to the emptied bottom row.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screenShown && GetConsoleScreenBufferInfo(found.output, &info)) {
    const COORD bottom{0, info.srWindow.Bottom};
    DWORD done;
    FillConsoleOutputCharacterA(found.output, ' ', static_cast<DWORD>(info.dwSize.X), bottom,
                                &done);
    SetConsoleCursorPosition(found.output, bottom);
  }
  if (const CrashRescue* rescue = crashRescue.load()) rescueAfterCrash(*rescue);
}

LONG WINAPI restoreOnCrash(EXCEPTION_POINTERS*) {
  rescueAfterFault();
  return EXCEPTION_CONTINUE_SEARCH;
}

void restoreOnAbort(int signal) {
  rescueAfterFault();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Ends the wait for a key: an event that is no key wakes the console read,
// a cancel the read of a pipe.
void wakeKeyRead() {
  if (found.inputTaken) {
    INPUT_RECORD wake{};
    wake.EventType = MENU_EVENT;
    DWORD written;
    WriteConsoleInputW(found.input, &wake, 1, &written);
  } else if (mainThread != nullptr) {
    CancelSynchronousIo(mainThread);
  }
}

UINT consoleCodePage() {
  UINT page = GetConsoleCP();
  return page != 0 ? page : GetACP();
}

std::string narrowText(const wchar_t* text, int length) {
  const UINT page = consoleCodePage();
  int n = WideCharToMultiByte(page, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
  if (n > 0) WideCharToMultiByte(page, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

bool writeAll(HANDLE handle, const char* data, size_t n) {
  while (n > 0) {
    DWORD done = 0;
    const DWORD chunk = n > 1u << 30 ? 1u << 30 : static_cast<DWORD>(n);
    if (!WriteFile(handle, data, chunk, &done, nullptr) || done == 0) return false;
    data += done;
    n -= done;
  }
  return true;
}

bool isConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// -1 at the end of input, on an error, or once an event the editor must act
// on has come.
int readByte(HANDLE input) {
  for (;;) {
    if (pendingSignal.load() != 0) return -1;
    unsigned char c;
    DWORD got = 0;
    if (ReadFile(input, &c, 1, &got, nullptr) && got == 1) return c;
    if (pendingSignal.load() == 0 && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    return -1;
  }
}

// cmd.exe with /s takes the quoted command as it stands between the quotes.
std::wstring processorLine(const std::string& processor, const std::string& command) {
  return L"\"" + wideName(processor) + L"\" /s /c \"" + wideName(command) + L"\"";
}

// Starts the command line and waits for it to end.
int runProcessor(std::wstring& line) {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(status) : -1;
}

}  // namespace

BOOL WINAPI consoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return TRUE;  // a key while the editor reads them, the command's otherwise
    case CTRL_BREAK_EVENT:
      if (!commandRunning.load()) {
        pendingSignal.store(platformSignal::quit);
        wakeKeyRead();
      }
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      pendingSignal.store(platformSignal::hangUp);
      wakeKeyRead();
      // Returning would end the program at once: the editor writes its
      // rescue file and ends it, within the few seconds Windows allows.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

std::wstring wideName(const std::string& name) {
  const UINT page = consoleCodePage();
  const int length = static_cast<int>(name.size());
  int n = MultiByteToWideChar(page, 0, name.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(page, 0, name.data(), length, out.data(), n);
  return out;
}

std::vector<std::string> commandWords(int, char**) {
  std::vector<std::string> words;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return words;
  for (int i = 1; i < count; ++i) words.push_back(narrowText(wide[i], lstrlenW(wide[i])));
  LocalFree(wide);
  return words;
}

WindowsPlatform::WindowsPlatform()
    : input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)),
      keyboardIsConsole_(isConsole(input_)),
      screenIsConsole_(isConsole(output_)),
      keys_(consoleCodePage()) {}

WindowsPlatform::~WindowsPlatform() {
  restoreConsole();
}

void WindowsPlatform::useConsole() {
  if (consoleInUse_) return;
  consoleInUse_ = true;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0,
                  FALSE, DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(consoleEvent, TRUE);
  SetUnhandledExceptionFilter(restoreOnCrash);
  // Room on the stack for the rescue when the stack itself has overflowed.
  ULONG guarantee = 64 << 10;
  SetThreadStackGuarantee(&guarantee);
  std::signal(SIGABRT, restoreOnAbort);
  if (keyboardIsConsole_ && GetConsoleMode(input_, &found.inputMode)) {
    found.input = input_;
    found.inputTaken = true;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screenIsConsole_ && GetConsoleMode(output_, &found.outputMode) &&
      GetConsoleScreenBufferInfo(output_, &info) && GetConsoleCursorInfo(output_, &found.cursor)) {
    found.output = output_;
    found.size = info.dwSize;
    found.outputTaken = true;
    fitBufferToWindow(output_, info);
    driver_ = std::make_unique<ConsoleDriver>(output_);
  }
  takeConsole();
}

int WindowsPlatform::readKey() {
  useConsole();
  // Keys from a file or a pipe are taken as they are.
  if (!found.inputTaken) return readByte(input_);
  return readConsoleKey();
}

int WindowsPlatform::readConsoleKey() {
  for (;;) {
    if (keys_.hasKey()) return keys_.takeKey();
    if (pendingSignal.load() != 0) return -1;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, 64, &got)) return -1;
    for (DWORD i = 0; i < got; ++i) keys_.take(records[i]);
  }
}

bool WindowsPlatform::keyboardIsTerminal() {
  return keyboardIsConsole_;
}

std::optional<WindowSize> WindowsPlatform::windowSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screenIsConsole_ || !GetConsoleScreenBufferInfo(output_, &info)) return std::nullopt;
  return WindowSize{info.srWindow.Right - info.srWindow.Left + 1,
                    info.srWindow.Bottom - info.srWindow.Top + 1};
}

int WindowsPlatform::takeSignal() {
  return pendingSignal.load();
}

int WindowsPlatform::endingSignal() {
  return pendingSignal.load();
}

void WindowsPlatform::setCrashRescue(const CrashRescue* rescue) {
  if (rescue != nullptr) keepHomeForCrash(getEnv("USERPROFILE").value_or("").c_str());
  crashRescue.store(rescue);
}

long WindowsPlatform::processId() {
  return static_cast<long>(GetCurrentProcessId());
}

// A name's parts take 255 characters at most, the whole path 260 for
// programs that do not ask for longer ones.
bool WindowsPlatform::nameTooLong(const std::string& name) {
  const std::wstring wide = wideName(name);
  const size_t last = wide.find_last_of(L"\\/");
  const size_t partLength = last == std::wstring::npos ? wide.size() : wide.size() - last - 1;
  if (partLength > 255) return true;
  return GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr) > MAX_PATH;
}

void WindowsPlatform::endBySignal(int signal) {
  restoreConsole();
  ExitProcess(static_cast<UINT>(128 + signal));
}

void WindowsPlatform::writeOutput(const char* data, size_t n) {
  useConsole();
  outputBytes_ = translateNewlines(data, n);
  if (driver_) {
    driver_->write(outputBytes_.data(), outputBytes_.size());
  } else {
    // A failed write to the screen is ignored, as on every system.
    writeAll(output_, outputBytes_.data(), outputBytes_.size());
  }
}

void WindowsPlatform::writeError(const std::string& text) {
  writeAll(GetStdHandle(STD_ERROR_HANDLE), text.data(), text.size());
}

std::optional<std::string> WindowsPlatform::getEnv(const char* name) {
  std::wstring wide = wideName(name);
  DWORD n = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide.c_str(), value.data(), n);
  return narrowText(value.data(), static_cast<int>(n));
}

// Windows keeps the user's folder in USERPROFILE; HOME is no setting of its.
std::optional<std::string> WindowsPlatform::homeFolder() {
  return getEnv("USERPROFILE");
}

void WindowsPlatform::sleepSeconds(int seconds) {
  Sleep(static_cast<DWORD>(seconds) * 1000);
}

std::string WindowsPlatform::commandProcessor() {
  return getEnv("COMSPEC").value_or("cmd.exe");
}

int WindowsPlatform::runCommand(const std::string& command) {
  return runLine(processorLine(commandProcessor(), command));
}

// Windows has no command called "command": with no shell named, the command
// processor itself is the shell.
int WindowsPlatform::runShell(const std::optional<std::string>& shell) {
  if (shell) return runCommand(*shell);
  return runLine(L"\"" + wideName(commandProcessor()) + L"\"");
}

int WindowsPlatform::runLine(std::wstring line) {
  const bool wasTaken = consoleTaken.exchange(false);
  if (wasTaken) handBackModes();
  commandRunning.store(true);
  int status = runProcessor(line);
  commandRunning.store(false);
  if (wasTaken) takeConsole();
  // The command wrote where it liked: the screen goes on from its cursor.
  if (driver_) driver_ = std::make_unique<ConsoleDriver>(output_);
  return status;
}

void WindowsPlatform::exitProgram(int status) {
  restoreConsole();
  std::exit(status);
}
