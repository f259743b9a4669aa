// Delete, yank, change and the shifts, the yank buffer, and put.
#pragma once

#include <cstdint>
#include <string>

#include "search/motions.h"

struct Editor;

enum class YankMode { nothing, characters, lines };

constexpr size_t yankLimit = 1022;  // characters the yank buffer holds

struct YankState {
  std::string yankBuffer;
  YankMode yankMode = YankMode::nothing;
};

enum class ShiftDirection { left, right };

bool yankOperator(Editor& ed);
void deleteOperator(Editor& ed, int key, int target, int32_t count);
void changeOperator(Editor& ed, int key, int target, int32_t count);
void shiftOperator(Editor& ed, int op, int key, int target, int32_t count);
void shiftLines(Editor& ed, ShiftDirection direction, int32_t n);
// forward puts after the cursor, backward before it.
void putText(Editor& ed, Direction direction);
