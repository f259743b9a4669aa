// The pattern compiler: a pattern string becomes a program of linked nodes.
#pragma once

#include <cstdint>
#include <memory>

// Where the engine's messages go; the search commands show them as errors.
class PatternErrorReporter {
 public:
  virtual ~PatternErrorReporter() = default;
  virtual void reportPatternError(const char* message) = 0;
  // The engine's allocations ask here first, so that tests can make them fail.
  virtual bool allocationFails() { return false; }
};

// The matcher's memory of the states it has passed, kept with the pattern so
// that the calls for the lines of one search reuse it.
class VisitedStates;
struct VisitedStatesDeleter {
  void operator()(VisitedStates* states) const;
};

// One block from the heap: this record, then the program's bytes.
struct CompiledPattern {
  // Entry 0 bounds the whole match, entries 1 to 9 the groups (null for a
  // group that took no part).
  const char* groupStart[10];
  const char* groupEnd[10];
  // Hints that let the matcher skip hopeless texts and start positions.
  uint8_t firstChar;       // the byte every match begins with, or 0
  uint8_t anchored;        // nonzero: a match can only begin at the text's start
  const char* mustHave;    // a literal in the program every match contains, or null
  int16_t mustHaveLength;  // 0 when there is none
  uint8_t* program;        // right behind this record: the magic byte, then the nodes
  int32_t programSize;
  std::unique_ptr<VisitedStates, VisitedStatesDeleter> visited;  // none until a call needs it
};

struct CompiledPatternDeleter {
  void operator()(CompiledPattern* pattern) const;
};
using PatternHandle = std::unique_ptr<CompiledPattern, CompiledPatternDeleter>;

// None after an error was reported.
PatternHandle compilePattern(const char* pattern, PatternErrorReporter& errors);
