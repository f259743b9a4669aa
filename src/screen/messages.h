// The message line on the bottom row.
#pragma once

struct Editor;

constexpr int formattedMessageSize = 80;

void gotoCommandLine(Editor& ed, bool clear, int firstChar);
void showMessage(Editor& ed, const char* text);
void showFormatted(Editor& ed, const char* format, ...) __attribute__((format(printf, 2, 3)));
void showError(Editor& ed, const char* text);
void waitForReturn(Editor& ed);
void showFileInfo(Editor& ed);
