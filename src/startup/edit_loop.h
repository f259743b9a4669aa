// The main loop, the count, and insert mode.
#pragma once

#include <cstdint>
#include <string>

#include "buffer/lines.h"

enum class EditorState { normal, insert };

struct EditLoop {
  EditorState state = EditorState::normal;
  int32_t commandCount = 0;
  LinePos insertStart;
  // The command letters, then the keys recorded; it grows with the
  // insertion, so a paste of any length is recorded whole.
  std::string insertBuffer;
  int64_t insertCount = 0;  // bytes typed: one insertion may pass 32 bits
  // The prompt of a key awaited outside the loop, such as RETURN after a
  // listing: a redraw after a stop shows it again.
  const char* awaitedPrompt = nullptr;
};

[[noreturn]] void editLoop(Editor& ed);
// One turn of the loop: place the cursor, take a key and act on it.
void editTurn(Editor& ed);
// Acts on one key in the current mode, as the loop does after taking it.
void editKey(Editor& ed, int key);
void startInsert(Editor& ed, const char* initial, bool fromLineStart);
void insertModeChar(Editor& ed, int key);
// Draws the whole screen again, with the line being typed or the prompt of
// the key awaited on the bottom row, and puts the terminal cursor back where
// the keys are awaited.
void redrawAfterStop(Editor& ed);
