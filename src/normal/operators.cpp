#include "normal/operators.h"

#include "editor.h"

bool yankOperator(Editor&) { return false; }
void deleteOperator(Editor&, int, int, int32_t) {}
void changeOperator(Editor&, int, int, int32_t) {}
void shiftOperator(Editor&, int, int, int, int32_t) {}
void shiftLines(Editor&, ShiftDirection, int32_t) {}
void putText(Editor& ed, Direction) { termBeep(ed); }
