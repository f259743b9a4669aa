// The rescue file kept current: from the first unsaved change a snapshot of
// the buffer lies on the disk, written again after a second without keys and
// at least every five seconds while keys keep coming, so that a kill, a crash
// of the machine or a power cut costs only the last seconds of typing. It is
// removed once no unsaved change remains.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"

struct Editor;

struct RescueKeeping {
  // The session's own rescue file, once a snapshot was put there, and what
  // it designates; `maybeMade` is a snapshot that a stopped rewrite may
  // have put there as well.
  std::optional<std::string> name;
  FileIdentity made;
  std::optional<FileIdentity> maybeMade;
  uint64_t savedEdits = 0;  // the buffer's edits the file holds
  // A rewrite under way apart from the editor.
  bool running = false;
  uint64_t runningEdits = 0;
  std::string runningName;
  // When the last key came, when the first change not in a snapshot was
  // seen, and the earliest moment for another try after a failed one.
  int64_t lastKeyAt = 0;
  std::optional<int64_t> pendingSince;
  int64_t retryAt = 0;
};

// Called while the editor waits for the keyboard, its screen written out:
// rewrites the rescue file when one is due and returns as soon as a key
// awaits.
void keepRescueWhileWaiting(Editor& ed);
// A key came from the keyboard.
void keyTaken(Editor& ed);
// No unsaved change remains: the session's rescue file goes, and a rewrite
// under way is stopped. Another session's file is never touched.
void dropRescueFile(Editor& ed);
// Writes the buffer over the session's own rescue file, in the editor
// itself; none when the session has none, or it is no longer its own.
std::optional<std::string> rescueOverOwnFile(Editor& ed);
// The session's own rescue file, for the handler of a crash.
const char* keptRescueFile(const Editor& ed, FileIdentity& made);
