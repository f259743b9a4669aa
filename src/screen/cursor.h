// Where the cursor is on the screen, and moving the window to keep it there.
#pragma once

#include <cstdint>

struct Editor;

struct CursorTracking {
  int32_t cursorRow = 0;
  int32_t cursorCol = 0;
  int64_t cursorVCol = 0;  // cells from the line's start: may pass 32 bits
  int32_t cursorLineRow = 0;
  int32_t cursorLineRows = 1;
  int64_t wantColumn = 0;
  bool wantColumnStale = false;
};

void updateCursor(Editor& ed);
// updateCursor before a command's key. A line taller than the text area is
// never shown, so the cursor does not stay on one at the top of the window:
// it goes on to the next line, as a scroll by one line takes it, so that the
// line the screen shows it on is the line the command acts on. Within a
// command, where a region may start on such a line, updateCursor leaves the
// cursor where it is. Keys typed still go into the line the cursor is on.
void settleCursor(Editor& ed);
void insertScreenLines(Editor& ed, int32_t row, int32_t n);
void deleteScreenLines(Editor& ed, int32_t row, int32_t n);
void scrollWindowDown(Editor& ed, int32_t n);
void scrollWindowUp(Editor& ed, int32_t n);
bool cursorUp(Editor& ed, int32_t n);
bool cursorDown(Editor& ed, int32_t n);
