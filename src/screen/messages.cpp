/*
 * Puts text on the bottom row by way of the terminal's output buffer, outside the two screen
 * images. The printable form of each byte comes from visibleForm, so widths are counted in cells,
 * not bytes. showFormatted and showError end in showMessage, which clears the row and then writes
 * what fits. Nothing here flushes: the text appears once the terminal buffer is sent.
 */
#include "screen/messages.h"

#include <cstdarg>
#include <cstdio>

#include "editor.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// The cells a byte takes on the bottom row; gives their count.
int visibleForm(unsigned char c, char cells[4]) {
  if (c < 32 || c == 127) {
    cells[0] = '^';
    // Flipping bit 6 gives the caret letter: 27 becomes 91, "[", and 127 becomes 63, "?".
    cells[1] = static_cast<char>(c ^ 0x40);
    return 2;
  }
  if (c >= 128) {
    cells[0] = '<';
    cells[1] = hexDigits[c >> 4];
    cells[2] = hexDigits[c & 0xF];
    cells[3] = '>';
    return 4;
  }
  cells[0] = static_cast<char>(c);
  return 1;
}

}  // namespace

void putVisible(Editor& ed, int ch) {
  char cells[4];
  const int n = visibleForm(static_cast<unsigned char>(ch), cells);
  for (int i = 0; i < n; ++i) termPutChar(ed, static_cast<unsigned char>(cells[i]));
}

std::string visibleText(const std::string& text) {
  std::string out;
  char cells[4];
  for (char c : text) out.append(cells, visibleForm(static_cast<unsigned char>(c), cells));
  return out;
}

int visibleWidth(const std::string& text) {
  int width = 0;
  char cells[4];
  for (char c : text) width += visibleForm(static_cast<unsigned char>(c), cells);
  return width;
}

void putVisibleWithin(Editor& ed, const char* text, int cells) {
  int width = 0;
  for (; *text != '\0'; ++text) {
    char form[4];
    const int n = visibleForm(static_cast<unsigned char>(*text), form);
    // A form that does not fit ends the text, even if a later byte would fit: with 77 of 79 cells
    // used, a four-cell byte stops it.
    if (width + n > cells) break;
    width += n;
    for (int i = 0; i < n; ++i) termPutChar(ed, static_cast<unsigned char>(form[i]));
  }
}

void gotoCommandLine(Editor& ed, bool clear, int firstChar) {
  termGoto(ed, ed.term.rows - 1, 0);
  if (clear) termPutString(ed, "\x1b[K");
  if (firstChar != 0) termPutChar(ed, firstChar);
}

void showMessage(Editor& ed, const char* text) {
  gotoCommandLine(ed, true, 0);
  // A formatted message is cut to the row as well.
  putVisibleWithin(ed, text, messageWidth);
}

void showFormatted(Editor& ed, const char* format, ...) {
  char message[formattedMessageSize];
  va_list args;
  va_start(args, format);
  // Cuts at 79 bytes and a null; showMessage may cut further, since a byte can take up to four
  // cells.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  showMessage(ed, message);
}

void showError(Editor& ed, const char* text) {
  if (ed.params[param::errorbells] != 0) termBeep(ed);
  showMessage(ed, text);
}

void waitForReturn(Editor& ed) {
  constexpr const char* prompt = "Press RETURN to continue";
  termPutString(ed, prompt);
  for (;;) {
    int key = promptedKey(ed, prompt);
    if (key == 13 || key == 10) break;
  }
  // The prompt was written past the screen images, so only a full clear and redraw brings terminal
  // and images back in step.
  redrawScreen(ed);
}

int promptedKey(Editor& ed, const char* prompt) {
  ed.loop.awaitedPrompt = prompt;
  const int key = nextKey(ed);
  // Cleared, not put back to an earlier value, so the prompt text need only live while nextKey
  // waits.
  ed.loop.awaitedPrompt = nullptr;
  return key;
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
