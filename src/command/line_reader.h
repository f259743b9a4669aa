// A file's bytes turned into lines by the reading format in one pass, read
// straight into the memory that keeps the lines' texts.
#pragma once

#include <cstdint>

#include "buffer/lines.h"

class InputFile;

struct ReadOutcome {
  int32_t lines = 0;
  int64_t characters = 0;
  int64_t unprintable = 0;
  bool outOfMemory = false;
  bool readFailed = false;
  // Reading stopped before a line longer than the buffer's longest.
  bool lineTooLong = false;
  // Writing the lines back with the first line's line end would not give
  // the file's bytes.
  bool lossy = false;
  bool firstLineCrLf = false;
  // The keys given lie below the key of the line after the new lines.
  bool keysFit = true;
};

// Links the file's lines in after `after`, in file order, keyed from
// firstKey on in steps of keyStep; a line longer than the buffer's
// longestLine has no room for its positions: it ends the read.
ReadOutcome readLines(Editor& ed, InputFile& in, Line* after, uint32_t firstKey);
