// Pattern searches with a remembered pattern and wrap-around.
#pragma once

#include <optional>
#include <string>

#include "search/motions.h"

struct Search {
  std::string lastPattern;
  Direction lastSearchDirection = Direction::forward;
  bool beginWordFlag = false;
  // The last search's pattern did not compile: its error stays shown.
  bool patternInvalid = false;
};

void doSearch(Editor& ed, Direction direction, const std::string& pattern);
void searchAgain(Editor& ed, Direction direction);
void repeatSearch(Editor& ed, bool reverse);
std::optional<LinePos> searchPattern(Editor& ed, Direction direction, const std::string& pattern);
std::string rewriteWordEscapes(Editor& ed, const std::string& pattern);
std::optional<LinePos> forwardSearch(Editor& ed, const std::string& pattern);
std::optional<LinePos> backwardSearch(Editor& ed, const std::string& pattern);
