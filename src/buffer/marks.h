// Letter marks and the previous-context mark.
#pragma once

#include <array>
#include <optional>

#include "buffer/lines.h"

struct Mark {
  char name = 0;  // 0 when the slot is free
  LinePos pos;
};

struct Marks {
  std::array<Mark, 10> markTable{};
  LinePos previousContext;
  bool previousContextValid = false;
};

bool setMark(Editor& ed, int ch);
std::optional<LinePos> getMark(Editor& ed, int ch);
void setPreviousContext(Editor& ed);
void clearMarks(Editor& ed);
void dropMarksOnLine(Editor& ed, const Line* line);
