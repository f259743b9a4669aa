// The pattern engine against two independent judges over generated cases:
// the C library's POSIX extended regular expressions, which must agree on
// whether a text matches and where the leftmost match begins, and a direct
// recursive reading of the matcher's definition over the same compiled
// program, which must agree on everything, the match end and every group
// included.
#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/recorded_pattern_errors.h"
#include "search/regex_match.h"
#include "search/regex_program.h"

namespace {

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < percent; }
  char pick(const std::string& choices) { return choices[below(int(choices.size()))]; }

  std::string text(const std::string& alphabet, int maxLength) {
    std::string result;
    for (int length = below(maxLength + 1); length > 0; --length) result += pick(alphabet);
    return result;
  }

 private:
  std::mt19937 random_;
};

// Generated patterns of two kinds. Those for the C library use only what
// both engines read alike: letters a to c, ., sets of letters with at most
// one plain range, groups, |, *, + and ?, ^ and $. Left out because the two
// definitions differ there: backslashes and braces, empty alternatives and
// groups, chained ranges (a-b-c), [ inside a set, and a repetition of a group
// that holds ^ or $ (the C library lets "($a|c)+$" match "caaca"). The
// others use anything the syntax allows, the odd corners included.
class Patterns {
 public:
  enum Kind { forPosix, anything };
  Patterns(Generator& g, Kind kind) : g_(g), kind_(kind) {}

  std::string pattern(int depth = 0) {
    std::string result = branch(depth);
    while (g_.chance(25)) result += "|" + branch(depth);
    return result;
  }

 private:
  std::string branch(int depth) {
    std::string result;
    bool outerAnchor = hasAnchor_;
    for (int pieces = kind_ == forPosix ? 1 + g_.below(3) : g_.below(4); pieces > 0; --pieces) {
      hasAnchor_ = false;
      result += kind_ == forPosix ? posixAtom(depth) : anyAtom(depth);
      if ((kind_ == anything || !hasAnchor_) && g_.chance(35)) result += g_.pick("*+?");
      outerAnchor = outerAnchor || hasAnchor_;
    }
    hasAnchor_ = outerAnchor;
    return result;
  }

  std::string posixAtom(int depth) {
    int kind = g_.below(100);
    if (kind < 45) return std::string(1, g_.pick("abc"));
    if (kind < 55) return ".";
    if (kind < 70) return posixSet();
    if (kind < 85 && depth < 3) return "(" + pattern(depth + 1) + ")";
    hasAnchor_ = true;
    return kind < 92 ? "^" : "$";
  }

  std::string posixSet() {
    std::string result = g_.chance(30) ? "[^" : "[";
    if (g_.chance(30)) result += g_.pick("ab") + std::string("-") + g_.pick("bc");
    for (int members = g_.below(3); members > 0 || result.back() == '[' || result.back() == '^';
         --members)
      result += g_.pick("abc");
    return result + "]";
  }

  std::string anyAtom(int depth) {
    int kind = g_.below(100);
    if (kind < 40) return std::string(1 + g_.below(3), g_.pick("abc-]{}"));
    if (kind < 48) return ".";
    if (kind < 63) return anySet();
    if (kind < 78 && depth < 3) return "(" + pattern(depth + 1) + ")";
    if (kind < 84) return "^";
    if (kind < 90) return "$";
    return std::string("\\") + g_.pick("a.*[(\\|");
  }

  std::string anySet() {
    std::string result = g_.chance(30) ? "[^" : "[";
    if (g_.chance(15)) result += g_.pick("]-");
    for (int members = 1 + g_.below(4); members > 0; --members) {
      result += g_.pick("abc-\\");
      if (g_.chance(20)) result += std::string("-") + g_.pick("cd");
    }
    return result + "]";
  }

  Generator& g_;
  Kind kind_;
  bool hasAnchor_ = false;  // the atom just made holds ^ or $
};

