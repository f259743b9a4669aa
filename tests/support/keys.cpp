/*
 * Turns the tests' readable notations into raw bytes: parseKeys expands names in angle brackets,
 * unescape expands backslash sequences, and both use hexValue for hex codes. Each scans once from
 * left to right and copies ordinary characters through.
 */
#include "support/keys.h"

#include <cctype>
#include <map>
#include <stdexcept>

namespace {

int hexValue(const std::string& s) {
  return static_cast<int>(std::stoul(s, nullptr, 16));
}

int namedKey(const std::string& name) {
  static const std::map<std::string, int> names = {
      {"Esc", 27},     {"CR", 13},   {"LF", 10},    {"BS", 8},      {"Tab", 9},
      {"Space", 32},   {"lt", '<'},  {"Up", 0x84},  {"Down", 0x85}, {"Left", 0x86},
      {"Right", 0x87}, {"F1", 0x80}, {"Ins", 0x82}, {"Del", 127},
  };
  auto it = names.find(name);
  if (it != names.end()) return it->second;
  if (name.size() == 3 && name[0] == 'C' && name[1] == '-') {
    // Keeps the low five bits: <C-f> is F, 0x46, and gives 0x06.
    return std::toupper(static_cast<unsigned char>(name[2])) & 0x1F;
  }
  // A name such as <xyz> makes stoul throw invalid_argument too, so parseKeys treats it like any
  // unknown name.
  if (name.size() == 3 && name[0] == 'x') return hexValue(name.substr(1));
  throw std::invalid_argument("unknown key <" + name + ">");
}

}  // namespace

std::string parseKeys(const std::string& notation) {
  std::string keys;
  for (size_t i = 0; i < notation.size(); ++i) {
    size_t close = notation.find('>', i + 1);
    if (notation[i] == '<' && close != std::string::npos && close > i + 1) {
      std::string name = notation.substr(i + 1, close - i - 1);
      bool known = true;
      int key = 0;
      try {
        key = namedKey(name);
      } catch (const std::invalid_argument&) {
        // Only the < is then copied and the scan goes on behind it, so <a<Esc> gives <, a and the
        // Esc key.
        known = false;
      }
      if (known) {
        keys += static_cast<char>(key);
        i = close;
        continue;
      }
    }
    keys += notation[i];
  }
  return keys;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case 'x':
        // Takes the two digits after the x and then steps over them: \x41 gives A.
        out += static_cast<char>(hexValue(text.substr(i + 1, 2)));
        i += 2;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}
