#include "screen/cursor.h"

#include "editor.h"

void updateCursor(Editor&) {}
void insertScreenLines(Editor&, int32_t, int32_t) {}
void deleteScreenLines(Editor&, int32_t, int32_t) {}
void scrollWindowDown(Editor&, int32_t) {}
void scrollWindowUp(Editor&, int32_t) {}
bool cursorUp(Editor&, int32_t) { return false; }
bool cursorDown(Editor&, int32_t) { return false; }