TEST(RegexDifferential, PosixAgreesOnWhetherAndWhereTheMatchBegins) {
  Generator g(20240601);
  Patterns patterns(g, Patterns::forPosix);
  int compared = 0;
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern = patterns.pattern();
    RecordedPatternErrors refusals;
    PatternHandle compiled = compilePattern(pattern.c_str(), refusals);
    RecordedPatternErrors errors;
    regex_t posix;
    if (regcomp(&posix, pattern.c_str(), REG_EXTENDED) != 0) continue;
    if (compiled) {
      for (int t = 0; t < 8; ++t) {
        std::string text = g.text("abc", 10);
        regmatch_t where[1];
        bool posixMatched = regexec(&posix, text.c_str(), 1, where, 0) == 0;
        bool matched = executePattern(compiled.get(), text.c_str(), errors);
        ASSERT_EQ(matched, posixMatched) << "/" << pattern << "/ on \"" << text << "\"";
        if (matched) {
          ASSERT_EQ(compiled->groupStart[0] - text.c_str(), where[0].rm_so)
              << "/" << pattern << "/ on \"" << text << "\"";
        }
        ++compared;
      }
    }
    regfree(&posix);
    ASSERT_TRUE(errors.messages.empty()) << pattern << ": " << errors.messages.front();
    if (compiled) ++accepted;
  }
  EXPECT_GT(accepted, 10000);
  EXPECT_GT(compared, 8 * 10000);
}

// The matcher's definition read literally: recursion for every alternative,
// group boundary and repetition count. It may only run where its depth is
// small, which is why the engine does not work this way.
class DirectReading {
 public:
  DirectReading(const CompiledPattern& compiled, const char* text)
      : compiled_(compiled), text_(text) {}

  bool gaveUp() const { return steps_ > stepLimit; }
  const char* groupStart[10] = {};
  const char* groupEnd[10] = {};

  bool execute() {
    if (compiled_.mustHave && !std::strstr(text_, compiled_.mustHave)) return false;
    if (compiled_.anchored) return tryMatchAt(text_);
    for (const char* start = text_;; ++start) {
      if (!compiled_.firstChar || *start == char(compiled_.firstChar)) {
        if (tryMatchAt(start)) return true;
        if (gaveUp()) return false;
      }
      if (*start == '\0') return false;
    }
  }

 private:
  static constexpr long stepLimit = 2000000;

  bool tryMatchAt(const char* start) {
    for (int n = 0; n < 10; ++n) groupStart[n] = groupEnd[n] = nullptr;
    input_ = start;
    if (!matchFrom(compiled_.program + 1)) return false;
    groupStart[0] = start;
    groupEnd[0] = input_;
    return true;
  }

  static bool inSet(const uint8_t* node, char c) {
    return c != '\0' && std::strchr(operandString(node), c) != nullptr;
  }

  size_t countRepeats(const uint8_t* operand) {
    size_t count = 0;
    for (;; ++count) {
      char c = input_[count];
      bool more = false;
      switch (*operand) {
        case opAny:
          more = c != '\0';
          break;
        case opLiteral:
          more = c != '\0' && c == operandString(operand)[0];
          break;
        case opInSet:
          more = inSet(operand, c);
          break;
        case opNotInSet:
          more = c != '\0' && !inSet(operand, c);
          break;
      }
      if (!more) break;
    }
    input_ += count;
    return count;
  }

  bool matchFrom(const uint8_t* node) {
    while (node) {
      if (++steps_ > stepLimit) return false;
      const uint8_t* next = nextNode(node);
      char c = *input_;
      switch (*node) {
        case opEnd:
          return true;
        case opLineStart:
          if (input_ != text_) return false;
          break;
        case opLineEnd:
          if (c != '\0') return false;
          break;
        case opAny:
          if (c == '\0') return false;
          ++input_;
          break;
        case opInSet:
          if (!inSet(node, c)) return false;
          ++input_;
          break;
        case opNotInSet:
          if (c == '\0' || inSet(node, c)) return false;
          ++input_;
          break;
        case opLiteral: {
          size_t length = std::strlen(operandString(node));
          if (std::strncmp(input_, operandString(node), length) != 0) return false;
          input_ += length;
          break;
        }
        case opEmpty:
        case opLoopBack:
          break;
        case opAlternative:
          if (!next || *next != opAlternative) {
            next = nodeOperand(node);
            break;
          }
          for (const uint8_t* alternative = node; alternative && *alternative == opAlternative;
               alternative = nextNode(alternative)) {
            const char* saved = input_;
            if (matchFrom(nodeOperand(alternative))) return true;
            input_ = saved;
          }
          return false;
        case opSimpleStar:
        case opSimplePlus: {
          long minimum = *node == opSimplePlus ? 1 : 0;
          char wanted = next && *next == opLiteral ? operandString(next)[0] : '\0';
          const char* runStart = input_;
          for (long count = long(countRepeats(nodeOperand(node))); count >= minimum; --count) {
            input_ = runStart + count;
            if ((wanted == '\0' || *input_ == wanted) && matchFrom(next)) return true;
          }
          return false;
        }
        default: {
          bool start = isGroupStart(*node);
          int n = *node - (start ? opGroupStart : opGroupEnd);
          const char* saved = input_;
          if (!matchFrom(next)) return false;
          const char*& entry = start ? groupStart[n] : groupEnd[n];
          if (!entry) entry = saved;
          return true;
        }
      }
      node = next;
    }
    return false;
  }

