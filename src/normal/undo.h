// Repeat and undo, both by replayed command strings.
#pragma once

#include <cstdint>
#include <string>

#include "buffer/lines.h"

struct UndoState {
  std::string redoBuffer;
  std::string undoBuffer;
  LinePos changeStart;
  int64_t lastInsertCount = 0;
  bool undoValid = false;
};

void resetUndo(Editor& ed);
// Up to three keys; a 0 ends the string early.
std::string buildCommandString(int a, int b = 0, int c = 0);
void undoCommand(Editor& ed);
void repeatCommand(Editor& ed);
