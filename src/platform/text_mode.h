// The text mode both systems give files: reading drops every CR and ends at
// a Ctrl-Z; writing turns each LF into CR LF.
#pragma once

#include <cstddef>
#include <cstring>

constexpr char endOfTextFile = 26;  // Ctrl-Z

// Drops the CRs of n bytes read, in place, and stops at a Ctrl-Z (setting
// `ended`); gives the bytes kept.
inline size_t dropCarriageReturns(char* buffer, size_t n, bool& ended) {
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (buffer[i] == endOfTextFile) {
      ended = true;
      break;
    }
    if (buffer[i] != '\r') buffer[out++] = buffer[i];
  }
  return out;
}
