#include "command/tags.h"

#include "editor.h"

void doTag(Editor&, const std::optional<std::string>&, bool) {}
