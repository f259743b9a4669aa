#include "search/regex_match.h"

bool executePattern(CompiledPattern*, const char*, PatternErrorReporter&) { return false; }
