/*
 * Takes the command-line words to a running editor. The words are parsed before the terminal is
 * touched, so a command line that fits no form ends in the usage text and exit status 1. Then the
 * terminal, the screen images and the buffer are set up, EXINIT runs, and the first file is read
 * into the buffer. A tag, pattern or line number is not acted on at once: it is queued as
 * keystrokes after the first screen update, for the edit loop to take as if typed.
 */
#include "startup/startup.h"

#include <climits>

#include "editor.h"

namespace {

constexpr size_t startupCommandLimit = 127;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The digits after the +, up to the first other character; stops growing
// instead of overflowing.
int32_t lineNumberOf(const std::string& word) {
  int64_t n = 0;
  for (size_t i = 1; i < word.size() && isDigit(word[i]); ++i) {
    // Clamping after each digit keeps n at INT32_MAX or less, so the next n * 10 + 9 stays well
    // within 64 bits: +99999999999 gives 2147483647.
    n = std::min<int64_t>(n * 10 + (word[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(n);
}

// The environment's start-up command: EXINIT, with LINES added to it.
void runStartupCommand(Editor& ed) {
  auto exinit = ed.platform.getEnv("EXINIT");
  if (!exinit) return;
  std::string command = *exinit;
  auto lines = ed.platform.getEnv("LINES");
  if (lines) {
    // EXINIT "set ts=4" and LINES "30" run as "set ts=4 lines=30".
    std::string joined = *exinit + " lines=" + *lines;
    // Too long for the command line: EXINIT runs alone.
    if (joined.size() <= startupCommandLimit) command = joined;
  }
  doColonCommand(ed, ':', command.c_str());
}

// A window smaller than the screen garbles it past what a redraw can mend:
// the user is told, where that window shows it, before the screen is drawn.
void warnOfSmallWindow(Editor& ed) {
  const auto window = ed.platform.windowSize();
  const int columns = ed.term.columns;
  const int rows = ed.term.rows;
  if (!window || (window->columns >= columns && window->rows >= rows)) return;
  ed.platform.writeError("kavrin: the window has " + std::to_string(window->columns) +
                         " columns and " + std::to_string(window->rows) +
                         " rows; the screen needs " + std::to_string(columns) + " columns and " +
                         std::to_string(rows) + " rows\n");
  // Gives the user time to read the message, as runEditor draws the screen soon after.
  ed.platform.sleepSeconds(2);
}

void readFirstFile(Editor& ed) {
  if (!ed.files.fileName) {
    showMessage(ed, "Empty Buffer");
    return;
  }
  std::string name = *ed.files.fileName;
  if (readFile(ed, name, ed.buffer.fileStart, false) == 1) fileMessage(ed, "[New File]");
}

void queueStartupCommand(Editor& ed, const StartupValues& start) {
  if (start.tag) {
    stuffInput(ed, ":ta ");
    stuffInput(ed, *start.tag);
    stuffInput(ed, "\n");
  } else if (start.searchArgument) {
    stuffInput(ed, *start.searchArgument);
    stuffInput(ed, "\n");
  } else if (start.targetLine >= 0) {
    // +12 queues 12G; a bare + and +0 both have targetLine 0 and queue G alone; the default -1
    // queues nothing.
    if (start.targetLine > 0) stuffNumber(ed, start.targetLine);
    stuffInput(ed, "G");
  }
}

}  // namespace

std::optional<CommandLineForm> parseCommandLine(const std::vector<std::string>& words) {
  CommandLineForm form;
  if (words.empty()) return form;
  const std::string& first = words[0];
  // An empty word has '\0' here, so it matches neither prefix and is taken as a file name.
  if (first[0] == '-') {
    if (first.size() < 2 || first[1] != 't' || words.size() < 2) return std::nullopt;
    form.startup.tag = words[1];
    return form;
  }
  if (first[0] == '+') {
    bool plain = first.size() == 1;
    if (!plain && first[1] != '/' && !isDigit(first[1])) return std::nullopt;
    if (words.size() < 2) return std::nullopt;
    form.fileName = words[1];
    if (!plain && first[1] == '/') {
      // The slash stays, so +/abc gives "/abc", which can be queued as a complete search command.
      form.startup.searchArgument = first.substr(1);
    } else {
      form.startup.targetLine = plain ? 0 : lineNumberOf(first);
    }
    return form;
  }
  // Only this form fills fileArgs; the others leave it empty and the count at its default of 1.
  form.fileName = first;
  form.fileArgs = words;
  form.fileArgCount = static_cast<int32_t>(words.size());
  return form;
}

void usageExit(Editor& ed) {
  ed.platform.writeError(
      "usage: kavrin [file ...]\n"
      "       kavrin -t tag\n"
      "       kavrin +[num] file\n"
      "       kavrin +/pat  file\n");
  ed.platform.exitProgram(1);
  __builtin_unreachable();
}

void leaveEditor(Editor& ed) {
  termGoto(ed, ed.term.rows - 1, 0);
  termPutChar(ed, '\r');
  termPutChar(ed, '\n');
  termExit(ed, 0);
}

void runEditor(Platform& platform, const TerminalProfile& profile,
               const std::vector<std::string>& words) {
  Editor ed(platform, profile);
  auto form = parseCommandLine(words);
  // usageExit does not return, so the form is known to hold a value from here on.
  if (!form) usageExit(ed);
  ed.files.fileName = form->fileName;
  ed.colon.fileArgs = form->fileArgs;
  ed.colon.fileArgCount = form->fileArgCount;
  ed.colon.fileArgIndex = 0;
  termInit(ed);
  allocScreenImages(ed);
  initBuffer(ed);
  clearScreen(ed);
  runStartupCommand(ed);
  warnOfSmallWindow(ed);
  readFirstFile(ed);
  setPreviousContext(ed);
  updateScreen(ed);
  queueStartupCommand(ed, form->startup);
  editLoop(ed);
}
