// The editor's only door to the machine. The POSIX layer implements it for
// real use; the tests implement it with scripted keys and captured output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What a name designates; `special` is a device, a FIFO or a socket.
enum class FileKind { none, regular, directory, special };

// What a name designated when it was looked at: enough to tell whether it
// still designates the same file, unchanged. Size, times and permission
// bits count for a regular file only.
struct FileIdentity {
  FileKind kind = FileKind::none;
  bool link = false;  // the name itself is a symbolic link
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified = 0;       // nanoseconds
  int64_t statusChanged = 0;  // nanoseconds; a modification time put back moves it on
  unsigned mode = 0;          // permission bits
  unsigned owner = 0;
  unsigned group = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading. Text mode drops every CR and ends at a Ctrl-Z.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to n bytes; 0 at the end of the file, -1 on an error.
  virtual long read(char* buffer, size_t n) = 0;
  // The bytes a plain file held when it was opened; -1 when unknown. Only a
  // hint: the file may grow or shrink while it is read.
  virtual int64_t expectedSize() const { return -1; }
  // What the name designated when it was opened.
  virtual FileIdentity identity() const { return {}; }
};

// A file opened for writing. Text mode writes each LF as CR LF.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual bool write(const char* data, size_t n) = 0;
  // The file written, once closed; kind none when unknown.
  virtual FileIdentity identity() const { return {}; }
  // False while no byte has reached the file: a failure then left it as it was.
  virtual bool touched() const { return true; }
  // Flushes to the disk and closes; false when anything failed.
  virtual bool close() = 0;
};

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
  // The rescue file the editor keeps current, and what it designates; null
  // when there is none. The final text goes over it while it still is that.
  virtual const char* keptFile(FileIdentity&) const { return nullptr; }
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

// How one step of a save went.
enum class StepResult {
  done,
  taken,       // the name is taken: nothing was made there
  cannotKeep,  // the new file cannot keep the original's owner, group or attributes
  busy,        // the name cannot be renamed over (a mount point, another device)
  moved,       // the file's name no longer designates the opened file
  noRoom,      // the disk, the quota or the file-size limit is full
  failed,
};

// How a file made by a save starts out. Nobody but the user can open one
// while it is made.
enum class NewFile {
  plain,        // a new file, with the user's usual permissions
  remade,       // a file read and removed since, with the permission bits it had
  replacement,  // the original's permission bits, owner, group and attributes, or none at all
  backupCopy,   // the original's attributes, never set-user-ID or set-group-ID
  rescue,       // readable by the user alone: mode 0600, no ACL, whatever the folder gives
};

// Work done apart from the editor, on its memory as it stood when the work
// began. It may tell the editor of one file before it puts it in place, so
// that the editor knows it even when the work is stopped after that.
using BackgroundWork = std::function<bool(const std::function<void(const FileIdentity&)>& tell)>;

// A file held for the steps of one save: what its name designates, opened
// through any symbolic link under the system's rules, and the folder it lies
// in, found from the opened file. Names given to the steps are names in that
// folder; no step follows a link or replaces a file unless it says so.
class SaveTarget {
 public:
  virtual ~SaveTarget() = default;
  virtual FileIdentity identity() const = 0;
  // Meaningful when the name designates a file.
  virtual FileStatus status() const = 0;
  // The user may write the file itself.
  virtual bool writable() const = 0;
  // A new file of the user's can be given the file's owner and group.
  virtual bool ownerKeepable() const = 0;
  // The system would refuse a shell's `>>` on the file: another user's file
  // in a shared folder where the kernel protects such files.
  virtual bool kernelRefuses() const = 0;
  // The file carries capabilities, which a second name would keep.
  virtual bool carriesCapabilities() const = 0;
  // The file's name in its folder, and how the user may name that folder:
  // empty or ending in a slash.
  virtual std::string ownName() const = 0;
  virtual std::string folderPrefix() const = 0;
  // The folder the steps act in; kind none when there is none.
  virtual FileIdentity folderIdentity() const = 0;
  // Where the folder and the opened file lie, as the system resolves them.
  virtual std::string folderPath() const = 0;
  virtual std::string filePath() const = 0;
  // Nothing at all, not even a symbolic link, has this name.
  virtual bool nameFree(const std::string& name) = 0;
  // Makes a file under a name nobody can foresee, named only once complete
  // where the system allows; never replaces. `like` is the file read, for
  // NewFile::remade.
  virtual StepResult createTemporary(bool textMode, NewFile kind, const FileStatus& like,
                                     std::unique_ptr<OutputFile>& file, std::string& name) = 0;
  // A complete copy of the file, flushed to the disk, under a name not yet
  // taken (NewFile::backupCopy); nothing is left behind on failure.
  virtual StepResult copyTo(const std::string& name) = 0;
  // Gives the opened file a second name; never replaces.
  virtual StepResult linkTo(const std::string& name) = 0;
  // Never replaces an existing `to`.
  virtual StepResult renameNoReplace(const std::string& from, const std::string& to) = 0;
  // Renames `from` over the file's own name, only while that still
  // designates the opened file.
  virtual StepResult replaceWith(const std::string& from) = 0;
  // Removes a file this save made, while the name still designates it;
  // anything else is left alone.
  virtual bool remove(const std::string& name) = 0;
  // Removes the file's own name, only while it still designates the
  // opened file and that is a regular file.
  virtual bool removeOwn() = 0;
  // Flushes the folder's names to the disk.
  virtual bool flushFolder() = 0;
  // The opened file itself for writing: never created, emptied or renamed.
  // A regular file first gets room for `newLength` bytes without changing
  // (noRoom when the disk lacks it); its close truncates to what was
  // written, last, and flushes it to the disk.
  virtual StepResult openInPlace(bool textMode, int64_t newLength,
                                 std::unique_ptr<OutputFile>& file) = 0;
};

