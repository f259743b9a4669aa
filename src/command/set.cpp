/*
 * Carries out the set command: it parses blank-separated options, stores them in the editor's
 * parameter table and lists that table on request. doSet takes the options from left to right,
 * matches each to a row by name and gets back an error text and a resize flag. After each option
 * it checks tabstop, then scroll, and a value it had to put back in range ends the walk. Error
 * texts appear only when interactive.
 */
#include "command/set.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "editor.h"

namespace {

// Rows the terminal addressing can reach.
constexpr int32_t minLines = 2;
constexpr int32_t maxLines = 99;
constexpr int32_t maxTabstop = 32;
constexpr int32_t defaultTabstop = 8;
constexpr int32_t defaultScroll = 12;

// An empty word matches nothing; without that test it would start every text.
bool startsWith(const char* text, const char* word) {
  size_t n = std::strlen(word);
  return n > 0 && std::strncmp(text, word, n) == 0;
}

struct NameMatch {
  Parameter* row = nullptr;
  size_t length = 0;
};

// The first row whose full or short name starts the text.
NameMatch findParameter(Editor& ed, const char* text) {
  // Table order decides which row wins. The length returned is that of the name that matched:
  // "ts=4" gives the tabstop row and 2, so text[2] is the '='.
  for (Parameter& row : ed.params.parameterTable) {
    if (row.fullName[0] == '\0') break;
    if (startsWith(text, row.fullName)) return {&row, std::strlen(row.fullName)};
    if (startsWith(text, row.shortName)) return {&row, std::strlen(row.shortName)};
  }
  return {};
}

// Blanks, an optional sign, then digits; the number stops growing instead of
// overflowing.
int32_t readNumber(const char* p) {
  while (*p != '\0' && isBlank(static_cast<unsigned char>(*p))) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  int64_t n = 0;
  // The sum is made in 64 bits and cut to INT32_MAX after each digit, so neither the next digit
  // nor the negation can overflow.
  for (; *p >= '0' && *p <= '9'; ++p) n = std::min<int64_t>(n * 10 + (*p - '0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -n : n);
}

void store(Parameter& row, int32_t value) {
  row.value = value;
  row.flags = static_cast<int16_t>(row.flags | userSet);
}

struct OptionResult {
  const char* error = nullptr;
  bool resize = false;
};

OptionResult setNumber(Editor& ed, Parameter& row, const char* text, size_t length, bool negated,
                       bool interactive) {
  OptionResult result;
  // Set before the checks, so a refused lines value still leads to a redraw, at the size already
  // stored.
  result.resize = &row == &ed.params.parameterTable[param::lines];
  if (interactive && (text[length] != '=' || negated)) {
    result.error = "Invalid set of numeric parameter";
    return result;
  }
  // A name at the end of the text leaves this on the NUL: a bare "ts" reads as 0 when not
  // interactive, and tabstopFits then puts 8 back.
  const char* number = text[length] == '\0' ? text + length : text + length + 1;
  int32_t value = readNumber(number);
  // Only lines is checked before it is stored; tabstop and scroll are stored first and corrected
  // by doSet.
  if (result.resize && (value < minLines || value > maxLines)) {
    result.error = "Invalid lines size specified";
    return result;
  }
  store(row, value);
  return result;
}

// One option, its "no" already taken off the text.
OptionResult setOption(Editor& ed, const char* text, bool negated, bool interactive) {
  NameMatch match = findParameter(ed, text);
  if (match.row == nullptr) return {"Unrecognized 'set' option", false};
  Parameter& row = *match.row;
  if (row.flags & numericKind) {
    return setNumber(ed, row, text, match.length, negated, interactive);
  }
  if (interactive && text[match.length] == '=') return {"Invalid set of boolean parameter", false};
  store(row, negated ? 0 : 1);
  return {};
}

void resizeScreen(Editor& ed) {
  // scrollFits compares with this row count, so a smaller screen can put an unchanged scroll out
  // of range.
  ed.term.rows = ed.params[param::lines];
  allocScreenImages(ed);
  redrawScreen(ed);
}

// Puts tabstop back in range; false when it had to be.
bool tabstopFits(Editor& ed) {
  int32_t& tabstop = ed.params[param::tabstop];
  if (tabstop > 0 && tabstop <= maxTabstop) return true;
  tabstop = defaultTabstop;
  return false;
}

// Puts scroll back in range; false when it had to be.
bool scrollFits(Editor& ed, bool interactive) {
  int32_t& scroll = ed.params[param::scroll];
  if (scroll > 0 && scroll <= ed.term.rows) return true;
  if (interactive) showError(ed, "Invalid scroll size specified");
  scroll = defaultScroll;
  return false;
}

// The start of the option after this one, or none.
const char* nextOption(const char* p) {
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  // Null ends the loop in doSet, so trailing blanks don't yield an empty option.
  return *p == '\0' ? nullptr : p;
}

}  // namespace

void doSet(Editor& ed, const char* text, bool interactive) {
  if (text == nullptr) {
    listParameters(ed, false);
    return;
  }
  for (const char* option = text; option != nullptr; option = nextOption(option)) {
    if (std::strncmp(option, "all", 3) == 0) {
      listParameters(ed, true);
      return;
    }
    // No name in the table begins with "no", so taking it off is unambiguous: "novb" becomes "vb"
    // and stores 0.
    const bool negated = std::strncmp(option, "no", 2) == 0;
    if (negated) option += 2;
    OptionResult result = setOption(ed, option, negated, interactive);
    // The screen is never drawn with a tab stop out of range.
    const bool tabstopFitted = tabstopFits(ed);
    if (interactive) updateScreen(ed);
    if (result.resize) resizeScreen(ed);
    if (interactive) {
      // Shown after the redraw, which would clear them.
      if (result.error != nullptr) showError(ed, result.error);
      if (!tabstopFitted) showError(ed, "Invalid tab size specified");
    }
    // An unknown option doesn't end the walk, but a corrected value does, interactive or not.
    if (!tabstopFitted || !scrollFits(ed, interactive)) return;
  }
}

void listParameters(Editor& ed, bool all) {
  gotoCommandLine(ed, true, 0);
  termPutString(ed, "Parameters:\r\n");
  for (const Parameter& row : ed.params.parameterTable) {
    if (row.fullName[0] == '\0') break;
    // The test is on the flag, not the value: tabstop set to its default 8 is still listed.
    if (!all && (row.flags & userSet) == 0) continue;
    char text[formattedMessageSize];
    if (row.flags & booleanKind) {
      std::snprintf(text, sizeof text, "\t%s%s\r\n", row.value != 0 ? "" : "no", row.fullName);
    } else {
      std::snprintf(text, sizeof text, "\t%s=%ld\r\n", row.fullName, static_cast<long>(row.value));
    }
    termPutString(ed, text);
  }
  waitForReturn(ed);
}
