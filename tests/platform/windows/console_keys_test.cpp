// The console's key events become the editor's keys: by virtual key for the
// keys without a character, through the code page for characters.
#include "platform/windows/console_keys.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/key_codes.h"
#include "platform/windows/console_records.h"

namespace {

constexpr UINT westernEurope = 850;

std::vector<int> keysOf(std::initializer_list<INPUT_RECORD> records, UINT codePage = 437) {
  ConsoleKeys keys(codePage);
  for (const auto& record : records) keys.take(record);
  std::vector<int> out;
  while (keys.hasKey()) out.push_back(keys.takeKey());
  return out;
}

TEST(ConsoleKeysTest, KeysWithoutACharacterByVirtualKey) {
  const struct {
    WORD virtualKey;
    wchar_t c;
    int key;
  } cases[] = {
      {VK_UP, 0, keycode::up},
      {VK_DOWN, 0, keycode::down},
      {VK_LEFT, 0, keycode::left},
      {VK_RIGHT, 0, keycode::right},
      {VK_F1, 0, keycode::f1},
      {VK_INSERT, 0, keycode::insert},
      {VK_HOME, 0, keycode::otherKey},
      {VK_NEXT, 0, keycode::otherKey},
      {VK_DELETE, 0, keycode::otherKey},
      {VK_F5, 0, keycode::otherKey},
      // wine gives Escape no character; Windows gives Backspace 8 and
      // Ctrl-Backspace 127, Enter 13 and Ctrl-Enter 10.
      {VK_ESCAPE, 0, keycode::escape},
      {VK_ESCAPE, 27, keycode::escape},
      {VK_BACK, 8, 8},
      {VK_BACK, 127, 8},
      {VK_RETURN, 13, 13},
      {VK_RETURN, 10, 13},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keysOf({keyEvent(c.virtualKey, c.c)}), std::vector<int>{c.key})
        << "virtual key " << c.virtualKey;
  }
}

TEST(ConsoleKeysTest, ControlKeysAreCharacters) {
  // With processed input off Ctrl-C, Ctrl-S and Ctrl-Z come as their codes.
  EXPECT_EQ(keysOf({keyEvent('C', 3, true, 1, LEFT_CTRL_PRESSED),
                    keyEvent('S', 19, true, 1, LEFT_CTRL_PRESSED),
                    keyEvent('Z', 26, true, 1, RIGHT_CTRL_PRESSED), keyEvent(VK_TAB, 9)}),
            (std::vector<int>{3, 19, 26, 9}));
}

TEST(ConsoleKeysTest, ModifiersAloneAndKeysGoingUpGiveNothing) {
  EXPECT_EQ(
      keysOf({keyEvent(VK_SHIFT, 0), keyEvent(VK_CONTROL, 0), keyEvent(VK_MENU, 0),
              keyEvent(VK_CAPITAL, 0), keyEvent('A', L'a', false), keyEvent(VK_UP, 0, false)}),
      std::vector<int>{});
}

TEST(ConsoleKeysTest, ARepeatCountGivesThatManyKeys) {
  EXPECT_EQ(keysOf({keyEvent('X', L'x', true, 3), keyEvent(VK_DOWN, 0, true, 2)}),
            (std::vector<int>{'x', 'x', 'x', keycode::down, keycode::down}));
}

TEST(ConsoleKeysTest, CharactersGoThroughTheCodePage) {
  // ä is 0x84 in code pages 437 and 850, 0xE4 in 1252; in UTF-8 two bytes.
  EXPECT_EQ(keysOf({keyEvent('A', L'\u00e4')}, westernEurope), std::vector<int>{0x84});
  EXPECT_EQ(keysOf({keyEvent('A', L'\u00e4')}, 1252), std::vector<int>{0xE4});
  EXPECT_EQ(keysOf({keyEvent('A', L'\u00e4')}, CP_UTF8), (std::vector<int>{0xC3, 0xA4}));
  // A character the code page lacks is a key with no meaning: the bell.
  EXPECT_EQ(keysOf({keyEvent('A', L'\u4e2d')}, westernEurope), std::vector<int>{keycode::otherKey});
}

TEST(ConsoleKeysTest, ACharacterInTwoHalvesIsOneCharacter) {
  EXPECT_EQ(keysOf({keyEvent(0, 0xD83D), keyEvent(0, 0xDE00)}, CP_UTF8),
            (std::vector<int>{0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(keysOf({keyEvent(0, 0xDE00)}, CP_UTF8), std::vector<int>{});
}

TEST(ConsoleKeysTest, AltAndTheNumberPadGiveTheCharacterWhenAltGoesUp) {
  EXPECT_EQ(
      keysOf({keyEvent(VK_MENU, 0), keyEvent(VK_NUMPAD6, 0, true, 1, LEFT_ALT_PRESSED),
              keyEvent(VK_NUMPAD5, 0, true, 1, LEFT_ALT_PRESSED), keyEvent(VK_MENU, L'A', false)}),
      std::vector<int>{'A'});
  // The arrows of their own block are no number pad.
  EXPECT_EQ(keysOf({keyEvent(VK_UP, 0, true, 1, LEFT_ALT_PRESSED | ENHANCED_KEY)}),
            std::vector<int>{keycode::up});
}

TEST(ConsoleKeysTest, EventsOtherThanKeysGiveNothing) {
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD menu{};
  menu.EventType = MENU_EVENT;
  INPUT_RECORD size{};
  size.EventType = WINDOW_BUFFER_SIZE_EVENT;
  EXPECT_EQ(keysOf({focus, menu, size}), std::vector<int>{});
}

}  // namespace
