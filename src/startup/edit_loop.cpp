#include "startup/edit_loop.h"

#include <limits>

#include "editor.h"

namespace {

constexpr int escapeKey = 27;
constexpr int lineFeed = 10;
constexpr int carriageReturn = 13;
constexpr int backspaceKey = 8;
constexpr int ctrlD = 4;

bool isLineBreak(int key) {
  return key == lineFeed || key == carriageReturn;
}

// A digit adds to the count; the count stops growing rather than overflow.
void addDigit(Editor& ed, int digit) {
  int32_t& count = ed.loop.commandCount;
  // Tested before multiplying: at 214748364 a 7 still fits and gives 2147483647, while an 8 is
  // dropped.
  if (count > (std::numeric_limits<int32_t>::max() - digit) / 10) return;
  count = count * 10 + digit;
}

void normalKey(Editor& ed, int key) {
  const int k = key & 0xFF;
  // A 0 is a digit only once the count is above 0, as in 10; before that it is a command.
  if (k >= '0' && k <= '9' && (ed.loop.commandCount > 0 || k != '0')) {
    addDigit(ed, k - '0');
    return;
  }
  normalCommand(ed, key);
  // Cleared after the command, which can read the count while it runs.
  ed.loop.commandCount = 0;
}

void record(Editor& ed, int key) {
  ed.loop.insertBuffer += static_cast<char>(key);
  ++ed.loop.insertCount;
}

// True when the record has room for the next key, grown if need be.
bool recordHasRoom(Editor& ed) {
  std::string& record = ed.loop.insertBuffer;
  if (record.size() < record.capacity()) return true;
  if (ed.platform.allocationFails()) return false;
  record.reserve(record.capacity() * 2);
  return true;
}

// When the record cannot grow, the insertion is ended by a queued ESC.
void checkBufferSpace(Editor& ed) {
  if (recordHasRoom(ed)) return;
  stuffInput(ed, "\x1b");
  showError(ed, "No buffer space - returning to command mode");
  termFlush(ed);
  ed.platform.sleepSeconds(2);
}

void breakLine(Editor& ed) {
  // RETURN and line feed are both recorded as a line feed, so either one replays alike.
  record(ed, lineFeed);
  openLine(ed, Direction::forward);
  checkBufferSpace(ed);
  updateCursor(ed);
  updateScreen(ed);
}

void backspace(Editor& ed) {
  const LinePos& cursor = ed.buffer.cursor;
  const LinePos& start = ed.loop.insertStart;
  if (cursor.line == start.line ? cursor.index <= start.index : cursor.index == 0) {
    termBeep(ed);
    return;
  }
  decPos(ed.buffer.cursor);
  deleteChar(ed, false);
  if (ed.loop.insertCount > 0) {
    ed.loop.insertBuffer.pop_back();
    --ed.loop.insertCount;
  }
  // Against the rows the line took before the key, so that a line that
  // lost a row has it cleared.
  updateCursorLine(ed);
  updateCursor(ed);
}

void endInsert(Editor& ed) {
  LinePos& cursor = ed.buffer.cursor;
  ed.cursorTracking.wantColumnStale = true;
  // Typing at the end of a line leaves the cursor on the closing NUL; this steps back onto the
  // last character.
  if (charAt(cursor) == 0 && cursor.index > 0) --cursor.index;
  if (cursor.index > 0 && !atLineEnd(cursor)) --cursor.index;
  ed.loop.state = EditorState::normal;
  showMessage(ed, "");
  ed.undo.changeStart = ed.loop.insertStart;
  ed.undo.lastInsertCount = ed.loop.insertCount;
  ed.undo.redoBuffer = ed.loop.insertBuffer + "\x1b";
  updateScreen(ed);
}

void insertKey(Editor& ed, int key) {
  // Queued bytes arrive sign-extended: 0xE9 comes as -23, and the mask turns it back into 233.
  const int k = key & 0xFF;
  if (isLineBreak(k)) {
    breakLine(ed);
  } else if (k == backspaceKey || k == ctrlD) {
    backspace(ed);
  } else if (k == escapeKey) {
    endInsert(ed);
  } else {
    insertModeChar(ed, k);
  }
}

// Queued keys up to the next line break or ESC go in as one string.
void insertQueuedRun(Editor& ed, int key) {
  std::string run(1, static_cast<char>(key));
  while (inputPending(ed)) {
    // The stopping key is only peeked at, so it stays queued: from abc and ESC, abc goes in and
    // the ESC is taken by a later turn.
    const int next = peekKey(ed) & 0xFF;
    if (isLineBreak(next) || next == escapeKey) break;
    run += static_cast<char>(nextKey(ed));
  }
  ed.loop.insertBuffer += run;
  ed.loop.insertCount += static_cast<int64_t>(run.size());
  insertString(ed, run);
}

void showInsertMode(Editor& ed) {
  if (ed.params[param::showmode] != 0) showMessage(ed, "Insert Mode");
}

}  // namespace

void editLoop(Editor& ed) {
  ed.loop.commandCount = 0;
  ed.buffer.screenTop = ed.buffer.fileStart;
  ed.buffer.cursor = ed.buffer.fileStart;
  ed.cursorTracking.cursorRow = 0;
  ed.cursorTracking.cursorCol = 0;
  for (;;) editTurn(ed);
}

void editTurn(Editor& ed) {
  settleCursor(ed);
  termGoto(ed, ed.cursorTracking.cursorRow, ed.cursorTracking.cursorCol);
  editKey(ed, nextKey(ed));
}

void editKey(Editor& ed, int key) {
  if (ed.loop.state == EditorState::insert) {
    insertKey(ed, key);
  } else {
    normalKey(ed, key);
  }
}

void startInsert(Editor& ed, const char* initial, bool fromLineStart) {
  EditLoop& loop = ed.loop;
  loop.insertStart = ed.buffer.cursor;
  if (fromLineStart) loop.insertStart.index = 0;
  loop.insertCount = 0;
  loop.insertBuffer = initial;
  loop.state = EditorState::insert;
  showInsertMode(ed);
}

void insertModeChar(Editor& ed, int key) {
  const int k = key & 0xFF;
  if (k == 0) {
    // A line cannot hold the byte 0.
    termBeep(ed);
    return;
  }
  if (inputPending(ed)) {
    insertQueuedRun(ed, k);
  } else {
    insertChar(ed, k);
    record(ed, k);
    // Outside insert mode the ESC this may queue would have no insertion to end.
    if (ed.loop.state == EditorState::insert) checkBufferSpace(ed);
  }
  updateCursorLine(ed);
}

void redrawAfterStop(Editor& ed) {
  if (ed.help.shownPage >= 0) {
    redrawHelpPage(ed);
    return;
  }
  redrawScreen(ed);
  if (ed.loop.awaitedPrompt != nullptr) {
    showMessage(ed, ed.loop.awaitedPrompt);
    return;
  }
  if (ed.colon.linePrompt) {
    showCommandLine(ed);
    return;
  }
  // The mode shown on the bottom row holds until the insertion ends.
  if (ed.loop.state == EditorState::insert) showInsertMode(ed);
  settleCursor(ed);
  termGoto(ed, ed.cursorTracking.cursorRow, ed.cursorTracking.cursorCol);
}
