// Normal-mode keys: counts, motions, pending operators, window commands.
#pragma once

#include <cstdint>

#include "buffer/lines.h"

enum class Operator { none, deleteOp, yank, change, shiftLeft, shiftRight };

struct Interpreter {
  Operator pendingOperator = Operator::none;
  int32_t operatorCount = 0;
  LinePos operatorStart;
  bool motionLinewise = false;
  bool motionInclusive = false;
  // Set by a command that returns before the end rule: the operator then
  // waits for the next key.
  bool skipEndRule = false;
};

void normalCommand(Editor& ed, int key);
bool oneRight(Editor& ed);
bool oneLeft(Editor& ed);
void toLineStart(Editor& ed, bool skipBlanks);
// Where steps right end: the line's last character, in one move.
void toLineEnd(Editor& ed);
void cancelOperator(Editor& ed);
