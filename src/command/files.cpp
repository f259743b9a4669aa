#include "command/files.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command/line_reader.h"
#include "command/saving.h"
#include "editor.h"
#include "platform/paths.h"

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

// A file that is there but cannot be read is no new file: a write over it
// asks first.
int cannotRead(Editor& ed, const std::string& name, bool keepName) {
  const FileIdentity found = ed.platform.identify(name);
  if (!keepName) {
    const bool unread = found.kind != FileKind::none;
    ed.files.knownFiles.push_back(KnownFile{name, found, ed.platform.identifyFolder(name), unread});
  }
  if (found.kind == FileKind::none) return 1;
  if (!keepName) {
    const char* why = found.kind == FileKind::directory ? " is a directory" : " Permission denied";
    showError(ed, ("\"" + name + "\"" + why).c_str());
  }
  return 2;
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
    ed.files.knownFiles.clear();
    ed.files.refusedWrite.reset();
  }
  if (followLineEnds) returnCr.value = 0;
  // The reader drops carriage returns and stops at a Ctrl-Z itself, in the
  // same pass that splits the lines.
  auto in = ed.platform.openRead(name, false);
  endIfSignalled(ed);
  if (!in) return cannotRead(ed, name, keepName);
  const FileIdentity identity = in->identity();
  // A write that finds anything else under the name asks first.
  if (!keepName) {
    ed.files.knownFiles.push_back(KnownFile{name, identity, ed.platform.identifyFolder(name)});
  }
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
    ed.files.lossyFiles.push_back(KnownFile{name, identity, {}});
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
  const std::optional<std::string>& edited = ed.files.fileName;
  const bool editedFile = edited && (name == *edited || ed.platform.sameFile(name, *edited));
  const SaveOutcome saved = saveFile(ed, name, from, to);
  // A write that an ending signal cut short: the rescue comes at once.
  endIfSignalled(ed);
  if (!saved.written) return 0;
  std::string report = quotedReport(name, saved.lines, saved.characters);
  if (saved.kept) report += " (original kept in " + *saved.kept + ")";
  if (saved.folderNotFlushed) report += " (folder not flushed)";
  showMessage(ed, report.c_str());
  // After part of the buffer went over its own file, the file no longer
  // holds the rest: leaving must still ask.
  if (wholeBuffer(ed, from, to)) {
    ed.buffer.changed = false;
  } else if (editedFile) {
    noteChange(ed.buffer);
  }
  return 1;
}

void fileMessage(Editor& ed, const char* text) {
  const char* name = ed.files.fileName ? ed.files.fileName->c_str() : "";
  showFormatted(ed, "\"%s\" %s", name, text);
}

std::string backupName(const std::string& name) {
  const size_t base = fileNameStart(name);
  // Leading dots belong to the name; the first dot after them starts the extension.
  size_t start = name.find_first_not_of('.', base);
  size_t dot = start == std::string::npos ? std::string::npos : name.find('.', start);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

const KnownFile* knownFile(const Files& files, const std::string& name) {
  for (const KnownFile& known : files.knownFiles) {
    if (known.name == name) return &known;
  }
  return nullptr;
}
