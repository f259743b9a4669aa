#include "search/search.h"

#include <climits>

#include "editor.h"
#include "search/regex_match.h"

namespace {

// A backward search limits the columns of its first line only.
constexpr int32_t noLimit = INT32_MAX;

constexpr const char* beginWordGroup = "([^a-zA-Z0-9_]|^)";
constexpr const char* endWordGroup = "([^a-zA-Z0-9_]|$)";

// The engine's messages go to the message line as errors, the first one of
// a search only: a matcher that gives up on every line must not flood the
// terminal.
class SearchErrors : public PatternErrorReporter {
 public:
  explicit SearchErrors(Editor& ed) : ed_(ed) {}
  void reportPatternError(const char* message) override {
    if (reported_) return;
    reported_ = true;
    showError(ed_, message);
  }
  bool allocationFails() override { return ed_.platform.allocationFails(); }
  bool reported() const { return reported_; }

 private:
  Editor& ed_;
  bool reported_ = false;
};

struct Match {
  const char* start;
  const char* end;
};

// The compiled pattern of one search, run over line texts.
class LineMatcher {
 public:
  LineMatcher(Editor& ed, const std::string& pattern)
      : ed_(ed),
        errors_(ed),
        anchored_(!pattern.empty() && pattern[0] == '^'),
        compiled_(compilePattern(pattern.c_str(), errors_)) {
    ed.search.patternInvalid = !compiled_;
    if (!compiled_) showError(ed, "Invalid search string");
  }

  bool valid() const { return compiled_ != nullptr; }
  bool anchored() const { return anchored_; }
  bool wraps() const { return ed_.params[param::wrapscan] != 0; }

  // The leftmost match in the text; an engine failure counts as no match,
  // and ends the search: the rest of the lines would only spend the same
  // budget again.
  std::optional<Match> find(const char* text) {
    // A search of many lines gives way to a signal that ends the program.
    endIfSignalled(ed_);
    if (errors_.reported()) return std::nullopt;
    if (!executePattern(compiled_.get(), text, errors_)) return std::nullopt;
    return Match{compiled_->groupStart[0], compiled_->groupEnd[0]};
  }

  // The last match on the line, from a first one on: each try begins where
  // the match before it ended, one byte on after an empty match. With a
  // limit, a match beginning after that column is not taken.
  Match lastOnLine(const Line* line, Match candidate, int32_t limit) {
    for (;;) {
      const char* from = candidate.end;
      if (from == candidate.start) {
        if (*from == '\0') break;
        ++from;
      }
      std::optional<Match> later = find(from);
      if (!later || later->start - line->text > limit) break;
      candidate = *later;
    }
    return candidate;
  }

 private:
  Editor& ed_;
  SearchErrors errors_;
  bool anchored_;
  PatternHandle compiled_;
};

LinePos foundAt(Line* line, const Match& match) {
  return LinePos{line, static_cast<int32_t>(match.start - line->text)};
}

bool isLastTextLine(const Editor& ed, const Line* line) {
  return line->next == ed.buffer.fileEnd.line;
}

bool isWordChar(int ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '_';
}

// The leftmost match on a line of the backward search: the last one, or
// for an anchored pattern the one at the line start.
std::optional<LinePos> lastMatchOnLine(LineMatcher& matcher, Line* line, int32_t limit) {
  std::optional<Match> first = matcher.find(line->text);
  if (!first) return std::nullopt;
  if (matcher.anchored()) return foundAt(line, *first);
  Match candidate = matcher.lastOnLine(line, *first, limit);
  if (candidate.start - line->text > limit) return std::nullopt;
  return foundAt(line, candidate);
}

}  // namespace

void doSearch(Editor& ed, Direction direction, const std::string& pattern) {
  std::optional<LinePos> found = searchPattern(ed, direction, pattern);
  if (!found) {
    if (!ed.search.patternInvalid) showMessage(ed, "Pattern not found");
    return;
  }
  updateCursor(ed);
  setPreviousContext(ed);
  LinePos& cursor = ed.buffer.cursor;
  cursor = *found;
  // A match of the empty string at a line's end ("$", "x*") leaves the
  // cursor on the line's last character; an operator still reaches the end.
  if (ed.interpreter.pendingOperator == Operator::none && charAt(cursor) == 0 && cursor.index > 0) {
    --cursor.index;
  }
  updateCursor(ed);
}

