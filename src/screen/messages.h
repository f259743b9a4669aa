// The message line on the bottom row.
#pragma once

#include <string>

struct Editor;

constexpr int formattedMessageSize = 80;

// A byte as the bottom row shows it, so that no control byte reaches the
// terminal raw: bytes 0 to 31 and 127 as "^" and a letter (ESC as "^["),
// bytes of 128 and above as "<HH>".
void putVisible(Editor& ed, int ch);
// The same form for a text written anywhere else, such as standard error.
std::string visibleText(const std::string& text);

void gotoCommandLine(Editor& ed, bool clear, int firstChar);
void showMessage(Editor& ed, const char* text);
void showFormatted(Editor& ed, const char* format, ...) __attribute__((format(printf, 2, 3)));
void showError(Editor& ed, const char* text);
void waitForReturn(Editor& ed);
void showFileInfo(Editor& ed);
