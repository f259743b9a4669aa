// What the Windows layer's tests hand the console: key events, and the
// console's own screen buffer.
#pragma once

#include <windows.h>

inline INPUT_RECORD keyEvent(WORD virtualKey, wchar_t c, bool down = true, WORD repeat = 1,
                             DWORD state = 0) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = repeat;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.UnicodeChar = c;
  record.Event.KeyEvent.dwControlKeyState = state;
  return record;
}

// The console's active screen buffer, whatever standard output is.
inline HANDLE openConsoleOutput() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}
