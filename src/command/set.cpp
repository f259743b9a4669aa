#include "command/set.h"

#include "editor.h"

void doSet(Editor&, const char*, bool) {}
void listParameters(Editor&, bool) {}
