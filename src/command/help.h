// The six help pages.
#pragma once

#include <cstdint>

struct Editor;

struct Help {
  int32_t helpRow = 0;
  // The page on the screen while its key is awaited, or -1.
  int32_t shownPage = -1;
};

bool showHelp(Editor& ed);
// Draws the page awaiting its key again, as after a stop.
void redrawHelpPage(Editor& ed);
void helpPrint(Editor& ed, const char* text);
