#include "screen/screen_image.h"

#include "editor.h"

int32_t charWidth(int) { return 1; }
const char* charText(int, char* scratch) { return scratch; }
bool allocScreenImages(Editor&) { return true; }
void buildScreen(Editor&) {}
void sendScreen(Editor&) {}
void updateScreen(Editor&) {}
bool rebuildCursorLine(Editor&) { return true; }
void sendCursorLine(Editor&) {}
void updateCursorLine(Editor&) {}
void clearScreen(Editor&) {}
void redrawScreen(Editor&) {}
int32_t lineRows(Editor&, const LinePos&) { return 1; }
