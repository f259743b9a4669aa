/*
 * Registers the rescue object for the editor's lifetime and frees the buffer last.
 */
#include "editor.h"

Editor::Editor(Platform& platformIn, const TerminalProfile& profile) : platform(platformIn) {
  term.profile = profile;
  platform.setCrashRescue(&rescue);
}

Editor::~Editor() {
  platform.setCrashRescue(nullptr);
  freeBuffer(*this);
}
