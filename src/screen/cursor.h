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
void insertScreenLines(Editor& ed, int32_t row, int32_t n);
void deleteScreenLines(Editor& ed, int32_t row, int32_t n);
void scrollWindowDown(Editor& ed, int32_t n);
void scrollWindowUp(Editor& ed, int32_t n);
bool cursorUp(Editor& ed, int32_t n);
bool cursorDown(Editor& ed, int32_t n);
