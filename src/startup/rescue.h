// Unsaved text is never lost when the program is ended from outside: on
// any signal that ends it, or the end of a keyboard's input, the buffer
// goes to a rescue file first; on a crash the platform's handler writes it
// through the buffer's CrashRescue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

struct Editor;
struct Line;

// What the platform's crash handler reads to rescue the buffer.
class BufferRescue : public CrashRescue {
 public:
  explicit BufferRescue(Editor& ed) : ed_(ed) {}
  bool unsaved() const override;
  const char* fileName() const override;
  void writeText(bool (*put)(void* sink, const char* data, size_t n), void* sink) const override;
  const char* keptFile(FileIdentity& made) const override;
  const char* toBottomRow() const override;

 private:
  Editor& ed_;
  mutable char bottomRow_[16] = {};
};

// A rescue file's name: the first free of `base`, `base`1 to `base`99.
constexpr int lastRescueNumber = 99;
std::string numberedName(const std::string& base, int n);
// The file's own name with `.rescue` added, or `kavrin.rescue`.
std::string rescueBaseName(Editor& ed);
// For a place that takes no name that long: one made of the process number.
std::string processRescueName(Editor& ed);
// The folder the file being edited was read from, where a rescue beside it
// may go; none when no file was read.
const FileIdentity* readFolder(Editor& ed);
// Where a rescue file goes, in order: beside the file, then the user's
// folder; each empty or ending in a separator.
std::vector<std::string> rescueFolders(Editor& ed);

// Ends the program after the keys ended: `signal` is the one that ended
// them, or 0 when the input itself ended.
[[noreturn]] void keysEnded(Editor& ed, int signal);
// Long work calls this to give way to a signal that ends the program: the
// rescue, then the end by that signal. Nothing when none came.
void endIfSignalled(Editor& ed);
// The same after a read that linked `lines` lines in after `after`: they
// are taken out first, so the rescue holds the buffer as it was before.
void endIfSignalledDuringRead(Editor& ed, Line* after, int32_t lines);
// Writes the buffer to a new rescue file when it has unsaved changes, and
// says on standard error where it went.
void rescueBuffer(Editor& ed);
// The name of the file written, or none when no place would take it.
std::optional<std::string> writeRescueFile(Editor& ed);
// The rescue file beside the file of that name, the highest-numbered one
// when there are several (the latest made, unless some were removed); else
// one of the file's name in the user's folder.
std::optional<std::string> rescueFileBeside(Editor& ed, const std::string& name);
