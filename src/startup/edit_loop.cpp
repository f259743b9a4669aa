#include "startup/edit_loop.h"

#include "editor.h"

void editLoop(Editor& ed) {
  for (;;) nextKey(ed);
}
void startInsert(Editor&, const char*, bool) {}
void insertModeChar(Editor&, int) {}
