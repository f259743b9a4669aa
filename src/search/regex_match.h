// The backtracking matcher over one NUL-terminated text.
#pragma once

#include "search/regex_compile.h"

// True when the pattern matches; groupStart[0] and groupEnd[0] then bound
// the leftmost match, entries 1 to 9 the groups. The work of one call is
// bounded: a pattern whose backtracking explodes reports "pattern too
// complex" and fails instead of freezing the editor.
bool executePattern(CompiledPattern* pattern, const char* text, PatternErrorReporter& errors);