  const CompiledPattern& compiled_;
  const char* text_;
  const char* input_ = nullptr;
  long steps_ = 0;
};

// One call of a pattern compiled before, as the lines of a search make them;
// `end` is where the match ended, null when there was none.
void expectSameMatch(CompiledPattern* compiled, const std::string& pattern, const char* text,
                     int& compared, const char*& end) {
  end = nullptr;
  RecordedPatternErrors errors;
  DirectReading reading(*compiled, text);
  bool expected = reading.execute();
  if (reading.gaveUp()) return;
  bool matched = executePattern(compiled, text, errors);
  std::string label = "/" + pattern + "/ on \"" + text + "\"";
  ASSERT_TRUE(errors.messages.empty()) << label << ": " << errors.messages.front();
  ASSERT_EQ(matched, expected) << label;
  ++compared;
  if (!matched) return;
  end = compiled->groupEnd[0];
  for (int n = 0; n < 10; ++n) {
    ASSERT_EQ(compiled->groupStart[n], reading.groupStart[n]) << label << " group " << n;
    ASSERT_EQ(compiled->groupEnd[n], reading.groupEnd[n]) << label << " group " << n;
  }
}

void expectSameMatch(const std::string& pattern, const std::string& text, int& compared) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern(pattern.c_str(), errors);
  const char* end = nullptr;
  if (compiled) expectSameMatch(compiled.get(), pattern, text.c_str(), compared, end);
}

TEST(RegexDifferential, DirectReadingAgreesOnMatchAndGroups) {
  Generator g(7);
  Patterns patterns(g, Patterns::anything);
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string pattern = patterns.pattern();
    for (int t = 0; t < 6; ++t) expectSameMatch(pattern, g.text("abc-]{}", 12), compared);
  }
  EXPECT_GT(compared, 50000);
}

// Long texts make the matcher keep the states it has passed; that must not
// change which match it finds.
TEST(RegexDifferential, DirectReadingAgreesOnLongTexts) {
  Generator g(11);
  Patterns patterns(g, Patterns::forPosix);
  const char* endings[] = {")$", ")c$", ")*c", ")+$"};
  int compared = 0;
  for (int round = 0; round < 1000; ++round) {
    // Matches that must reach a late c or the end make every start work.
    std::string pattern = "(" + patterns.pattern() + endings[g.below(4)];
    std::string text = g.text("ab", 600) + g.pick("abc") + g.text("ab", 300);
    expectSameMatch(pattern, text, compared);
  }
  EXPECT_GT(compared, 300);
}

// A search runs one compiled pattern over line after line, and again from
// where a match on the line ended: nothing one call learns about its text
// may decide the next. Runs of one letter make the matcher remember runs and
// the counts that failed after them.
TEST(RegexDifferential, DirectReadingAgreesOverTheLinesOfASearch) {
  Generator g(23);
  Patterns patterns(g, Patterns::forPosix);
  int compared = 0;
  for (int round = 0; round < 300; ++round) {
    std::string pattern = patterns.pattern() + g.pick("abc") + "*" + patterns.pattern() + "[bc]";
    RecordedPatternErrors errors;
    PatternHandle compiled = compilePattern(pattern.c_str(), errors);
    if (!compiled) continue;
    for (int line = 0; line < 6; ++line) {
      std::string text;
      for (int run = g.below(6); run >= 0; --run)
        text += std::string(size_t(g.below(120)), g.pick("aab")) + g.pick("abc");
      const char* end = nullptr;
      expectSameMatch(compiled.get(), pattern, text.c_str(), compared, end);
      if (end && *end) expectSameMatch(compiled.get(), pattern, end, compared, end);
    }
  }
  EXPECT_GT(compared, 1500);
}

}  // namespace
