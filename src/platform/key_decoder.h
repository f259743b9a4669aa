// Turns the bytes a terminal sends into the editor's keys: the sequences of
// the cursor and function keys become single codes, everything else passes
// unchanged. Pure: the caller reads the bytes and keeps the time.
#pragma once

#include <deque>
#include <string>

namespace keycode {
constexpr int escape = 27;
constexpr int f1 = 0x80;
constexpr int insert = 0x82;
constexpr int otherKey = 0x83;  // a key with no meaning: the editor rings the bell
constexpr int up = 0x84;
constexpr int down = 0x85;
constexpr int left = 0x86;
constexpr int right = 0x87;
}  // namespace keycode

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
