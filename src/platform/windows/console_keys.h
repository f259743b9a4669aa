// Turns the console's key events into the editor's keys: the cursor and
// function keys by their virtual key, characters through the console's
// input code page, one key per repeat.
#pragma once

#include <windows.h>

#include <deque>

class ConsoleKeys {
 public:
  explicit ConsoleKeys(UINT codePage) : codePage_(codePage) {}
  // Adds the keys of one input record; records other than keys give none.
  void take(const INPUT_RECORD& record);
  bool hasKey() const { return !keys_.empty(); }
  int takeKey();

 private:
  void takeKey(const KEY_EVENT_RECORD& key);
  void addCharacter(wchar_t c, int repeat);

  UINT codePage_;
  wchar_t highSurrogate_ = 0;  // the first half of a character beyond 16 bits
  std::deque<int> keys_;
};
