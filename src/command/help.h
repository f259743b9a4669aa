// The six help pages.
#pragma once

#include <cstdint>

struct Editor;

struct Help {
  int32_t helpRow = 0;
};

bool showHelp(Editor& ed);
void helpPrint(Editor& ed, const char* text);
