// The two screen images and the refresh that sends only what differs.
#pragma once

#include <cstddef>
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
// The cells of n bytes, none of them 0, each counted by charWidth: a tab
// too, so only where tabs take their width from the table (list) or the
// bytes hold none.
int64_t cellsOf(const char* text, size_t n);

// A line of this many rows is taller than any window and lies past any row a
// cursor can be sent to: lineRows counts no further, so a long line costs
// only the rows it could show.
constexpr int32_t tallLineRows = 100;

bool allocScreenImages(Editor& ed);
void buildScreen(Editor& ed);
void sendScreen(Editor& ed);
void updateScreen(Editor& ed);
bool rebuildCursorLine(Editor& ed);
void sendCursorLine(Editor& ed);
void updateCursorLine(Editor& ed);
void clearScreen(Editor& ed);
void redrawScreen(Editor& ed);
// The rows of p's line, at most tallLineRows.
int32_t lineRows(Editor& ed, const LinePos& p);
