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

// What a name designates, symbolic links followed.
enum class FileKind { regular, directory, other };

// What a crash handler needs of the editor to rescue its unsaved text. The
// calls run inside that handler: they allocate nothing, take no lock and
// trust the text only as far as its own links and order hold.
class CrashRescue {
 public:
  virtual ~CrashRescue() = default;
  // True when the text holds changes not yet written.
  virtual bool unsaved() const = 0;
  // The file being edited, or null when none is named.
  virtual const char* fileName() const = 0;
  // Hands the text, each line with its line end, to `put` in order; stops
  // as soon as `put` gives false.
  virtual void writeText(bool (*put)(void* sink, const char* data, size_t n), void* sink) const = 0;
  // Bytes that take the terminal's cursor to the start of the emptied bottom
  // row, where messages on the way out belong.
  virtual const char* toBottomRow() const = 0;
};

struct FileStatus {
  FileKind kind = FileKind::regular;
  unsigned mode = 0644;  // permission bits
  unsigned links = 1;
  unsigned owner = 0;
  unsigned group = 0;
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
  // True when the keys come from a terminal, not from a file or a pipe.
  virtual bool keyboardIsTerminal() { return false; }
  // The signal that made readKey give -1, once: one whose default action
  // ends the program, or SIGCONT after a stop, which asks for the screen
  // again. 0 when the input simply ended.
  virtual int takeSignal() { return 0; }
  // Restores the terminal and ends the program by the signal's own action.
  [[noreturn]] virtual void endBySignal(int signal) {
    exitProgram(128 + signal);
    __builtin_unreachable();
  }
  // The ending signal that came and awaits the editor, without taking it;
  // 0 when none. Long work checks it to give way within a second.
  virtual int endingSignal() { return 0; }
  // The editor's text for the handler of a crash; none to forget it.
  virtual void setCrashRescue(const CrashRescue*) {}
  // The number of this run of the program, for names no other run takes.
  virtual long processId() { return 0; }
  // True when the file system takes no name this long in that place.
  virtual bool nameTooLong(const std::string&) { return false; }
  // True when the next allocation is to fail (tests inject this).
  virtual bool allocationFails() { return false; }

  virtual std::unique_ptr<InputFile> openRead(const std::string& name, bool textMode) = 0;
  // Creates or empties the file; `mode` gives its permission bits when set.
  // Never waits for a reader of a FIFO: none when nobody reads it.
  virtual std::unique_ptr<OutputFile> openWrite(const std::string& name, bool textMode,
                                                std::optional<unsigned> mode) = 0;
  // A new file beside `name` with the mode, owner and group of `like`. Its
  // close flushes it to the disk and renames it over `name`; on any failure
  // it vanishes and `name` is untouched. None when it cannot be made so.
  virtual std::unique_ptr<OutputFile> openReplacement(const std::string& name, bool textMode,
                                                      const FileStatus& like) = 0;
  // Makes a file that did not exist, readable by its owner alone; none when
  // the name is taken or the directory refuses it. Never replaces a file.
  virtual std::unique_ptr<OutputFile> createNewFile(const std::string&, bool) { return nullptr; }
  // Never replaces an existing target.
  virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
  // Copies a file to a name not yet taken; leaves nothing behind on failure.
  virtual bool copyNoReplace(const std::string& from, const std::string& to) = 0;
  virtual bool removeFile(const std::string& name) = 0;
  // Gives an existing file this owner and group, keeping its permission
  // bits; false when the user may not.
  virtual bool setOwner(const std::string& name, unsigned owner, unsigned group) = 0;
  virtual std::optional<FileStatus> fileStatus(const std::string& name) = 0;
  // Permission bits of an existing file.
  std::optional<unsigned> fileMode(const std::string& name) {
    auto status = fileStatus(name);
    if (!status) return std::nullopt;
    return status->mode;
  }
  // The file a symbolic link finally points to; the name itself otherwise.
  virtual std::string resolveLinks(const std::string& name) = 0;
  virtual bool sameFile(const std::string& a, const std::string& b) = 0;
};

// LF becomes CR LF on the way to the terminal (the layer's own output mode).
// Appends to `out`, so a caller can keep one string's room between writes.
inline void translateNewlines(std::string& out, const char* data, size_t n) {
  out.reserve(out.size() + n + n / 16);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') out += '\r';
    out += data[i];
  }
}

inline std::string translateNewlines(const char* data, size_t n) {
  std::string out;
  translateNewlines(out, data, n);
  return out;
}
