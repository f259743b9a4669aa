// The backtracking matcher over one NUL-terminated text.
#pragma once

#include "search/regex_compile.h"

// True when the pattern matches; groupStart[0] and groupEnd[0] then bound
// the leftmost match.
bool executePattern(CompiledPattern* pattern, const char* text, PatternErrorReporter& errors);
