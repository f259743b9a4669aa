// The editor's only door to the machine. The POSIX layer implements it for
// real use; the tests implement it with scripted keys and captured output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A file opened for reading. Text mode drops every CR and ends at a Ctrl-Z.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to n bytes; 0 at the end of the file, -1 on an error.
  virtual long read(char* buffer, size_t n) = 0;
  // The bytes a plain file held when it was opened; -1 when unknown. Only a
  // hint: the file may grow or shrink while it is read.
  virtual int64_t expectedSize() const { return -1; }
};

// A file opened for writing. Text mode writes each LF as CR LF.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool write(const char* data, size_t n) = 0;
  // Flushes to the disk and closes; false when anything failed.
  virtual bool close() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // One key, 0 to 255, decoded as the editor expects (arrows 0x84 to 0x87,
  // F1 0x80, Insert 0x82, other function keys 0x83); -1 at the end of input.
  virtual int readKey() = 0;
  // The bytes of one flush, in one write; LF goes out as CR LF.
  virtual void writeOutput(const char* data, size_t n) = 0;
  // Start-up messages.
  virtual void writeError(const std::string& text) = 0;
  virtual std::optional<std::string> getEnv(const char* name) = 0;
  virtual void sleepSeconds(int seconds) = 0;
  // Runs `processor -c command` with the terminal as it was found;
  // -1 when it cannot be started, else its exit status.
  virtual int runCommand(const std::string& command) = 0;
  // Restores the terminal and ends the program.
  [[noreturn]] virtual void exitProgram(int status) = 0;
  // True when the next allocation is to fail (tests inject this).
  virtual bool allocationFails() { return false; }

  virtual std::unique_ptr<InputFile> openRead(const std::string& name, bool textMode) = 0;
  // Creates or empties the file; `mode` gives its permission bits when set.
  virtual std::unique_ptr<OutputFile> openWrite(const std::string& name, bool textMode,
                                                std::optional<unsigned> mode) = 0;
  // Never replaces an existing target.
  virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
  virtual bool removeFile(const std::string& name) = 0;
  // Permission bits of an existing file.
  virtual std::optional<unsigned> fileMode(const std::string& name) = 0;
  // The file a symbolic link finally points to; the name itself otherwise.
  virtual std::string resolveLinks(const std::string& name) = 0;
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
};

// LF becomes CR LF on the way to the terminal (the layer's own output mode).
inline std::string translateNewlines(const char* data, size_t n) {
  std::string out;
  out.reserve(n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') out += '\r';
    out += data[i];
  }
  return out;
}
