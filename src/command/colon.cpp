/*
 * Reads, parses and runs one command line, typed by the user or handed in as text. doColonCommand
 * clears the range, fills ed.colon.commandLine and calls runCommandLine, which tries the line as a
 * search, then strips a leading address range and gives the rest to the first row of a command
 * table that takes it. Handlers find the range in ed.colon rather than in their arguments; a null
 * line in rangeStart means that no address was given, so a stale range must be cleared before
 * parsing. editFile replaces the whole buffer, so positions held from before it are dead
 * afterwards.
 */
#include "command/colon.h"

#include <algorithm>
#include <climits>
#include <string>

#include "editor.h"

namespace {

// A typed line holds at most this many bytes; a given one one fewer, so that
// the first key still fits in front of it.
constexpr size_t typedLineLimit = commandLineSize - 1;
constexpr size_t givenLineLimit = commandLineSize - 2;
constexpr int backspaceKey = 8;
constexpr int eraseLineKey = '@';
// A queued 0xFF, as nextKey gives it.
constexpr int queuedEndKey = -1;
constexpr const char* noWriteMessage = "No write since last change (use ! to override)";

// Takes a plain char as well: a byte above 0x7F that arrives negative just fails the comparison,
// where std::isdigit would be undefined.
bool isDigit(int ch) {
  return ch >= '0' && ch <= '9';
}

const char* skipBlanks(const char* p) {
  while (*p != '\0' && isBlank(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The number stops growing instead of overflowing.
int32_t readDigits(const char*& p) {
  // 64 bits hold INT32_MAX * 10 + 9 before the cut, so "99999999999" reads as 2147483647. Without
  // a digit at p the result is 0 and p stays where it is.
  int64_t n = 0;
  for (; isDigit(*p); ++p) n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
  return static_cast<int32_t>(n);
}

// Turns the null-line convention of ed.colon's range into the optional that writeFile takes.
std::optional<LinePos> asRange(const LinePos& p) {
  if (p.line == nullptr) return std::nullopt;
  return p;
}

int32_t cursorLineNumber(Editor& ed) {
  return countLines(ed.buffer.fileStart, ed.buffer.cursor);
}

// The cells the typed line's prompt takes on the bottom row.
int promptCells(const Editor& ed) {
  return ed.colon.linePrompt.value_or(0) != 0 ? 1 : 0;
}

// The cells the typed line takes on the bottom row, with its prompt.
int shownCells(const Editor& ed) {
  return promptCells(ed) + visibleWidth(ed.colon.commandLine);
}

// Keys past the end of the row are kept but not shown.
void echoKey(Editor& ed, int key) {
  const std::string form(1, static_cast<char>(key));
  if (shownCells(ed) + visibleWidth(form) <= messageWidth) putVisible(ed, key);
}

bool readLineKeys(Editor& ed, int firstKey, const std::string& start) {
  std::string& line = ed.colon.commandLine;
  for (;;) {
    int key = nextKey(ed);
    if (key == '\r' || key == '\n' || key == queuedEndKey) return true;
    if (key == backspaceKey) {
      // After ':' the line starts empty, so the first backspace abandons it. A search line starts
      // with its own '/' or '?', so one backspace removes that key and the next one abandons.
      if (line.empty()) {
        showMessage(ed, "");
        return false;
      }
      line.pop_back();
      showCommandLine(ed);
    } else if (key == eraseLineKey) {
      // Back to what the line held before typing: nothing after ':', the delimiter for a search.
      // Dropping the delimiter would turn the search into a command.
      line = start;
      gotoCommandLine(ed, true, firstKey);
    } else if (key == 0 || line.size() >= typedLineLimit) {
      // A NUL would end the line's text early, and the line is full.
      termBeep(ed);
    } else {
      // Echo before appending: echoKey adds the key's width to that of commandLine, so a key
      // already in the line would be counted twice.
      echoKey(ed, static_cast<unsigned char>(key));
      line += static_cast<char>(key);
    }
  }
}

// Reads keys into commandLine until the line ends; false when backspace
// abandoned it. While it reads, a redraw of the screen can show it again.
bool readCommandLine(Editor& ed, int firstKey, const std::string& start) {
  // The prompt is 0 for a search because its first key is already in commandLine and would
  // otherwise be drawn twice. An engaged 0 still differs from the reset optional, which means that
  // no line is being read.
  ed.colon.linePrompt = firstKey == ':' ? ':' : 0;
  const bool complete = readLineKeys(ed, firstKey, start);
  ed.colon.linePrompt.reset();
  return complete;
}

// The command word and its argument.
struct CommandText {
  std::string word;
  std::optional<std::string> argument;
};

// "w my file" gives the word "w" and the argument "my file": the argument runs to the end of the
// text, inner and trailing blanks included. Blanks alone after the word count as no argument.
CommandText splitCommand(const char* p) {
  CommandText c;
  const char* end = p;
  while (*end != '\0' && !isBlank(static_cast<unsigned char>(*end))) ++end;
  c.word.assign(p, end);
  const char* argument = skipBlanks(end);
  if (*argument != '\0') c.argument = argument;
  return c;
}

// `at` is the length of the command's short form, where its '!' would stand: 1 for "e!", 2 for
// "ta!", 3 for "rew!".
bool forced(const CommandText& c, size_t at) {
  return c.word.size() > at && c.word[at] == '!';
}

// Queues the edit command for an entry of the file list. A name the line
// editor would cut or misread (too long, or holding its editing keys) is
// edited directly instead.
void editListEntry(Editor& ed, bool force) {
  // The callers check the index with fileListHas or set it to a checked 0 before coming here.
  const std::string& name = ed.colon.fileArgs[static_cast<size_t>(ed.colon.fileArgIndex)];
  std::string line = force ? ":e! " : ":e ";
  line += name;
  bool readable = line.size() <= typedLineLimit && !name.empty() &&
                  !isBlank(static_cast<unsigned char>(name[0])) &&
                  name.find_first_of("\r\n\b@\xFF") == std::string::npos;
  if (!readable) {
    editFile(ed, name, force);
    return;
  }
  // The command runs when these keys are read back through the command line, not before this
  // function returns; the newline ends the line there.
  stuffInput(ed, line + "\n");
}

// Checks the count and the vector's real size, since the two are kept separately and the index
// goes straight into fileArgs.
bool fileListHas(const Editor& ed, int32_t index) {
  return index >= 0 && index < ed.colon.fileArgCount &&
         static_cast<size_t>(index) < ed.colon.fileArgs.size();
}

void quitForced(Editor& ed, const CommandText&) {
  leaveEditor(ed);
}

void quit(Editor& ed, const CommandText&) {
  if (ed.buffer.changed) {
    showError(ed, noWriteMessage);
    return;
  }
  leaveEditor(ed);
}

void write(Editor& ed, const CommandText& c) {
  const auto from = asRange(ed.colon.rangeStart);
  const auto to = asRange(ed.colon.rangeEnd);
  // A range whose end lies before its start names no lines to write.
  if (from && to && to->line->key < from->line->key) {
    showError(ed, "Backwards range");
    return;
  }
  if (c.argument) {
    writeFile(ed, *c.argument, from, to);
  } else if (!ed.files.fileName) {
    showError(ed, "No output file");
  } else {
    writeFile(ed, *ed.files.fileName, from, to);
  }
}

// Writes the whole buffer to the name given, else to its file, and leaves
// when that worked.
void writeAndLeave(Editor& ed, const CommandText& c) {
  if (!c.argument && !ed.files.fileName) {
    showError(ed, "No output file");
    return;
  }
  const std::string name = c.argument ? *c.argument : *ed.files.fileName;
  // Only a result of 1 from writeFile counts as success; after anything else the editor stays open
  // with its text.
  if (writeFile(ed, name, std::nullopt, std::nullopt) == 1) leaveEditor(ed);
}

void writeQuit(Editor& ed, const CommandText& c) {
  writeAndLeave(ed, c);
}

void exitCommand(Editor& ed, const CommandText& c) {
  if (!ed.buffer.changed) leaveEditor(ed);
  writeAndLeave(ed, c);
}

void fileInfo(Editor& ed, const CommandText&) {
  showFileInfo(ed);
}

void nextFile(Editor& ed, const CommandText& c) {
  if (!fileListHas(ed, ed.colon.fileArgIndex + 1)) {
    showError(ed, "No more files!");
    return;
  }
  ++ed.colon.fileArgIndex;
  editListEntry(ed, forced(c, 1));
}

void previousFile(Editor& ed, const CommandText& c) {
  if (!fileListHas(ed, ed.colon.fileArgIndex - 1)) {
    showError(ed, "No more files!");
    return;
  }
  --ed.colon.fileArgIndex;
  editListEntry(ed, forced(c, 1));
}

void rewind(Editor& ed, const CommandText& c) {
  if (ed.colon.fileArgCount <= 1 || !fileListHas(ed, 0)) return;
  ed.colon.fileArgIndex = 0;
  editListEntry(ed, forced(c, 3));
}

void edit(Editor& ed, const CommandText& c) {
  editFile(ed, c.argument, forced(c, 1));
}

// Dereferences the argument unchecked: the table row for this handler has Needs::argument, so it
// must not be given a looser one.
void nameFile(Editor& ed, const CommandText& c) {
  ed.files.fileName = *c.argument;
  fileMessage(ed, "");
}

void readIn(Editor& ed, const CommandText& c) {
  if (!c.argument) {
    badCommand(ed);
    return;
  }
  if (readFile(ed, *c.argument, ed.buffer.cursor, true) != 0) {
    showError(ed, "Can't open file");
    return;
  }
  updateScreen(ed);
  ed.undo.undoValid = false;
  ed.buffer.changed = true;
}

void cursorLine(Editor& ed, const CommandText&) {
  showFormatted(ed, "line %d", cursorLineNumber(ed));
}

void lastLine(Editor& ed, const CommandText&) {
  // fileEnd lies on the end sentinel, which the count includes, so one is taken off to get the
  // last line of text.
  showFormatted(ed, "%d", countLines(ed.buffer.fileStart, ed.buffer.fileEnd) - 1);
}

void tag(Editor& ed, const CommandText& c) {
  doTag(ed, c.argument, forced(c, 2));
}

void set(Editor& ed, const CommandText& c) {
  doSet(ed, c.argument ? c.argument->c_str() : nullptr, ed.colon.commandInteractive);
}

void help(Editor& ed, const CommandText&) {
  if (showHelp(ed)) redrawScreen(ed);
}

void version(Editor& ed, const CommandText&) {
  showMessage(ed, versionBanner);
}

void shell(Editor& ed, const CommandText&) {
  doShell(ed);
}

// The bare address. A mark past its line's end takes the line's last character.
void gotoAddress(Editor& ed, const CommandText&) {
  LinePos p = ed.colon.rangeStart;
  // A mark at index 7 in a line now 5 long goes to index 4. In an empty line the inner max turns
  // -1 into 0.
  p.index = std::min(p.index, std::max(0, lineLength(p.line) - 1));
  ed.buffer.cursor = p;
  updateCursor(ed);
}

// What a row asks for beyond its word. It lets two rows share a word: "f" alone shows the file's
// state, "f name" sets its name.
enum class Needs { anything, noArgument, argument, range };

struct ColonCommand {
  const char* word;
  size_t prefix;  // bytes compared; 0 compares the whole word
  Needs needs;
  void (*run)(Editor& ed, const CommandText& c);
};

// In the order of testing: the first row that takes the word runs.
constexpr ColonCommand colonCommands[] = {
    {"q!", 0, Needs::anything, quitForced},   {"q", 0, Needs::anything, quit},
    {"w", 0, Needs::anything, write},         {"wq", 0, Needs::anything, writeQuit},
    {"x", 0, Needs::anything, exitCommand},   {"f", 0, Needs::noArgument, fileInfo},
    {"n", 1, Needs::anything, nextFile},      {"p", 1, Needs::anything, previousFile},
    {"rew", 3, Needs::anything, rewind},      {"e", 0, Needs::anything, edit},
    {"e!", 0, Needs::anything, edit},         {"f", 0, Needs::argument, nameFile},
    {"r", 0, Needs::anything, readIn},        {".=", 0, Needs::anything, cursorLine},
    {"$=", 0, Needs::anything, lastLine},     {"ta", 2, Needs::anything, tag},
    {"set", 0, Needs::anything, set},         {"help", 0, Needs::anything, help},
    {"version", 0, Needs::anything, version}, {"sh", 0, Needs::anything, shell},
    {"", 0, Needs::range, gotoAddress},
};

// With prefix 1 the row "n" takes "n", "n!" and "next", while "q" with prefix 0 takes nothing but
// "q". An empty word is shorter than any prefix here, so it falls through to the last row, which
// takes it if a range was given.
bool takes(const ColonCommand& row, const CommandText& c, bool rangeGiven) {
  bool wordMatches =
      row.prefix == 0 ? c.word == row.word : c.word.compare(0, row.prefix, row.word) == 0;
  if (!wordMatches) return false;
  switch (row.needs) {
    case Needs::noArgument:
      return !c.argument;
    case Needs::argument:
      return c.argument.has_value();
    case Needs::range:
      return rangeGiven;
    case Needs::anything:
      break;
  }
  return true;
}

void runCommand(Editor& ed, const CommandText& c) {
  const bool rangeGiven = ed.colon.rangeStart.line != nullptr;
  for (const ColonCommand& row : colonCommands) {
    if (takes(row, c, rangeGiven)) {
      row.run(ed, c);
      return;
    }
  }
  badCommand(ed);
}

void runCommandLine(Editor& ed) {
  // p points into this copy, so the text being parsed stays put even if a command run from here
  // changes commandLine.
  const std::string line = ed.colon.commandLine;
  const char* p = skipBlanks(line.c_str());
  // Searches go first because their pattern is free text that must not be split at blanks or read
  // as an address.
  if (auto search = parseSearchLine(p)) {
    if (search->pattern) {
      doSearch(ed, search->direction, *search->pattern);
    } else {
      searchAgain(ed, search->direction);
    }
    return;
  }
  CommandText whole = splitCommand(p);
  // These would otherwise read as an address followed by "=".
  if ((whole.word == ".=" || whole.word == "$=") && !whole.argument) {
    runCommand(ed, whole);
    return;
  }
  // Moves p past the address: "1,5w out" leaves "w out" and the range 1 to 5 in ed.colon. Without
  // an address p does not move and the whole line is the command.
  parseRange(ed, p);
  runCommand(ed, splitCommand(p));
}

// The base of an address, or none.
std::optional<LinePos> parseBase(Editor& ed, const char*& p) {
  if (*p == '.') {
    ++p;
    return LinePos{ed.buffer.cursor.line, 0};
  }
  if (*p == '$') {
    ++p;
    // fileEnd is the sentinel, so the last line of text is the one before it.
    return LinePos{ed.buffer.fileEnd.line->prev, 0};
  }
  if (isDigit(*p)) return positionOfLine(ed, readDigits(p));
  if (*p != '\'') return std::nullopt;
  auto mark = getMark(ed, static_cast<unsigned char>(p[1]));
  if (!mark) {
    showError(ed, "Unknown mark");
    return std::nullopt;
  }
  p += 2;
  return mark;
}

}  // namespace

// With text == nullptr the line is read from the keys, else text is run as if typed after
// firstKey. An abandoned or overlong line runs nothing.
void doColonCommand(Editor& ed, int firstKey, const char* text) {
  Colon& colon = ed.colon;
  colon.rangeStart.line = nullptr;
  colon.rangeEnd.line = nullptr;
  // Set before anything runs, since badCommand stays silent for lines that were not typed.
  colon.commandInteractive = text == nullptr;
  if (text == nullptr) gotoCommandLine(ed, true, firstKey);
  // ':' is left out, but a search key stays as the line's first byte, where parseSearchLine looks
  // for the direction.
  std::string start = firstKey == ':' ? "" : std::string(1, static_cast<char>(firstKey));
  if (text != nullptr) {
    std::string given = text;
    if (given.size() > givenLineLimit) return;
    colon.commandLine = start + given;
  } else {
    colon.commandLine = start;
    if (!readCommandLine(ed, firstKey, start)) return;
  }
  runCommandLine(ed);
}

std::optional<LinePos> parseLineSpec(Editor& ed, const char*& p) {
  const char* q = p;
  auto address = parseBase(ed, q);
  if (!address) return std::nullopt;
  q = skipBlanks(q);
  if (*q == '+' || *q == '-') {
    const bool down = *q == '+';
    ++q;
    // Both numbers can be near INT32_MAX, so the sum is made in 64 bits and clamped before it is
    // narrowed.
    int64_t n = countLines(ed.buffer.fileStart, *address);
    int64_t offset = readDigits(q);
    n = down ? n + offset : n - offset;
    address =
        positionOfLine(ed, static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)));
  }
  p = q;
  return address;
}

// "5" and "5," both give the range 5 to 5, "5,9" gives 5 to 9. The order of the ends is not
// checked here; write does that itself.
void parseRange(Editor& ed, const char*& p) {
  Colon& colon = ed.colon;
  auto first = parseLineSpec(ed, p);
  if (!first) return;
  colon.rangeStart = *first;
  colon.rangeEnd = *first;
  p = skipBlanks(p);
  if (*p != ',') return;
  ++p;
  if (auto second = parseLineSpec(ed, p)) colon.rangeEnd = *second;
}

void showCommandLine(Editor& ed) {
  gotoCommandLine(ed, true, ed.colon.linePrompt.value_or(0));
  // The prompt takes one cell of the row after ':' and none for a search, whose delimiter is part
  // of the line.
  putVisibleWithin(ed, ed.colon.commandLine.c_str(), messageWidth - promptCells(ed));
}

void badCommand(Editor& ed) {
  if (ed.colon.commandInteractive) showError(ed, "Unrecognized command");
}

// Everything that can refuse comes before freeBuffer, so a false result leaves the text untouched.
bool editFile(Editor& ed, const std::optional<std::string>& name, bool force) {
  TextBuffer& b = ed.buffer;
  Colon& colon = ed.colon;
  std::optional<std::string>& fileName = ed.files.fileName;
  if (!force && b.changed) {
    showError(ed, noWriteMessage);
    return false;
  }
  int32_t targetLine = 1;
  if (name) {
    if (fileName && *name == *fileName) {
      // The same file again: read only when there are changes to drop.
      if (!b.changed) return true;
    } else if (*name == "#") {
      if (!colon.altFileName) {
        showError(ed, "No alternate file");
        return false;
      }
      std::swap(fileName, colon.altFileName);
      targetLine = colon.altFileLine;
      colon.altFileLine = cursorLineNumber(ed);
    } else {
      colon.altFileName = fileName;
      colon.altFileLine = cursorLineNumber(ed);
      fileName = *name;
    }
  }
  if (!fileName) {
    showError(ed, "No filename");
    return false;
  }
  freeBuffer(ed);
  initBuffer(ed);
  // What undo knows describes lines of the file left behind.
  resetUndo(ed);
  ed.undo.undoValid = false;
  b.changed = false;
  const std::string toRead = *fileName;
  readFile(ed, toRead, b.fileStart, false);
  b.screenTop = b.cursor;
  if (targetLine != 1) {
    // The jump is queued as keys, a line number and then G, so it happens when normal input is
    // next read, after this function has returned.
    stuffNumber(ed, targetLine);
    stuffInput(ed, "G");
  }
  setPreviousContext(ed);
  updateScreen(ed);
  return true;
}

void doShell(Editor& ed) {
  const std::optional<std::string> shell = ed.platform.getEnv("SHELL");
  gotoCommandLine(ed, true, 0);
  termFlush(ed);
  // A negative result means the shell could not be started. SHELL may be unset, in which case
  // runShell gets an empty optional.
  if (ed.platform.runShell(shell) < 0) {
    showError(ed, "Exec failed");
    return;
  }
  waitForReturn(ed);
}

// "/foo/" and "/foo" both give a forward search for foo, while "/foo\/" keeps its last slash. A
// lone delimiter or a doubled one gives no pattern, which runCommandLine takes as a repeat of the
// last search in that direction.
std::optional<SearchLine> parseSearchLine(const char* text) {
  const char delimiter = *text;
  if (delimiter != '/' && delimiter != '?') return std::nullopt;
  SearchLine search{delimiter == '/' ? Direction::forward : Direction::backward, std::nullopt};
  const std::string rest = text + 1;
  if (rest.empty() || rest[0] == delimiter) return search;
  std::string pattern = rest;
  const size_t n = pattern.size();
  // A delimiter after a backslash belongs to the pattern.
  if (pattern[n - 1] == delimiter && (n < 2 || pattern[n - 2] != '\\')) pattern.pop_back();
  search.pattern = pattern;
  return search;
}
