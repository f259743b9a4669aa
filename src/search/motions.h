// Character searches, word, section and bracket motions.
#pragma once

#include <optional>

#include "buffer/lines.h"

// Declares the motions and the state kept between them. Functions that return bool move the
// cursor; those that return an optional leave it alone and give a position, empty when there is
// none.
enum class Direction { forward, backward };

struct CharSearch {
  int character = 0;  // 0 until the first f, F, t or T
  Direction direction = Direction::forward;
  bool till = false;
};

struct Motions {
  CharSearch lastCharSearch;
  // Set by each word motion and left as it was, so charClass follows the latest one.
  bool bigWords = false;
};

bool searchChar(Editor& ed, int ch, Direction direction, bool till);
bool repeatCharSearch(Editor& ed, bool reverse);
std::optional<LinePos> findMatchingBracket(Editor& ed);
bool findSection(Editor& ed, Direction direction);
int charClass(const Editor& ed, int ch);
std::optional<LinePos> nextWordStart(Editor& ed, const LinePos& start, bool big);
std::optional<LinePos> prevWordStart(Editor& ed, const LinePos& start, bool big);
std::optional<LinePos> wordEnd(Editor& ed, const LinePos& start, bool big);
