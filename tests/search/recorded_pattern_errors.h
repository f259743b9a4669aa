// A pattern error reporter that keeps the messages for the tests to read.
#pragma once

#include <string>
#include <vector>

#include "search/regex_compile.h"

class RecordedPatternErrors : public PatternErrorReporter {
 public:
  void reportPatternError(const char* message) override { messages.push_back(message); }
  bool allocationFails() override { return failAllocations; }
  std::vector<std::string> messages;
  bool failAllocations = false;
};
