// Turns the bytes a terminal sends into the editor's keys: the sequences of
// the cursor and function keys become single codes, everything else passes
// unchanged. Pure: the caller reads the bytes and keeps the time.
#pragma once

#include <deque>
#include <string>

#include "platform/key_codes.h"

class KeyDecoder {
 public:
  void feed(unsigned char byte);
  // No byte followed within the wait: the sequence under way was a lone ESC
  // and the bytes after it.
  void timeOut();
  // True while the bytes so far begin a sequence but do not end one.
  bool awaitingMore() const { return !sequence_.empty(); }
  bool hasKey() const { return !keys_.empty(); }
  int takeKey();

 private:
  void giveUp();

  std::string sequence_;  // ESC and the bytes after it, not yet decided
  std::deque<int> keys_;
};
