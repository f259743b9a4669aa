#include "editor.h"
#include "normal/commands.h"

void insertCommand(Editor&, int) {}
void zCommand(Editor&) {}