// The window the screen is shown in, in character cells.
struct WindowSize {
  int columns = 0;
  int rows = 0;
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
  // The user's own folder, where a rescue file goes when none can go
  // beside the file.
  virtual std::optional<std::string> homeFolder() { return getEnv("HOME"); }
  virtual void sleepSeconds(int seconds) = 0;
  // Milliseconds on a clock that never goes back; where there is none the
  // rescue file is not kept current.
  virtual int64_t nowMs() { return 0; }
  // Waits up to that many milliseconds for a key; true as soon as readKey
  // would not wait (a key, the end of the keys or a signal).
  virtual bool keyWithin(int64_t) { return true; }
  // Starts the work apart from the editor, one at a time, and returns at
  // once; false when it cannot, and nothing was done.
  virtual bool startBackground(const BackgroundWork&) { return false; }
  // How the work went once it has ended, none while it runs; `told` is the
  // file it told of.
  virtual std::optional<bool> backgroundEnded(std::optional<FileIdentity>&) { return false; }
  // Ends the work at once and waits for its end; what it told still counts.
  virtual bool stopBackground(std::optional<FileIdentity>& told) {
    return backgroundEnded(told).value_or(false);
  }
  // Runs `processor -c command` with the terminal as it was found;
  // -1 when it cannot be started, else its exit status.
  virtual int runCommand(const std::string& command) = 0;
  // Runs the shell of the shell escape as runCommand does: the one named,
  // or the command "command" when none is.
  virtual int runShell(const std::optional<std::string>& shell) {
    return runCommand(shell.value_or("command"));
  }
  // Restores the terminal and ends the program.
  [[noreturn]] virtual void exitProgram(int status) = 0;
  // True when the keys come from a terminal, not from a file or a pipe.
  virtual bool keyboardIsTerminal() { return false; }
  // The size of the window standard output shows in, as the terminal
  // reports it; none when that is no terminal or it reports nothing.
  virtual std::optional<WindowSize> windowSize() { return std::nullopt; }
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
  // What the name designates now.
  virtual FileIdentity identify(const std::string&) { return {}; }
  // The folder a file of that name lies in now, as the system resolves it
  // (for a symbolic link, the folder of the file it points to).
  virtual FileIdentity identifyFolder(const std::string&) { return {}; }
  // Holds what the name designates for the steps of a save; none where
  // files cannot be written at all.
  virtual std::unique_ptr<SaveTarget> openForSave(const std::string&) { return nullptr; }
  // Makes a file that did not exist, readable by its owner alone; none when
  // the name is taken or the directory refuses it. Never replaces a file.
  virtual std::unique_ptr<OutputFile> createNewFile(const std::string&, bool) { return nullptr; }
  // The same, made only in the folder of that identity: none when the
  // name's folder is another now.
  virtual std::unique_ptr<OutputFile> createNewFileIn(const FileIdentity&, const std::string&,
                                                      bool) {
    return nullptr;
  }
  virtual bool removeFile(const std::string& name) = 0;
  virtual std::optional<FileStatus> fileStatus(const std::string& name) = 0;
  // Permission bits of an existing file.
  std::optional<unsigned> fileMode(const std::string& name) {
    auto status = fileStatus(name);
    if (!status) return std::nullopt;
    return status->mode;
  }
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
