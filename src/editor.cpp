/*
 * Keeps the crash rescue registered while an editor lives; teardown withdraws it before stopping
 * background work and freeing the buffer.
 */
#include "editor.h"

Editor::Editor(Platform& platformIn, const TerminalProfile& profile) : platform(platformIn) {
  term.profile = profile;
  platform.setCrashRescue(&rescue);
}

Editor::~Editor() {
  platform.setCrashRescue(nullptr);
  std::optional<FileIdentity> told;
  if (keeping.running) platform.stopBackground(told);
  freeBuffer(*this);
}