void searchAgain(Editor& ed, Direction direction) {
  if (ed.search.lastPattern.empty()) {
    termBeep(ed);
    return;
  }
  // A copy: the search stores its pattern over lastPattern.
  doSearch(ed, direction, std::string(ed.search.lastPattern));
}

void repeatSearch(Editor& ed, bool reverse) {
  if (ed.search.lastPattern.empty()) {
    termBeep(ed);
    return;
  }
  const Direction kept = ed.search.lastSearchDirection;
  Direction direction = kept;
  if (reverse) direction = kept == Direction::forward ? Direction::backward : Direction::forward;
  doSearch(ed, direction, std::string(ed.search.lastPattern));
  ed.search.lastSearchDirection = kept;
}

std::optional<LinePos> searchPattern(Editor& ed, Direction direction, const std::string& pattern) {
  ed.search.lastPattern = pattern;
  ed.search.lastSearchDirection = direction;
  const std::string rewritten = rewriteWordEscapes(ed, pattern);
  std::optional<LinePos> found = direction == Direction::backward ? backwardSearch(ed, rewritten)
                                                                  : forwardSearch(ed, rewritten);
  // The begin-word group took the character in front of the word: land on
  // the word itself.
  if (found && ed.search.beginWordFlag && charAt(*found) != 0 && !isWordChar(charAt(*found))) {
    ++found->index;
  }
  return found;
}

std::string rewriteWordEscapes(Editor& ed, const std::string& pattern) {
  ed.search.beginWordFlag = false;
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size() && pattern[i] != '\0'; ++i) {
    const char c = pattern[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == pattern.size() || pattern[i + 1] == '\0') {
      out += c;  // a lone trailing backslash; the compiler reports it
      break;
    }
    const char next = pattern[++i];
    if (next == '/') {
      out += '/';
    } else if (next == '<') {
      out += beginWordGroup;
      ed.search.beginWordFlag = true;
    } else if (next == '>') {
      out += endWordGroup;
    } else {
      out += c;
      out += next;
    }
  }
  return out;
}

std::optional<LinePos> forwardSearch(Editor& ed, const std::string& pattern) {
  LineMatcher matcher(ed, pattern);
  if (!matcher.valid()) return std::nullopt;
  const LinePos cursor = ed.buffer.cursor;
  // The text handed over starts after the cursor, where ^ would match too.
  const int32_t after = cursor.index + 1;
  if (!matcher.anchored() && after <= lineLength(cursor.line)) {
    if (auto m = matcher.find(cursor.line->text + after)) return foundAt(cursor.line, *m);
  }
  for (Line* line = cursor.line; !isLastTextLine(ed, line);) {
    line = line->next;
    if (auto m = matcher.find(line->text)) return foundAt(line, *m);
  }
  if (!matcher.wraps()) return std::nullopt;
  for (Line* line = ed.buffer.fileStart.line;; line = line->next) {
    if (auto m = matcher.find(line->text)) return foundAt(line, *m);
    if (line == cursor.line) return std::nullopt;
  }
}

std::optional<LinePos> backwardSearch(Editor& ed, const std::string& pattern) {
  LineMatcher matcher(ed, pattern);
  if (!matcher.valid()) return std::nullopt;
  // The begin-word group matches one character in front of the word.
  LinePos start = ed.buffer.cursor;
  decPos(start);
  if (ed.search.beginWordFlag) decPos(start);
  int32_t limit = matcher.anchored() ? 0 : start.index;
  for (Line* line = start.line; line != nullptr; line = line->prev) {
    if (auto found = lastMatchOnLine(matcher, line, limit)) return found;
    limit = noLimit;
  }
  if (!matcher.wraps()) return std::nullopt;
  const Line* cursorLine = ed.buffer.cursor.line;
  for (Line* line = ed.buffer.fileEnd.line->prev;; line = line->prev) {
    if (auto found = lastMatchOnLine(matcher, line, noLimit)) return found;
    if (line == cursorLine) return std::nullopt;
  }
}
