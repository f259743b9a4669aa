#include "normal/interpreter.h"

#include "editor.h"

void normalCommand(Editor& ed, int) { termBeep(ed); }
bool oneRight(Editor&) { return false; }
bool oneLeft(Editor&) { return false; }
void toLineStart(Editor&, bool) {}
void cancelOperator(Editor& ed) { ed.interpreter.pendingOperator = Operator::none; }
