#include "command/files.h"

#include "editor.h"

int readFile(Editor&, const std::string&, const LinePos&, bool) { return 1; }
int writeFile(Editor&, const std::string&, const std::optional<LinePos>&,
              const std::optional<LinePos>&) {
  return 0;
}
void fileMessage(Editor&, const char*) {}
std::string backupName(const std::string& name) { return name + ".bak"; }
