/*
 * Gathers terminal output in a buffer and hands it to the platform in blocks, and waits for keys.
 * Text and cursor moves all go through termPutChar, which empties the buffer when it fills.
 * Waiting for a key and exiting flush first, so that the screen is up to date by then.
 */
#include "screen/terminal.h"

#include <algorithm>

#include "editor.h"
#include "platform/signals.h"

namespace {
constexpr int ctrlCaret = 30;
constexpr int alternateFileKey = 0x88;
constexpr int32_t maxAddress = 98;

void appendNumber(Editor& ed, int32_t n) {
  if (n > 9) termPutChar(ed, '0' + (n / 10) % 10);
  termPutChar(ed, '0' + n % 10);
}
}  // namespace

void termInit(Editor& ed) {
  ed.term.columns = 80;
  ed.term.rows = 25;
  ed.params[param::lines] = 25;
}

void termPutChar(Editor& ed, int ch) {
  ed.term.outputBuffer[ed.term.outputCount++] = static_cast<char>(ch);
  // Flushing once full leaves room for the next byte, so the store above needs no check.
  if (ed.term.outputCount >= outputBufferSize) termFlush(ed);
}

void termPutString(Editor& ed, const char* s) {
  for (; *s != '\0'; ++s) termPutChar(ed, static_cast<unsigned char>(*s));
}

void termBeep(Editor& ed) {
  termPutChar(ed, 7);
}

void termGoto(Editor& ed, int32_t row, int32_t col) {
  // The sequence carries at most two digits.
  row = std::clamp(row, 0, maxAddress);
  col = std::clamp(col, 0, maxAddress);
  // The longest move takes 8 bytes: row 23, column 79 gives ESC[24;80H. Flushing early keeps it in
  // one write.
  if (ed.term.outputCount + 8 >= outputBufferSize) termFlush(ed);
  termPutChar(ed, 27);
  termPutChar(ed, '[');
  appendNumber(ed, row + 1);
  termPutChar(ed, ';');
  appendNumber(ed, col + 1);
  termPutChar(ed, 'H');
}

void termFlush(Editor& ed) {
  if (ed.term.outputCount == 0) return;
  ed.platform.writeOutput(ed.term.outputBuffer, static_cast<size_t>(ed.term.outputCount));
  ed.term.outputCount = 0;
}

int termGetKey(Editor& ed) {
  for (;;) {
    termFlush(ed);
    keepRescueWhileWaiting(ed);
    int key = ed.platform.readKey();
    if (key >= 0) {
      keyTaken(ed);
      return key == ctrlCaret ? alternateFileKey : key;
    }
    // A negative key means the wait ended without one; the signal taken here decides what follows.
    const int signal = ed.platform.takeSignal();
    if (signal != platformSignal::continued) keysEnded(ed, signal);
    // Whatever the terminal showed while the program was stopped is gone.
    redrawAfterStop(ed);
  }
}

void termSleep(Editor& ed) {
  ed.platform.sleepSeconds(1);
}

void termExit(Editor& ed, int status) {
  termFlush(ed);
  // This call must not return, since running on past it is undefined behaviour.
  ed.platform.exitProgram(status);
  __builtin_unreachable();
}
