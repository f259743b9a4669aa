#include "command/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command/line_reader.h"
#include "editor.h"

namespace {

// The original of a lossy read goes to NAME.orig, NAME.orig1 ... NAME.orig99.
constexpr int maxOriginalNumber = 99;

// Takes the empty line a fresh buffer starts with out, now that lines follow it.
void dropFirstEmptyLine(Editor& ed) {
  TextBuffer& b = ed.buffer;
  Line* old = b.fileStart.line;
  dropMarksOnLine(ed, old);
  Line* first = old->next;
  first->prev = nullptr;
  freeLine(ed, old);
  b.fileStart = LinePos{first, 0};
  b.cursor = b.fileStart;
  b.screenTop = b.fileStart;
}

std::string quotedReport(const std::string& name, int32_t lines, int64_t characters) {
  return "\"" + name + "\" " + std::to_string(lines) + " lines, " + std::to_string(characters) +
         " characters";
}

}  // namespace

bool writeLines(Editor& ed, OutputFile& out, const std::optional<LinePos>& from,
                const std::optional<LinePos>& to, int32_t& lines, int64_t& characters) {
  Line* line = from && from->line ? from->line : ed.buffer.fileStart.line;
  const Line* last = to && to->line ? to->line : nullptr;
  const char* lineEnd = "\n";
  bool ok = true;
  for (; line->next != nullptr; line = line->next) {
    size_t n = std::strlen(line->text);
    ok = out.write(line->text, n) && out.write(lineEnd, 1) && ok;
    characters += static_cast<int64_t>(n) + 1;
    ++lines;
    if (line == last) break;
  }
  return ok;
}

namespace {

// Only a write of every line makes the buffer match a file: after a range
// write, leaving must still ask about the rest.
bool wholeBuffer(const Editor& ed, const std::optional<LinePos>& from,
                 const std::optional<LinePos>& to) {
  const bool fromStart = !from || !from->line || from->line == ed.buffer.fileStart.line;
  const bool toEnd = !to || !to->line || to->line->next->next == nullptr;
  return fromStart && toEnd;
}

// How one write goes: where the file's previous version went, and whether
// the file's own name is free for a new file.
struct WritePlan {
  std::string target;
  std::optional<FileStatus> status;
  std::optional<std::string> backup;  // made, by a rename or a copy
  bool nameFree = false;
  std::optional<std::string> kept;  // the original of a lossy read
};

// The names under which this very file was read with losses; found by
// identity before anything is renamed.
std::vector<std::string> lossyEntries(Editor& ed, const std::string& target) {
  std::vector<std::string> found;
  for (const std::string& entry : ed.files.lossyFiles) {
    if (ed.platform.sameFile(target, entry)) found.push_back(entry);
  }
  return found;
}

void forgetEntries(Editor& ed, const std::vector<std::string>& names) {
  std::erase_if(ed.files.lossyFiles, [&](const std::string& entry) {
    return std::find(names.begin(), names.end(), entry) != names.end();
  });
}

// A file with several names keeps them all: it is copied, never renamed.
bool keepUnder(Editor& ed, const WritePlan& plan, const std::string& name) {
  if (plan.status->links > 1) return ed.platform.copyNoReplace(plan.target, name);
  return ed.platform.renameNoReplace(plan.target, name);
}

std::optional<std::string> keepOriginal(Editor& ed, const WritePlan& plan) {
  for (int n = 0; n <= maxOriginalNumber; ++n) {
    std::string name = plan.target + ".orig" + (n == 0 ? "" : std::to_string(n));
    if (keepUnder(ed, plan, name)) return name;
  }
  return std::nullopt;
}

// Puts the regular file's previous version under its backup name, and for a
// lossy read under an .orig name when the backup name is taken.
void moveAside(Editor& ed, WritePlan& plan, bool lossy) {
  const std::string backup = backupName(plan.target);
  const bool renames = plan.status->links == 1;
  if (!ed.platform.sameFile(plan.target, backup) && keepUnder(ed, plan, backup)) {
    plan.backup = backup;
    plan.nameFree = renames;
    if (lossy) plan.kept = backup;
    return;
  }
  if (!lossy) return;
  plan.kept = keepOriginal(ed, plan);
  plan.nameFree = plan.kept && renames;
}

std::unique_ptr<OutputFile> openTarget(Editor& ed, const WritePlan& plan) {
  Platform& platform = ed.platform;
  const bool returnCr = ed.params[param::returnCr] != 0;
  // Only a regular file is ever renamed or replaced: a device or FIFO is
  // written as it stands, and a directory or socket cannot be opened.
  if (!plan.status || plan.status->kind != FileKind::regular) {
    return platform.openWrite(plan.target, returnCr, std::nullopt);
  }
  const FileStatus& status = *plan.status;
  if (plan.nameFree) {
    auto out = platform.openWrite(plan.target, returnCr, status.mode);
    if (out) platform.setOwner(plan.target, status.owner, status.group);
    return out;
  }
  if (status.links == 1) {
    // The file stays whole until the new text is safely on the disk.
    auto out = platform.openReplacement(plan.target, returnCr, status);
    if (out) return out;
  }
  return platform.openWrite(plan.target, returnCr, status.mode);
}

}  // namespace

