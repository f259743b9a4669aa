// The rescue of the editor's text from inside the handler of a crash, with
// async-signal-safe calls only.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Where a crash's rescue may go when the file's own directory takes none;
// copied while nothing has crashed yet.
void keepHomeForCrash(const char* home);
// Writes the text to a new rescue file; given up after two seconds.
bool writeCrashRescue(const CrashRescue& rescue);
// A fault while the text was written leaves no part of it behind.
void dropUnfinishedCrashRescue();
// Says on standard error where the text went, on the bottom row when the
// editor's screen is shown; the terminal is restored by then.
void reportCrashRescue(const CrashRescue& rescue, bool written, bool terminalShown);
