// The platform on a Windows console: the console driver, keys from the
// console's input events, files, the command processor, the console's
// close, logoff and shutdown events.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/console_driver.h"
#include "platform/windows/console_keys.h"

class WindowsPlatform : public Platform {
 public:
  WindowsPlatform();
  // Puts the console back as it was found.
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  int readKey() override;
  void writeOutput(const char* data, size_t n) override;
  void writeError(const std::string& text) override;
  std::optional<std::string> getEnv(const char* name) override;
  std::optional<std::string> homeFolder() override;
  void sleepSeconds(int seconds) override;
  int runCommand(const std::string& command) override;
  int runShell(const std::optional<std::string>& shell) override;
  [[noreturn]] void exitProgram(int status) override;
  bool keyboardIsTerminal() override;
  std::optional<WindowSize> windowSize() override;
  int takeSignal() override;
  [[noreturn]] void endBySignal(int signal) override;
  int endingSignal() override;
  void setCrashRescue(const CrashRescue* rescue) override;
  long processId() override;
  bool nameTooLong(const std::string& name) override;

  std::unique_ptr<InputFile> openRead(const std::string& name, bool textMode) override;
  FileIdentity identify(const std::string& name) override;
  std::unique_ptr<SaveTarget> openForSave(const std::string& name) override;
  std::unique_ptr<OutputFile> createNewFile(const std::string& name, bool textMode) override;
  bool removeFile(const std::string& name) override;
  std::optional<FileStatus> fileStatus(const std::string& name) override;
  bool sameFile(const std::string& a, const std::string& b) override;

 private:
  // The console is taken over when the keyboard or the screen is first
  // used, so a platform used only for its files leaves it alone.
  void useConsole();
  int readConsoleKey();
  // COMSPEC, else cmd.exe.
  std::string commandProcessor();
  // Runs a command line with the console as it was found.
  int runLine(std::wstring line);

  HANDLE input_;
  HANDLE output_;
  bool keyboardIsConsole_;
  bool screenIsConsole_;
  bool consoleInUse_ = false;
  ConsoleKeys keys_;
  std::unique_ptr<ConsoleDriver> driver_;
  std::string outputBytes_;  // one flush with its LFs turned into CR LF
};

// The console's control handler: close, logoff and shutdown are a hang-up,
// Ctrl-Break from outside a quit; Ctrl-C is a key and comes as one. It
// returns once the editor has acted on the event (the program has ended).
BOOL WINAPI consoleEvent(DWORD event);

// The words of the command line in the console's code page, as names typed
// into the editor are.
std::vector<std::string> commandWords(int argc, char** argv);

// A name of the editor (bytes in the console's code page) for the system.
std::wstring wideName(const std::string& name);
