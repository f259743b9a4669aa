// The program: built twice, once per terminal profile.
#include <string>
#include <vector>

#include "platform/system_platform.h"
#include "startup/startup.h"

#ifdef KAVRIN_PLAIN_PROFILE
constexpr const TerminalProfile& buildProfile = plainProfile;
#else
constexpr const TerminalProfile& buildProfile = fullProfile;
#endif

int main(int argc, char** argv) {
  SystemPlatform platform;
  runEditor(platform, buildProfile, commandWords(argc, argv));
}
