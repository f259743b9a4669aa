#include "buffer/editing.h"

#include "editor.h"

bool growLine(Editor&, int32_t) { return false; }
bool insertChar(Editor&, int) { return false; }
bool insertString(Editor&, std::string_view) { return false; }
bool deleteChar(Editor&, bool) { return false; }
void deleteLines(Editor&, int32_t) {}
void openLine(Editor&, Direction) {}
