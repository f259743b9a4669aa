// How the system splits a path: where its last part starts, and what
// separates a folder from a name. Windows knows `\`, `/` and a drive
// (`C:notes.txt`).
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
constexpr char pathSeparator = '\\';
#else
constexpr char pathSeparator = '/';
#endif

// The index where the name after the last folder starts; 0 when none.
inline size_t fileNameStart(const std::string& path) {
#ifdef _WIN32
  size_t last = path.find_last_of("\\/");
  if (last != std::string::npos) return last + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
#else
  size_t last = path.rfind('/');
  return last == std::string::npos ? 0 : last + 1;
#endif
}