int readFile(Editor& ed, const std::string& name, const LinePos& where, bool keepName) {
  const bool wasEmpty = bufferEmpty(ed);
  Parameter& returnCr = ed.params.parameterTable[param::returnCr];
  // Line ends follow the file being edited until the user sets them.
  const bool followLineEnds = !keepName && (returnCr.flags & userSet) == 0;
  if (!keepName) {
    ed.files.fileName = name;
    ed.files.lossyFiles.clear();
  }
  if (followLineEnds) returnCr.value = 0;
  // The reader drops carriage returns and stops at a Ctrl-Z itself, in the
  // same pass that splits the lines.
  auto in = ed.platform.openRead(name, false);
  endIfSignalled(ed);
  if (!in) return 1;
  fileMessage(ed, "");
  // The empty line of a fresh buffer goes once lines follow it.
  const uint32_t firstKey = wasEmpty ? 0 : where.line->key + keyStep;
  const ReadOutcome read = readLines(ed, *in, where.line, firstKey);
  in.reset();
  endIfSignalledDuringRead(ed, where.line, read.lines);
  if (read.outOfMemory && !ed.buffer.changed) {
    // Out of memory with nothing unsaved to lose: the program ends.
    ed.platform.exitProgram(1);
  }
  if (wasEmpty && read.lines > 0) dropFirstEmptyLine(ed);
  // Part of a file written back would lose the rest of it too.
  if (read.lossy || read.readFailed || read.outOfMemory || read.lineTooLong) {
    ed.files.lossyFiles.push_back(name);
  }
  if (followLineEnds) returnCr.value = read.firstLineCrLf ? 1 : 0;
  std::string report = quotedReport(name, read.lines, read.characters);
  if (read.unprintable > 0) {
    report += " (" + std::to_string(read.unprintable) + " un-printable))";
  }
  if (auto rescue = keepName ? std::nullopt : rescueFileBeside(ed, name)) {
    report += " (rescue file " + *rescue + ")";
  }
  if (read.lineTooLong) {
    showError(
        ed, ("Read error: \"" + name + "\" has a line too long to edit and is incomplete").c_str());
  } else if (read.readFailed) {
    // Never let part of a file pass for the whole of it.
    showError(ed, ("Read error: \"" + name + "\" is incomplete").c_str());
  } else if (!read.outOfMemory) {
    showMessage(ed, report.c_str());
  }
  if (!read.keysFit) renumberLines(ed);
  return 0;
}

int writeFile(Editor& ed, const std::string& name, const std::optional<LinePos>& from,
              const std::optional<LinePos>& to) {
  showMessage(ed, ("\"" + name + "\"").c_str());
  // A symbolic link stays a link: the file it points to is rewritten.
  WritePlan plan;
  plan.target = ed.platform.resolveLinks(name);
  plan.status = ed.platform.fileStatus(plan.target);
  const bool regular = plan.status && plan.status->kind == FileKind::regular;
  const auto lossy = regular ? lossyEntries(ed, plan.target) : std::vector<std::string>{};
  if (regular) moveAside(ed, plan, !lossy.empty());
  if (!lossy.empty() && !plan.kept) {
    // The file is the only copy of bytes the buffer could not hold.
    showError(ed, ("Can't keep the original of \"" + name + "\": not written").c_str());
    return 0;
  }
  if (plan.kept) forgetEntries(ed, lossy);
  auto out = openTarget(ed, plan);
  if (!out) {
    showError(ed, "Can't open file for writing!");
    return 0;
  }
  int32_t lines = 0;
  int64_t characters = 0;
  bool ok = writeLines(ed, *out, from, to, lines, characters);
  ok = out->close() && ok;
  if (!ok) {
    showError(ed, ("Write failed: \"" + name + "\" may be incomplete").c_str());
    return 0;
  }
  std::string report = quotedReport(name, lines, characters);
  if (plan.kept) report += " (original kept in " + *plan.kept + ")";
  showMessage(ed, report.c_str());
  if (wholeBuffer(ed, from, to)) ed.buffer.changed = false;
  const bool keepBackup = ed.params[param::backup] != 0 || plan.kept == plan.backup;
  if (plan.backup && !keepBackup) ed.platform.removeFile(*plan.backup);
  return 1;
}

void fileMessage(Editor& ed, const char* text) {
  const char* name = ed.files.fileName ? ed.files.fileName->c_str() : "";
  showFormatted(ed, "\"%s\" %s", name, text);
}

std::string backupName(const std::string& name) {
  size_t base = name.rfind('/');
  base = base == std::string::npos ? 0 : base + 1;
  // Leading dots belong to the name; the first dot after them starts the extension.
  size_t start = name.find_first_not_of('.', base);
  size_t dot = start == std::string::npos ? std::string::npos : name.find('.', start);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}
