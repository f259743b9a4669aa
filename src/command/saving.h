// Saving: the facts about what a write goes to, the path they choose, and
// the steps of each path, each one call of the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "buffer/lines.h"
#include "platform/platform.h"

// Every way a save can go.
enum class SavePath {
  refuse,                      // "Can't open file for writing!", nothing touched
  askFirst,                    // not what was read or written: refused once
  writeDevice,                 // a device, FIFO or socket, as it stands
  createFile,                  // a new file, whole or not at all
  replaceByTemporary,          // a new file renamed over the old one
  copyBackupThenWriteInPlace,  // the same file, with a copy of it kept first
  writeInPlace,                // the same file, no copy possible
};

// How what the name designates differs from what was read or last
// written there: any difference makes the write ask once.
enum class Difference {
  none,
  folderMoved,  // the name's path leads to another folder
  nowLink,      // a symbolic link where none was
  removed,      // the file read is gone
  changed,      // another file, or the same one changed
  unread,       // the file was there and could not be read
  exists,       // a file under a name neither read nor written
};

// What decides the path, found before anything is written.
struct SaveFacts {
  FileKind kind = FileKind::none;
  bool link = false;  // the name is a symbolic link
  Difference difference = Difference::none;
  bool writable = false;       // the user may write the file itself
  bool kernelRefuses = false;  // the system would refuse a shell's `>>` on it
  unsigned links = 1;
  bool ownerKeepable = false;  // a new file can have its owner and group
  bool privileged = false;     // set-user-ID, set-group-ID or capabilities
  bool backupOn = false;
  bool backupFree = false;                // nothing at all has the backup name
  bool lossy = false;                     // the file holds bytes its read could not, as read
  bool givenAgain = false;                // refused once and given again over the file it found
  std::optional<FileStatus> removedRead;  // a file read and removed since: its rights
};

SavePath choosePath(const SaveFacts& facts);
// Where a save goes when the file cannot be replaced after all.
SavePath inPlacePath(const SaveFacts& facts);

// What a save did; errors are shown by the save itself.
struct SaveOutcome {
  bool written = false;
  int32_t lines = 0;
  int64_t characters = 0;
  std::optional<std::string> kept;  // where the original of a lossy read is
  bool folderNotFlushed = false;    // the new name may not outlast a power loss
};

// Writes the lines from `from` to `to` (the whole buffer when none) to `name`.
SaveOutcome saveFile(Editor& ed, const std::string& name, const std::optional<LinePos>& from,
                     const std::optional<LinePos>& to);
