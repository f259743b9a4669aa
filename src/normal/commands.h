// Normal-mode commands that change the text, enter insert mode, or leave.
#pragma once

#include <string>

struct Editor;

bool joinLines(Editor& ed);
std::string oneCharString(int key);

// Each takes the key that invoked it; the count is in commandCount.
void insertCommand(Editor& ed, int key);  // a A i I 0x82 o O
void zCommand(Editor& ed);                // Z, then Z to write and leave
void deleteCharCommand(Editor& ed);       // x
void deleteBackCommand(Editor& ed);       // X
void replaceCommand(Editor& ed);          // r
void toggleCaseCommand(Editor& ed);       // ~
void joinCommand(Editor& ed);             // J
void queuedCommand(Editor& ed, int key);  // s D C Y: defined as other keys
void tagWordCommand(Editor& ed);          // Ctrl-]
void alternateFileCommand(Editor& ed);    // Ctrl-^ (0x88)
