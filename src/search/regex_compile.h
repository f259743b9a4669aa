// The pattern compiler: a pattern string becomes a program of linked nodes.
#pragma once

#include <cstdint>
#include <memory>

// Where the engine's messages go; the search commands show them as errors.
class PatternErrorReporter {
 public:
  virtual ~PatternErrorReporter() = default;
  virtual void reportPatternError(const char* message) = 0;
};

struct CompiledPattern;
struct CompiledPatternDeleter {
  void operator()(CompiledPattern* pattern) const;
};
using PatternHandle = std::unique_ptr<CompiledPattern, CompiledPatternDeleter>;

// None after an error was reported.
PatternHandle compilePattern(const char* pattern, PatternErrorReporter& errors);
