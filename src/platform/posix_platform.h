// The platform on a POSIX terminal: raw mode, key decoding, files, shell.
#pragma once

#include "platform/platform.h"

// A keyboard that is a terminal goes into raw mode at the first key read or output; the
// destructor, exitProgram and runCommand put back the mode found, and runCommand then returns to
// raw mode.
class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;

  int readKey() override;
  void writeOutput(const char* data, size_t n) override;
  void writeError(const std::string& text) override;
  std::optional<std::string> getEnv(const char* name) override;
  void sleepSeconds(int seconds) override;
  // Gives the exit status, 128 plus the signal's number if one killed the command (SIGKILL gives
  // 137), or -1 if it could not start.
  int runCommand(const std::string& command) override;
  [[noreturn]] void exitProgram(int status) override;

  std::unique_ptr<InputFile> openRead(const std::string& name, bool textMode) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& name, bool textMode,
                                        std::optional<unsigned> mode) override;
  bool renameNoReplace(const std::string& from, const std::string& to) override;
  bool removeFile(const std::string& name) override;
  std::optional<unsigned> fileMode(const std::string& name) override;
  std::string resolveLinks(const std::string& name) override;
  bool sameFile(const std::string& a, const std::string& b) override;
};
