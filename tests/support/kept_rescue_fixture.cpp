/*
 * Puts a test's text on disk and into the editor, passes scripted time, and reads back buffer and
 * folder.
 */
#include "support/kept_rescue_fixture.h"

#include <filesystem>

void KeptRescueFixture::edit(const std::string& text) {
  dir.write("notes.txt", text);
  // The old buffer goes first, so a test can call edit() again for a new start.
  freeBuffer(ed);
  initBuffer(ed);
  readFile(ed, "notes.txt", ed.buffer.fileStart, false);
  ed.buffer.cursor = ed.buffer.fileStart;
}

void KeptRescueFixture::idle(int64_t ms) {
  platform.addPause(ms);
  keepRescueWhileWaiting(ed);
}

std::string KeptRescueFixture::buffer(const char* lineEnd) const {
  std::string text;
  for (const std::string& line : lines()) text += line + lineEnd;
  return text;
}

std::set<std::string> KeptRescueFixture::names() const {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    found.insert(entry.path().filename().string());
  }
  return found;
}
