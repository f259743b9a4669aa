#include "command/help.h"

#include "editor.h"

bool showHelp(Editor&) { return true; }
void helpPrint(Editor&, const char*) {}
