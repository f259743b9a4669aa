#include "startup/rescue.h"

#include "editor.h"
#include "platform/paths.h"

namespace {

constexpr int lastRescueNumber = 99;
constexpr const char* unnamedRescue = "kavrin.rescue";

// True when the buffer went whole into a file of that name, made new.
bool writeNew(Editor& ed, const std::string& name) {
  auto out = ed.platform.createNewFile(name, ed.params[param::returnCr] != 0);
  if (!out) return false;
  int32_t lines = 0;
  int64_t characters = 0;
  const bool written = writeLines(ed, *out, std::nullopt, std::nullopt, lines, characters);
  if (out->close() && written) return true;
  ed.platform.removeFile(name);
  return false;
}

// The first free name of `base`, `base`1 to `base`99 that takes the buffer;
// none when all are taken or the directory refuses them.
std::optional<std::string> writeBeside(Editor& ed, const std::string& base) {
  for (int n = 0; n <= lastRescueNumber; ++n) {
    std::string name = n == 0 ? base : base + std::to_string(n);
    if (writeNew(ed, name)) return name;
    // Only a name that is taken is worth another number.
    if (!ed.platform.fileMode(name)) return std::nullopt;
  }
  return std::nullopt;
}

std::string lastPart(const std::string& name) {
  return name.substr(fileNameStart(name));
}

}  // namespace

std::optional<std::string> writeRescueFile(Editor& ed) {
  const std::optional<std::string>& fileName = ed.files.fileName;
  const std::string base = fileName ? *fileName + ".rescue" : unnamedRescue;
  if (auto name = writeBeside(ed, base)) return name;
  auto home = ed.platform.getEnv("HOME");
  if (!home || home->empty()) return std::nullopt;
  return writeBeside(ed, joinPath(*home, lastPart(base)));
}

void rescueBuffer(Editor& ed) {
  if (!ed.buffer.changed) return;
  if (auto name = writeRescueFile(ed)) {
    ed.platform.writeError("kavrin: unsaved changes written to " + visibleText(*name) + "\n");
  } else {
    ed.platform.writeError("kavrin: unsaved changes could not be saved\n");
  }
}

void keysEnded(Editor& ed, int signal) {
  if (signal != 0) {
    rescueBuffer(ed);
    ed.platform.endBySignal(signal);
    __builtin_unreachable();
  }
  // From a file or a pipe the end of the keys is the script's end.
  if (ed.platform.keyboardIsTerminal()) rescueBuffer(ed);
  ed.platform.writeError("kavrin: end of input\n");
  ed.platform.exitProgram(1);
  __builtin_unreachable();
}
