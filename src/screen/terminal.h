// Buffered terminal output with the editor's escape sequences, and keys.
#pragma once

#include <cstdint>

struct Editor;

// The two builds differ only in these sequences; empty means the terminal
// cannot insert or delete rows and the refresh repaints instead.
struct TerminalProfile {
  const char* insertLine;
  const char* deleteLine;
};

constexpr TerminalProfile fullProfile{"\x1b[1L", "\x1b[1M"};
constexpr TerminalProfile plainProfile{"", ""};

constexpr int32_t outputBufferSize = 2048;

struct Terminal {
  char outputBuffer[outputBufferSize];
  int32_t outputCount = 0;
  int32_t rows = 25;
  int32_t columns = 80;
  TerminalProfile profile = fullProfile;
};

void termInit(Editor& ed);
void termPutChar(Editor& ed, int ch);
void termPutString(Editor& ed, const char* s);
void termBeep(Editor& ed);
void termGoto(Editor& ed, int32_t row, int32_t col);
void termFlush(Editor& ed);
int termGetKey(Editor& ed);
void termSleep(Editor& ed);
[[noreturn]] void termExit(Editor& ed, int status);
