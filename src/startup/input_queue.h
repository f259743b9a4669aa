// The queue every key passes through: queued keys first, then the keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Editor;

struct InputQueue {
  // Everything queued since the queue was last empty, taken keys included.
  std::string stuffBuffer;
  size_t stuffPointer = 0;
  bool pending = false;  // false exactly when the queue is empty
};

void stuffInput(Editor& ed, std::string_view text);
void stuffNumber(Editor& ed, int32_t n);
int nextKey(Editor& ed);
int peekKey(Editor& ed);
bool inputPending(const Editor& ed);
