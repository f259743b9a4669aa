// Any bytes as a pattern, matched against any text: compiling and matching
// must never crash, and a match must lie inside the text it was found in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "search/regex_match.h"

namespace {

class IgnoredErrors : public PatternErrorReporter {
 public:
  void reportPatternError(const char*) override {}
};

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "match out of bounds: %s\n", what);
  std::abort();
}

bool inside(const char* at, const std::string& text) {
  return at >= text.c_str() && at <= text.c_str() + text.size();
}

}  // namespace

// The input is the pattern, a NUL byte, then the text (cut at its first NUL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* split = static_cast<const char*>(std::memchr(bytes, '\0', size));
  std::string pattern(bytes, split ? size_t(split - bytes) : size);
  std::string text = split ? std::string(split + 1, bytes + size - (split + 1)) : std::string();
  text = text.c_str();
  IgnoredErrors errors;
  PatternHandle compiled = compilePattern(pattern.c_str(), errors);
  if (!compiled) return 0;
  if (!executePattern(compiled.get(), text.c_str(), errors)) return 0;
  check(inside(compiled->groupStart[0], text), "match start");
  check(compiled->groupEnd[0] >= compiled->groupStart[0], "match end");
  check(inside(compiled->groupEnd[0], text), "match end");
  for (int n = 1; n < 10; ++n) {
    check(!compiled->groupStart[n] || inside(compiled->groupStart[n], text), "group start");
    check(!compiled->groupEnd[n] || inside(compiled->groupEnd[n], text), "group end");
  }
  return 0;
}
