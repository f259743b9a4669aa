// The platform of the system the program is built for.
#pragma once

#ifdef _WIN32
#include "platform/windows/windows_platform.h"
using SystemPlatform = WindowsPlatform;
#else
#include "platform/posix/posix_platform.h"
using SystemPlatform = PosixPlatform;
#endif

#ifndef _WIN32
#include <vector>

// The words of the command line as the shell passed them.
inline std::vector<std::string> commandWords(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif
