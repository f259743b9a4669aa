// The message line on the bottom row.
#pragma once

#include <string>

struct Editor;

constexpr int formattedMessageSize = 80;
// The cells a message or a typed line may take on the bottom row: one more
// would wrap and scroll the whole screen.
constexpr int messageWidth = formattedMessageSize - 1;

// A byte as the bottom row shows it, so that no control byte reaches the
// terminal raw: bytes 0 to 31 and 127 as "^" and a letter (ESC as "^["),
// bytes of 128 and above as "<HH>".
void putVisible(Editor& ed, int ch);
// The same form for a text written anywhere else, such as standard error.
std::string visibleText(const std::string& text);
// The cells the text takes in that form.
int visibleWidth(const std::string& text);
// Puts the forms of the text that fit, whole, in that many cells.
void putVisibleWithin(Editor& ed, const char* text, int cells);

void gotoCommandLine(Editor& ed, bool clear, int firstChar);
void showMessage(Editor& ed, const char* text);
void showFormatted(Editor& ed, const char* format, ...) __attribute__((format(printf, 2, 3)));
void showError(Editor& ed, const char* text);
void waitForReturn(Editor& ed);
// The key that answers a prompt on the screen: a redraw after a stop shows
// the prompt again.
int promptedKey(Editor& ed, const char* prompt);
void showFileInfo(Editor& ed);
