#include "normal/undo.h"

#include "editor.h"

void resetUndo(Editor&) {}
std::string buildCommandString(int, int, int) { return {}; }
void undoCommand(Editor& ed) { termBeep(ed); }
void repeatCommand(Editor& ed) { termBeep(ed); }
