#include "startup/rescue.h"

#include <cstring>

#include "editor.h"
#include "platform/paths.h"

namespace {

constexpr int lastRescueNumber = 99;
constexpr const char* rescueSuffix = ".rescue";
constexpr const char* unnamedRescue = "kavrin.rescue";

// True when the buffer went whole into a file of that name, made new;
// beside the file only in the folder it was read from.
bool writeNew(Editor& ed, const std::string& name, const FileIdentity* folder) {
  const bool crLf = ed.params[param::returnCr] != 0;
  auto out = folder ? ed.platform.createNewFileIn(*folder, name, crLf)
                    : ed.platform.createNewFile(name, crLf);
  if (!out) return false;
  int32_t lines = 0;
  int64_t characters = 0;
  const bool written = writeLines(ed, *out, std::nullopt, std::nullopt, lines, characters);
  if (out->close() && written) return true;
  ed.platform.removeFile(name);
  return false;
}

std::string numbered(const std::string& base, int n) {
  return n == 0 ? base : base + std::to_string(n);
}

// A name counts as taken when anything has it, a link to nothing too.
bool taken(Editor& ed, const std::string& name) {
  const FileIdentity found = ed.platform.identify(name);
  return found.link || found.kind != FileKind::none;
}

// The first free name of `base`, `base`1 to `base`99 that takes the buffer;
// none when all are taken or the directory refuses them. `tooLong` tells
// that a name was refused for its length.
std::optional<std::string> writeNumbered(Editor& ed, const std::string& base,
                                         const FileIdentity* folder, bool& tooLong) {
  for (int n = 0; n <= lastRescueNumber; ++n) {
    std::string name = numbered(base, n);
    if (writeNew(ed, name, folder)) return name;
    // Only a name that is taken is worth another number.
    if (taken(ed, name)) continue;
    tooLong = ed.platform.nameTooLong(name);
    return std::nullopt;
  }
  return std::nullopt;
}

// In the directory (empty, or ending in a separator): the name made from the
// file's, or when that is too long one made of the process number.
std::optional<std::string> writeIn(Editor& ed, const std::string& directory,
                                   const std::string& base, const FileIdentity* folder) {
  bool tooLong = false;
  if (auto name = writeNumbered(ed, directory + base, folder, tooLong)) return name;
  if (!tooLong) return std::nullopt;
  const std::string own = "kavrin-" + std::to_string(ed.platform.processId()) + rescueSuffix;
  return writeNumbered(ed, directory + own, folder, tooLong);
}

// The messages on the way out go below the text, not over it.
void moveToBottomRow(Editor& ed) {
  if (!ed.platform.keyboardIsTerminal()) return;
  termGoto(ed, ed.term.rows - 1, 0);
  termPutString(ed, "\x1b[K");
  termFlush(ed);
}

void takeOutLines(Editor& ed, Line* after, int32_t lines) {
  for (int32_t n = 0; n < lines && after->next->next != nullptr; ++n) {
    Line* line = after->next;
    after->next = line->next;
    line->next->prev = after;
    freeLine(ed, line);
  }
}

}  // namespace

bool BufferRescue::unsaved() const {
  return ed_.buffer.changed;
}

const char* BufferRescue::fileName() const {
  return ed_.files.fileName ? ed_.files.fileName->c_str() : nullptr;
}

void BufferRescue::writeText(bool (*put)(void* sink, const char* data, size_t n),
                             void* sink) const {
  const bool crLf = ed_.params[param::returnCr] != 0;
  const char* lineEnd = crLf ? "\r\n" : "\n";
  const size_t lineEndLength = crLf ? 2 : 1;
  // No more lines are walked than records were ever handed out, so no
  // damaged link leads round for ever; keys may repeat during a read.
  size_t left = ed_.buffer.linePool.records;
  for (const Line* line = ed_.buffer.fileStart.line;
       line != nullptr && line->next != nullptr && left-- > 0; line = line->next) {
    if (!put(sink, line->text, std::strlen(line->text)) || !put(sink, lineEnd, lineEndLength)) {
      return;
    }
  }
}

const char* BufferRescue::toBottomRow() const {
  // Formatted by hand: this runs in a signal handler.
  const int32_t row = ed_.term.rows;
  char* out = bottomRow_;
  *out++ = '\x1b';
  *out++ = '[';
  if (row > 9) *out++ = static_cast<char>('0' + row / 10 % 10);
  *out++ = static_cast<char>('0' + row % 10);
  static constexpr char rest[] = ";1H\x1b[K";
  std::memcpy(out, rest, sizeof rest);
  return bottomRow_;
}

std::optional<std::string> writeRescueFile(Editor& ed) {
  const std::optional<std::string>& fileName = ed.files.fileName;
  const size_t start = fileName ? fileNameStart(*fileName) : 0;
  const std::string directory = fileName ? fileName->substr(0, start) : "";
  const std::string base = fileName ? fileName->substr(start) + rescueSuffix : unnamedRescue;
  const KnownFile* known = fileName ? knownFile(ed.files, *fileName) : nullptr;
  if (auto name = writeIn(ed, directory, base, known ? &known->folder : nullptr)) return name;
  auto home = ed.platform.homeFolder();
  if (!home || home->empty()) return std::nullopt;
  return writeIn(ed, *home + pathSeparator, base, nullptr);
}

void rescueBuffer(Editor& ed) {
  if (!ed.buffer.changed) return;
  auto name = writeRescueFile(ed);
  moveToBottomRow(ed);
  if (name) {
    ed.platform.writeError("kavrin: unsaved changes written to " + visibleText(*name) + "\n");
  } else {
    ed.platform.writeError("kavrin: unsaved changes could not be saved\n");
  }
}

std::optional<std::string> rescueFileBeside(Editor& ed, const std::string& name) {
  std::optional<std::string> newest;
  for (int n = 0; n <= lastRescueNumber; ++n) {
    std::string rescue = numbered(name + rescueSuffix, n);
    if (ed.platform.fileMode(rescue)) newest = rescue;
  }
  return newest;
}

void keysEnded(Editor& ed, int signal) {
  if (signal != 0) {
    rescueBuffer(ed);
    ed.platform.endBySignal(signal);
    __builtin_unreachable();
  }
  // From a file or a pipe the end of the keys is the script's end.
  if (ed.platform.keyboardIsTerminal()) {
    if (ed.buffer.changed) {
      rescueBuffer(ed);
    } else {
      moveToBottomRow(ed);
    }
  }
  ed.platform.writeError("kavrin: end of input\n");
  ed.platform.exitProgram(1);
  __builtin_unreachable();
}

void endIfSignalled(Editor& ed) {
  if (int signal = ed.platform.endingSignal(); signal != 0) keysEnded(ed, signal);
}

void endIfSignalledDuringRead(Editor& ed, Line* after, int32_t lines) {
  if (ed.platform.endingSignal() == 0) return;
  takeOutLines(ed, after, lines);
  endIfSignalled(ed);
}
