#include "command/files.h"

#include <cstring>
#include <string>

#include "command/line_reader.h"
#include "editor.h"

namespace {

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
  if (!in) return 1;
  fileMessage(ed, "");
  // The empty line of a fresh buffer goes once lines follow it.
  const uint32_t firstKey = wasEmpty ? 0 : where.line->key + keyStep;
  const ReadOutcome read = readLines(ed, *in, where.line, firstKey);
  in.reset();
  if (read.outOfMemory && !ed.buffer.changed) {
    // Out of memory with nothing unsaved to lose: the program ends.
    ed.platform.exitProgram(1);
  }
  if (wasEmpty && read.lines > 0) dropFirstEmptyLine(ed);
  // Part of a file written back would lose the rest of it too.
  if (read.lossy || read.readFailed || read.outOfMemory) ed.files.lossyFiles.push_back(name);
  if (followLineEnds) returnCr.value = read.firstLineCrLf ? 1 : 0;
  std::string report = quotedReport(name, read.lines, read.characters);
  if (read.unprintable > 0) {
    report += " (" + std::to_string(read.unprintable) + " un-printable))";
  }
  if (read.readFailed) {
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
  Platform& platform = ed.platform;
  // A symbolic link stays a link: the file it points to is rewritten.
  const std::string target = platform.resolveLinks(name);
  const std::string backup = backupName(target);
  const std::optional<unsigned> mode = platform.fileMode(target);
  bool renamed = false;
  if (!platform.sameFile(target, backup)) renamed = platform.renameNoReplace(target, backup);
  const bool returnCr = ed.params[param::returnCr] != 0;
  auto out = platform.openWrite(target, returnCr, mode);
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
  showMessage(ed, quotedReport(name, lines, characters).c_str());
  ed.buffer.changed = false;
  if (ed.params[param::backup] == 0 && renamed) platform.removeFile(backup);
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
