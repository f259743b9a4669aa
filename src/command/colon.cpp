#include "command/colon.h"

#include "editor.h"

void doColonCommand(Editor& ed, int, const char*) { termBeep(ed); }
std::optional<LinePos> parseLineSpec(Editor&, const char*&) { return std::nullopt; }
void parseRange(Editor&, const char*&) {}
void badCommand(Editor&) {}
bool editFile(Editor&, const std::optional<std::string>&, bool) { return false; }
void doShell(Editor&) {}
