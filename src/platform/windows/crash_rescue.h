// The rescue of the editor's text when the program itself has failed: run
// from the handler of the fault, with no allocation and no lock.
#pragma once

#include "platform/platform.h"

// Remembers the user's folder while it can still be asked for.
void keepHomeForCrash(const char* home);
// Writes the text to a rescue file made new, beside the file or else in the
// user's folder, and says on standard error where it went.
void rescueAfterCrash(const CrashRescue& rescue);
