#include "startup/startup.h"

#include "editor.h"

std::optional<CommandLineForm> parseCommandLine(const std::vector<std::string>&) {
  return CommandLineForm{};
}
void usageExit(Editor& ed) {
  ed.platform.exitProgram(1);
  __builtin_unreachable();
}
void leaveEditor(Editor& ed) { termExit(ed, 0); }
void runEditor(Platform& platform, const TerminalProfile& profile,
               const std::vector<std::string>&) {
  Editor ed(platform, profile);
  initBuffer(ed);
  editLoop(ed);
}
