#include "normal/commands.h"

#include "editor.h"

bool joinLines(Editor&) { return false; }
std::string oneCharString(int key) { return std::string(1, static_cast<char>(key)); }
void deleteCharCommand(Editor& ed) { termBeep(ed); }
void deleteBackCommand(Editor& ed) { termBeep(ed); }
void replaceCommand(Editor& ed) { termBeep(ed); }
void toggleCaseCommand(Editor& ed) { termBeep(ed); }
void joinCommand(Editor& ed) { termBeep(ed); }
void queuedCommand(Editor& ed, int) { termBeep(ed); }
void tagWordCommand(Editor& ed) { termBeep(ed); }
void alternateFileCommand(Editor& ed) { termBeep(ed); }
