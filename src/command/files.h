// Reading files into the line list and writing them back with a backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffer/lines.h"
#include "platform/platform.h"

// What a name designated when it was read for editing or last written,
// and the folder it lay in.
struct KnownFile {
  std::string name;
  FileIdentity identity;
  FileIdentity folder;
  bool unread = false;  // it was there and could not be read
};

struct Files {
  std::optional<std::string> fileName;
  // Files whose read lost bytes, by the name they were read under and as
  // they were then: the first write over one of them keeps its original.
  std::vector<KnownFile> lossyFiles;
  // A write to a name that designates anything else is refused once.
  std::vector<KnownFile> knownFiles;
  std::optional<KnownFile> refusedWrite;  // given again, it goes ahead
};

// 0 when read, 1 when there is no such file, 2 when it exists but cannot
// be read (the message says why).
int readFile(Editor& ed, const std::string& name, const LinePos& where, bool keepName);
// 1 when written, 0 when not.
int writeFile(Editor& ed, const std::string& name, const std::optional<LinePos>& from,
              const std::optional<LinePos>& to);
// Writes the lines from `from` to `to` (the whole buffer when none), each
// ending in LF, adding up what went; false when any write failed.
bool writeLines(Editor& ed, OutputFile& out, const std::optional<LinePos>& from,
                const std::optional<LinePos>& to, int32_t& lines, int64_t& characters);
void fileMessage(Editor& ed, const char* text);
std::string backupName(const std::string& name);
// What is known of the name, or null.
const KnownFile* knownFile(const Files& files, const std::string& name);
