// The program: built twice, once per terminal profile.
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "startup/startup.h"

#ifdef KAVRIN_PLAIN_PROFILE
constexpr const TerminalProfile& buildProfile = plainProfile;
#else
constexpr const TerminalProfile& buildProfile = fullProfile;
#endif

int main(int argc, char** argv) {
  PosixPlatform platform;
  std::vector<std::string> words(argv + 1, argv + argc);
  runEditor(platform, buildProfile, words);
}
