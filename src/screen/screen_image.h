// The two screen images and the refresh that sends only what differs.
#pragma once

#include <cstdint>
#include <vector>

#include "buffer/lines.h"

struct CharDisplay {
  uint8_t width;
  const char* text;  // shown when width is 2 or more
};

struct ScreenImage {
  std::vector<char> realScreen;
  std::vector<char> nextScreen;
};

// Display width of a byte other than a tab outside list mode.
int32_t charWidth(int ch);
// Display text of a byte whose width is 2 or more (writes up to 7 bytes).
const char* charText(int ch, char* scratch);

bool allocScreenImages(Editor& ed);
void buildScreen(Editor& ed);
void sendScreen(Editor& ed);
void updateScreen(Editor& ed);
bool rebuildCursorLine(Editor& ed);
void sendCursorLine(Editor& ed);
void updateCursorLine(Editor& ed);
void clearScreen(Editor& ed);
void redrawScreen(Editor& ed);
int32_t lineRows(Editor& ed, const LinePos& p);
