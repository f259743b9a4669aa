#include "platform/windows/console_keys.h"

#include "platform/key_codes.h"

namespace {

constexpr int backspaceKey = 8;
constexpr int returnKey = 13;
constexpr int noKey = -1;

// The keys that stand for themselves whatever character they carry: wine
// gives Escape none, Windows gives Ctrl-Backspace 127 and Ctrl-Enter 10.
constexpr struct {
  WORD virtualKey;
  int key;
} fixedKeys[] = {
    {VK_UP, keycode::up},       {VK_DOWN, keycode::down},     {VK_LEFT, keycode::left},
    {VK_RIGHT, keycode::right}, {VK_F1, keycode::f1},         {VK_INSERT, keycode::insert},
    {VK_BACK, backspaceKey},    {VK_ESCAPE, keycode::escape}, {VK_RETURN, returnKey},
};

int keyOf(WORD virtualKey) {
  for (const auto& fixed : fixedKeys) {
    if (fixed.virtualKey == virtualKey) return fixed.key;
  }
  return noKey;
}

// Shift, Ctrl, Alt and the lock keys alone are no keys.
bool isModifier(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// A key of the number pad pressed while Alt is held spells a character's
// number; the character comes when Alt goes up.
bool spellsANumber(const KEY_EVENT_RECORD& key) {
  const DWORD state = key.dwControlKeyState;
  if (!(state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) || (state & ENHANCED_KEY)) return false;
  const WORD k = key.wVirtualKeyCode;
  if (k >= VK_NUMPAD0 && k <= VK_NUMPAD9) return true;
  // The same keys with Num Lock off.
  switch (k) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
      return true;
    default:
      return false;
  }
}

bool isHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c < 0xDC00;
}

bool isLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

}  // namespace

void ConsoleKeys::take(const INPUT_RECORD& record) {
  if (record.EventType == KEY_EVENT) takeKey(record.Event.KeyEvent);
}

int ConsoleKeys::takeKey() {
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void ConsoleKeys::takeKey(const KEY_EVENT_RECORD& key) {
  const wchar_t c = key.uChar.UnicodeChar;
  const int repeat = key.wRepeatCount > 0 ? key.wRepeatCount : 1;
  // A character typed as Alt and its number arrives when Alt goes up.
  if (!key.bKeyDown) {
    if (key.wVirtualKeyCode == VK_MENU && c != 0) addCharacter(c, 1);
    return;
  }
  if (c == 0 && spellsANumber(key)) return;
  if (int fixed = keyOf(key.wVirtualKeyCode); fixed != noKey) {
    keys_.insert(keys_.end(), repeat, fixed);
  } else if (c != 0) {
    addCharacter(c, repeat);
  } else if (!isModifier(key.wVirtualKeyCode)) {
    keys_.insert(keys_.end(), repeat, keycode::otherKey);
  }
}

void ConsoleKeys::addCharacter(wchar_t c, int repeat) {
  wchar_t wide[2] = {c, 0};
  int length = 1;
  if (isHighSurrogate(c)) {
    highSurrogate_ = c;
    return;
  }
  if (isLowSurrogate(c)) {
    if (highSurrogate_ == 0) return;
    wide[0] = highSurrogate_;
    wide[1] = c;
    length = 2;
  }
  highSurrogate_ = 0;
  char bytes[8];
  BOOL lost = FALSE;
  // UTF-8 takes every character and refuses the question.
  BOOL* lostAnswer = codePage_ == CP_UTF8 ? nullptr : &lost;
  int n = WideCharToMultiByte(codePage_, 0, wide, length, bytes, sizeof bytes, nullptr, lostAnswer);
  for (int r = 0; r < repeat; ++r) {
    // A character the code page cannot hold has no meaning: the bell.
    if (n <= 0 || lost) {
      keys_.push_back(keycode::otherKey);
      continue;
    }
    for (int i = 0; i < n; ++i) keys_.push_back(static_cast<unsigned char>(bytes[i]));
  }
}
