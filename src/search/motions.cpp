#include "search/motions.h"

#include "editor.h"

bool searchChar(Editor&, int, Direction, bool) { return false; }
bool repeatCharSearch(Editor&, bool) { return false; }
std::optional<LinePos> findMatchingBracket(Editor&) { return std::nullopt; }
bool findSection(Editor&, Direction) { return false; }
int charClass(const Editor&, int) { return 0; }
std::optional<LinePos> nextWordStart(Editor&, const LinePos&, bool) { return std::nullopt; }
std::optional<LinePos> prevWordStart(Editor&, const LinePos&, bool) { return std::nullopt; }
std::optional<LinePos> wordEnd(Editor&, const LinePos&, bool) { return std::nullopt; }
