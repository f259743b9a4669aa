// Unsaved text is never lost when the program is ended from outside: on a
// hang-up, a termination, or the end of a keyboard's input, the buffer goes
// to a rescue file first.
#pragma once

#include <optional>
#include <string>

struct Editor;

// Ends the program after the keys ended: `signal` is the hang-up or
// termination that ended them, or 0 when the input itself ended.
[[noreturn]] void keysEnded(Editor& ed, int signal);
// Writes the buffer to a new rescue file when it has unsaved changes, and
// says on standard error where it went.
void rescueBuffer(Editor& ed);
// The name of the file written, or none when no place would take it.
std::optional<std::string> writeRescueFile(Editor& ed);
