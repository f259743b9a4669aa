// An editor on notes.txt in a temporary folder, for the rescue file kept
// current: keys and pauses on the test platform's clock.
#pragma once

#include <set>
#include <string>

#include "support/editor_fixture.h"

class KeptRescueFixture : public EditorFixture {
 protected:
  // Reads notes.txt, holding `text`, for editing.
  void edit(const std::string& text);
  // No key for that long, as the editor waits for one.
  void idle(int64_t ms);
  // The buffer as a write gives it.
  std::string buffer(const char* lineEnd = "\n") const;
  // Every name in the folder: nothing half-made may lie about.
  std::set<std::string> names() const;

  TempDir dir;
};
