// Looking a tag up in the file "tags".
#pragma once

#include <optional>
#include <string>

struct Editor;

void doTag(Editor& ed, const std::optional<std::string>& tag, bool force);
