// The main loop, the count, and insert mode.
#pragma once

#include <cstdint>
#include <string>

#include "buffer/lines.h"

enum class EditorState { normal, insert };

constexpr size_t insertBufferSize = 1024;
// Fewer than this many free bytes end a typed insertion.
constexpr size_t insertBufferReserve = 10;

struct EditLoop {
  EditorState state = EditorState::normal;
  int32_t commandCount = 0;
  LinePos insertStart;
  std::string insertBuffer;  // the command letters, then the keys recorded
  int32_t insertCount = 0;
};

[[noreturn]] void editLoop(Editor& ed);
// One turn of the loop: place the cursor, take a key and act on it.
void editTurn(Editor& ed);
// Acts on one key in the current mode, as the loop does after taking it.
void editKey(Editor& ed, int key);
void startInsert(Editor& ed, const char* initial, bool fromLineStart);
void insertModeChar(Editor& ed, int key);
