// The program's entry, the command line, and the ways out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screen/terminal.h"

class Platform;
struct Editor;

struct StartupValues {
  std::optional<std::string> tag;
  std::optional<std::string> searchArgument;
  int32_t targetLine = -1;
};

// What the command-line words ask for, or none when they fit no form.
struct CommandLineForm {
  std::optional<std::string> fileName;
  std::vector<std::string> fileArgs;
  int32_t fileArgCount = 1;
  StartupValues startup;
};

std::optional<CommandLineForm> parseCommandLine(const std::vector<std::string>& words);
[[noreturn]] void usageExit(Editor& ed);
[[noreturn]] void leaveEditor(Editor& ed);
// Runs the editor on the words after the program name; never returns.
[[noreturn]] void runEditor(Platform& platform, const TerminalProfile& profile,
                            const std::vector<std::string>& words);
