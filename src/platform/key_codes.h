// The editor's codes for the keys that have no ASCII code, as every
// system's layer delivers them.
#pragma once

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
