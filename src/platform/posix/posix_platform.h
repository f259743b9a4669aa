// The platform on a POSIX terminal: raw mode, key decoding, files, shell.
#pragma once

#include <string>

#include "platform/key_decoder.h"
#include "platform/platform.h"

// True when a signal that ends the program has come and awaits the editor:
// a blocked read or write gives way to it.
bool endingSignalPending();

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  // Puts the terminal back as it was found.
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  int readKey() override;
  void writeOutput(const char* data, size_t n) override;
  void writeError(const std::string& text) override;
  std::optional<std::string> getEnv(const char* name) override;
  void sleepSeconds(int seconds) override;
  int runCommand(const std::string& command) override;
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
  // Raw mode and the signal handlers start when the keyboard or the screen
  // is first used, so a platform used only for its files leaves the
  // terminal alone.
  void useTerminal();
  int readTerminalKey();

  bool keyboardIsTerminal_;
  bool terminalInUse_ = false;
  int eraseKey_ = -1;  // the terminal's erase character, delivered as backspace
  KeyDecoder decoder_;
  std::string outputBytes_;  // one flush with its LFs turned into CR LF
};
