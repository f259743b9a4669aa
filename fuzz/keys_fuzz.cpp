// Whole key streams: any key, in any order and either mode, must leave the
// buffer consistent and never crash.
#include <cstdio>
#include <cstdlib>

#include "key_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fault = keystream::runKeys(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "buffer inconsistent: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
