#include "platform/key_decoder.h"

#include <string_view>

namespace {

// Longer than any sequence recognised, with a modifier.
constexpr size_t longestSequence = 8;

enum class Match { partial, complete, invalid };

struct Decoded {
  Match match;
  int key = 0;
};

constexpr Decoded partial{Match::partial};
constexpr Decoded invalid{Match::invalid};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The key of a final byte shared by the CSI and SS3 forms.
Decoded finalKey(char c) {
  switch (c) {
    case 'A':
      return {Match::complete, keycode::up};
    case 'B':
      return {Match::complete, keycode::down};
    case 'C':
      return {Match::complete, keycode::right};
    case 'D':
      return {Match::complete, keycode::left};
    case 'H':  // home
    case 'F':  // end
    case 'Q':  // F2 to F4
    case 'R':
    case 'S':
      return {Match::complete, keycode::otherKey};
    case 'P':
      return {Match::complete, keycode::f1};
    default:
      return invalid;
  }
}

// The keys of ESC [ n ~: editing keypad and function keys.
Decoded numberedKey(int n) {
  if (n == 2) return {Match::complete, keycode::insert};
  if (n == 11) return {Match::complete, keycode::f1};
  bool known = (n >= 1 && n <= 8) || (n >= 12 && n <= 15) || (n >= 17 && n <= 21) ||
               (n >= 23 && n <= 26) || n == 28 || n == 29 || (n >= 31 && n <= 34);
  return known ? Decoded{Match::complete, keycode::otherKey} : invalid;
}

// Reads the digits at `at`; `value` gets their number, capped.
size_t readNumber(std::string_view s, size_t at, int& value) {
  value = 0;
  for (; at < s.size() && isDigit(s[at]); ++at) {
    if (value < 1000) value = value * 10 + (s[at] - '0');
  }
  return at;
}

// ESC O, an optional modifier, a final byte.
Decoded decodeSs3(std::string_view s) {
  size_t at = 2;
  while (at < s.size() && isDigit(s[at])) ++at;
  if (at == s.size()) return partial;
  return at == s.size() - 1 ? finalKey(s[at]) : invalid;
}

// ESC [ [ A to E: the function keys of the Linux console.
Decoded decodeConsoleKey(std::string_view s) {
  if (s.size() == 3) return partial;
  if (s.size() > 4 || s[3] < 'A' || s[3] > 'E') return invalid;
  return {Match::complete, s[3] == 'A' ? keycode::f1 : keycode::otherKey};
}

// ESC [, an optional number and modifier, a final byte: A to D, H, F, P to S
// (a number there must be 1) or ~ (the number names the key).
Decoded decodeCsi(std::string_view s) {
  if (s.size() > 2 && s[2] == '[') return decodeConsoleKey(s);
  int number = 0;
  size_t at = readNumber(s, 2, number);
  const bool hasNumber = at > 2;
  if (at < s.size() && s[at] == ';' && hasNumber) {
    int modifier = 0;
    size_t after = readNumber(s, at + 1, modifier);
    if (after == s.size()) return partial;
    if (after == at + 1) return invalid;
    at = after;
  }
  if (at == s.size()) return partial;
  if (at != s.size() - 1) return invalid;
  if (s[at] == '~') return hasNumber ? numberedKey(number) : invalid;
  if (hasNumber && number != 1) return invalid;
  // ESC [ P to S exist only with a modifier.
  if (!hasNumber && s[at] >= 'P' && s[at] <= 'S') return invalid;
  return finalKey(s[at]);
}

Decoded decode(std::string_view s) {
  if (s.size() == 1) return partial;
  if (s.size() > longestSequence) return invalid;
  if (s[1] == '[') return s.size() == 2 ? partial : decodeCsi(s);
  if (s[1] == 'O') return s.size() == 2 ? partial : decodeSs3(s);
  return invalid;
}

}  // namespace

void KeyDecoder::feed(unsigned char byte) {
  if (sequence_.empty() && byte != keycode::escape) {
    keys_.push_back(byte);
    return;
  }
  sequence_ += static_cast<char>(byte);
  Decoded d = decode(sequence_);
  if (d.match == Match::complete) {
    keys_.push_back(d.key);
    sequence_.clear();
  } else if (d.match == Match::invalid) {
    giveUp();
  }
}

void KeyDecoder::timeOut() {
  if (!sequence_.empty()) giveUp();
}

int KeyDecoder::takeKey() {
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

// The ESC is a key of its own; the bytes after it are decoded afresh, so an
// ESC among them may start a sequence of its own.
void KeyDecoder::giveUp() {
  std::string rest = sequence_.substr(1);
  sequence_.clear();
  keys_.push_back(keycode::escape);
  for (char c : rest) feed(static_cast<unsigned char>(c));
}
