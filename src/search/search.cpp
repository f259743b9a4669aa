#include "search/search.h"

#include "editor.h"

void doSearch(Editor& ed, Direction, const std::string&) { termBeep(ed); }
void searchAgain(Editor& ed, Direction) { termBeep(ed); }
void repeatSearch(Editor& ed, bool) { termBeep(ed); }
std::optional<LinePos> searchPattern(Editor&, Direction, const std::string&) { return std::nullopt; }
std::string rewriteWordEscapes(Editor&, const std::string& pattern) { return pattern; }
std::optional<LinePos> forwardSearch(Editor&, const std::string&) { return std::nullopt; }
std::optional<LinePos> backwardSearch(Editor&, const std::string&) { return std::nullopt; }
