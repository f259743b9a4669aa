#include "editor.h"

Editor::Editor(Platform& platformIn, const TerminalProfile& profile) : platform(platformIn) {
  term.profile = profile;
}

Editor::~Editor() {
  freeBuffer(*this);
}
