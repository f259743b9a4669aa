#include "search/regex_compile.h"

struct CompiledPattern {};

void CompiledPatternDeleter::operator()(CompiledPattern* pattern) const { delete pattern; }

PatternHandle compilePattern(const char*, PatternErrorReporter&) { return nullptr; }
