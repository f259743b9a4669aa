#include "screen/messages.h"

#include <cstdarg>
#include <cstdio>

#include "editor.h"

void gotoCommandLine(Editor& ed, bool clear, int firstChar) {
  termGoto(ed, ed.term.rows - 1, 0);
  if (clear) termPutString(ed, "\x1b[K");
  if (firstChar != 0) termPutChar(ed, firstChar);
}

void showMessage(Editor& ed, const char* text) {
  gotoCommandLine(ed, true, 0);
  termPutString(ed, text);
}

void showFormatted(Editor& ed, const char* format, ...) {
  char message[formattedMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  showMessage(ed, message);
}

void showError(Editor& ed, const char* text) {
  if (ed.params[param::errorbells] != 0) termBeep(ed);
  showMessage(ed, text);
}

void waitForReturn(Editor& ed) {
  termPutString(ed, "Press RETURN to continue");
  for (;;) {
    int key = nextKey(ed);
    if (key == 13 || key == 10) break;
  }
  redrawScreen(ed);
}

void showFileInfo(Editor& ed) {
  if (bufferEmpty(ed)) {
    showMessage(ed, "Buffer Empty");
    return;
  }
  const TextBuffer& b = ed.buffer;
  long line = countLines(b.fileStart, b.cursor);
  long total = countLines(b.fileStart, b.fileEnd) - 1;
  long percent = static_cast<long>(static_cast<int64_t>(line) * 100 / total);
  const char* name = ed.files.fileName ? ed.files.fileName->c_str() : "No File";
  showFormatted(ed, "\"%s\"%s line %ld of %ld -- %ld %% --", name, b.changed ? " [Modified]" : "",
                line, total, percent);
}
