/*
 * Keeps queued keys in one string with a read position: stuffInput appends at the end, nextKey
 * takes from the front and turns to the terminal once the queue is empty.
 */
#include "startup/input_queue.h"

#include <string>

#include "editor.h"

void stuffInput(Editor& ed, std::string_view text) {
  // A queued string ends at its first NUL, as a key string always does.
  text = text.substr(0, text.find('\0'));
  // Setting pending with no bytes would leave nextKey nothing to read.
  if (text.empty()) return;
  InputQueue& q = ed.input;
  if (!q.pending) {
    q.stuffBuffer.assign(text);
    q.stuffPointer = 0;
    q.pending = true;
    return;
  }
  q.stuffBuffer.append(text);
}

void stuffNumber(Editor& ed, int32_t n) {
  stuffInput(ed, std::to_string(n));
}

int nextKey(Editor& ed) {
  InputQueue& q = ed.input;
  if (!q.pending) return termGetKey(ed);
  int key = static_cast<signed char>(q.stuffBuffer[q.stuffPointer++]);
  // Taken bytes stay in the string until the last one has gone.
  if (q.stuffPointer >= q.stuffBuffer.size()) {
    q.stuffBuffer.clear();
    q.stuffPointer = 0;
    q.pending = false;
  }
  return key;
}

int peekKey(Editor& ed) {
  const InputQueue& q = ed.input;
  if (!q.pending) return -1;
  return static_cast<signed char>(q.stuffBuffer[q.stuffPointer]);
}

bool inputPending(const Editor& ed) {
  return ed.input.pending;
}
