#include "search/regex_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/recorded_pattern_errors.h"
#include "search/regex_program.h"

namespace {

// Groups 1 to 9 as "start-end" offsets, "x" for none, trailing nones left out.
std::string describeGroups(const CompiledPattern& compiled, const char* text) {
  std::vector<std::string> groups;
  for (int n = 1; n < 10; ++n) {
    const char* start = compiled.groupStart[n];
    const char* end = compiled.groupEnd[n];
    if (!start && !end) {
      groups.push_back("x");
      continue;
    }
    groups.push_back((start ? std::to_string(start - text) : "x") + "-" +
                     (end ? std::to_string(end - text) : "x"));
  }
  while (!groups.empty() && groups.back() == "x") groups.pop_back();
  std::string joined;
  for (const std::string& group : groups) joined += (joined.empty() ? "" : " ") + group;
  return joined;
}

struct MatchCase {
  const char* pattern;
  const char* text;
  int start;  // -1: no match
  int end;
  const char* groups = nullptr;  // checked when given
};

void expectMatches(const MatchCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const MatchCase& c = cases[i];
    std::string label = std::string("/") + c.pattern + "/ on \"" + c.text + "\"";
    RecordedPatternErrors errors;
    PatternHandle compiled = compilePattern(c.pattern, errors);
    ASSERT_TRUE(compiled) << label;
    bool matched = executePattern(compiled.get(), c.text, errors);
    EXPECT_TRUE(errors.messages.empty()) << label;
    if (c.start < 0) {
      EXPECT_FALSE(matched) << label;
      continue;
    }
    ASSERT_TRUE(matched) << label;
    EXPECT_EQ(compiled->groupStart[0] - c.text, c.start) << label;
    EXPECT_EQ(compiled->groupEnd[0] - c.text, c.end) << label;
    if (c.groups) {
      EXPECT_EQ(describeGroups(*compiled, c.text), c.groups) << label;
    }
  }
}

TEST(RegexMatch, Anchors) {
  const MatchCase cases[] = {
      {"^ab", "abc", 0, 2},
      {"^ab", "cab", -1, 0},
      {"ab$", "abab", 2, 4},
      {"ab$", "aba", -1, 0},
      {"^$", "", 0, 0},
      {"^$", "a", -1, 0},
      {"$", "abc", 3, 3},  // a lone $ matches at the end of any text
      {"$", "", 0, 0},
      {"^", "abc", 0, 0},
      {"a^b", "a^b", -1, 0},  // a ^ after other characters never matches
      {"a^", "aa", -1, 0},
      {"a$b", "a$b", -1, 0},
      {"x|^a", "ba", -1, 0},
      {"x|^a", "ab", 0, 1},
      {"b|^a", "ab", 0, 1},  // the leftmost start wins over the earlier alternative
      {"(^a|b)c", "bc", 0, 2, "0-1"},
      {"a(^b)?c", "ac", 0, 2, ""},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, SetsAndRanges) {
  const MatchCase cases[] = {
      {"[abc]+", "xxbcay", 2, 5},
      {"[a-c]x", "dbx", 1, 3},
      {"[^a-c]", "abcd", 3, 4},
      {"[^a]", "a", -1, 0},  // never the terminating NUL
      {"[]]", "a]", 1, 2},
      {"[-]", "a-", 1, 2},
      {"[a-]", "-", 0, 1},
      {"[a-d-f]", "xe", 1, 2},
      {"[\\]", "a\\", 1, 2},
      {"[A-Z][a-z]*", "the Quick fox", 4, 9},
      {"[\x80-\xff]+", "ab\xc3\xa9z", 2, 4},
      {"[^ ]*$", "one two", 4, 7},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, RunSplitBeforeRepetition) {
  const MatchCase cases[] = {
      {"ab*", "abbbc", 0, 4},    {"ab*", "ba", 1, 2},   {"ab+", "abab", 0, 2},
      {"ab+", "aa", -1, 0},      {"abc?", "abd", 0, 2}, {"abc*d", "abccd", 0, 5},
      {"abc*d", "abcabd", 3, 6},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, AlternativesPreferTheEarlierBranch) {
  const MatchCase cases[] = {
      {"a|ab", "ab", 0, 1},  // the earlier branch wins though the later is longer
      {"ab|a", "ab", 0, 2},
      {"(a|ab)c", "abc", 0, 3, "0-2"},  // the earlier branch fails later on
      {"(a|ab)(c|bcd)", "abcd", 0, 4, "0-1 1-4"},
      {"x|y|z", "..z", 2, 3},
      {"cat|dog", "hotdog", 3, 6},
      {"(b|c)|a", "xa", 1, 2, ""},
      {"a|", "b", 0, 0},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, RepetitionsTakeAllTheyCanAndGiveBackOneAtATime) {
  const MatchCase cases[] = {
      {"a*", "aaa", 0, 3},
      {"a*", "baaa", 0, 0},  // the empty match at the leftmost start
      {"a+", "baaa", 1, 4},
      {".*b", "abab", 0, 4},
      {"a*a", "aaa", 0, 3},
      {"a*ab", "aaab", 0, 4},
      {"[ab]*b", "aabx", 0, 3},
      {".*", "", 0, 0},
      {"x.*y", "xaybyc", 0, 5},
      {"a?b", "b", 0, 1},
      {"a?b", "ab", 0, 2},
      {"a?a", "a", 0, 1},
      {"(ab)?c", "c", 0, 1, ""},
      {"(ab)?c", "abc", 0, 3, "0-2"},
      {"(ab)*", "ababab", 0, 6, "4-6"},  // a repeated group records its last repetition
      {"(a|b)*c", "abbac", 0, 5, "3-4"},
      {"(ab)+c", "ababc", 0, 5, "2-4"},
      {"(a*b)*", "aabab", 0, 5, "3-5"},
      {"(a*b)*b", "abb", 0, 3, "0-2"},          // the loop gives back a whole repetition
      {"x(a|(b))*y", "xbay", 0, 4, "2-3 1-2"},  // group 2 kept from the time it took part
      {"(a|ab)*c", "abac", 0, 4, "2-3"},
      {"(.)*", "xyz", 0, 3, "2-3"},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, EscapesAndOrdinaryCharacters) {
  const MatchCase cases[] = {
      {"a\\.b", "axb a.b", 4, 7},
      {"\\*", "a*", 1, 2},
      {"\\a", "a", 0, 1},  // a backslash before a letter means the letter
      {"\\\\", "x\\", 1, 2},
      {"\\(x\\)", "(x)", 0, 3},
      {"\\[a]", "[a]", 0, 3},
      {"a\\*", "aa*", 1, 3},
      {"{a}", "x{a}", 1, 4},
      {"a-b]", "a-b]", 0, 4},
      {"A", "a", -1, 0},  // case matters
      {"caf\xc3\xa9", "un caf\xc3\xa9", 3, 8},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, EmptyPatternMatchesAtTheStart) {
  const MatchCase cases[] = {
      {"", "abc", 0, 0},
      {"", "", 0, 0},
      {"()", "a", 0, 0, "0-0"},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, Groups) {
  const MatchCase cases[] = {
      {"(a)(b)", "ab", 0, 2, "0-1 1-2"},
      {"((a)b)", "xab", 1, 3, "1-3 1-2"},
      {"(a)|b", "b", 0, 1, ""},  // a group that took no part
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)", "abcdefghi", 0, 9, "0-1 1-2 2-3 3-4 4-5 5-6 6-7 7-8 8-9"},
      {"(a(b)?)+", "aba", 0, 3, "2-3 1-2"},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, Hints) {
  const MatchCase cases[] = {
      {"x*abc", "xxab", -1, 0},                                  // the must-have literal is missing
      {"x*abc", "xxabc", 0, 5},          {"^ab", "xab", -1, 0},  // anchored: one try at the start
      {"abc", "zzabzabc", 5, 8},  // tried at each occurrence of the first byte
      {"a.c", "abxabc", 3, 6},           {"[0-9]+x", "12 345x", 3, 7},
      {"[a-z]*[0-9]", "abc def7", 4, 8}, {"[a-z]+[0-9]", "abc 7def7", 5, 9},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, TheTextEndsAtItsNul) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("b$", errors);
  ASSERT_TRUE(compiled);
  const char text[] = "ab\0b";
  ASSERT_TRUE(executePattern(compiled.get(), text, errors));
  EXPECT_EQ(compiled->groupStart[0], text + 1);
  PatternHandle start = compilePattern("^b", errors);
  EXPECT_FALSE(executePattern(start.get(), text + 2, errors));
  EXPECT_TRUE(executePattern(start.get(), text + 3, errors));
}

TEST(RegexMatch, EachCallStartsWithNoGroups) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("(a)|b", errors);
  ASSERT_TRUE(compiled);
  const char* first = "a";
  ASSERT_TRUE(executePattern(compiled.get(), first, errors));
  EXPECT_EQ(compiled->groupStart[1], first);
  const char* second = "b";
  ASSERT_TRUE(executePattern(compiled.get(), second, errors));
  EXPECT_EQ(compiled->groupStart[1], nullptr);
  EXPECT_EQ(compiled->groupEnd[1], nullptr);
}

struct CorruptionCase {
  const char* pattern;
  int offset;  // the program byte that is overwritten
  uint8_t value;
  const char* message;
};

TEST(RegexMatch, DamagedProgramsAreReported) {
  const CorruptionCase cases[] = {
      {"a", 0, 0x9D, "corrupted program"},
      {"", 4, 99, "memory corruption"},       // the opEmpty's opcode
      {"ab", 6, 0, "corrupted pointers"},     // the literal's link
      {"a*", 7, opEmpty, "internal foulup"},  // the simple star's operand
      {"a*b", 6, 0, "corrupted pointers"},    // the simple star's link
  };
  for (const CorruptionCase& c : cases) {
    RecordedPatternErrors errors;
    PatternHandle compiled = compilePattern(c.pattern, errors);
    ASSERT_TRUE(compiled) << c.pattern;
    compiled->program[c.offset] = c.value;
    EXPECT_FALSE(executePattern(compiled.get(), "aab", errors)) << c.pattern;
    ASSERT_FALSE(errors.messages.empty()) << c.pattern;
    EXPECT_EQ(errors.messages.front(), c.message) << c.pattern;
    EXPECT_EQ(errors.messages.size(), 1u) << c.pattern;
  }
}

TEST(RegexMatch, MissingArgumentsAreReported) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("a", errors);
  EXPECT_FALSE(executePattern(nullptr, "a", errors));
  EXPECT_FALSE(executePattern(compiled.get(), nullptr, errors));
  EXPECT_EQ(errors.messages, (std::vector<std::string>{"NULL parameter", "NULL parameter"}));
}

// Backtracking that would explode ends quickly with the right answer.
TEST(RegexMatch, OverlappingAlternativesUnderRepetition) {
  std::string pairs;
  for (int i = 0; i < 20000; ++i) pairs += "ab";
  const std::string exploding = std::string(60, 'a') + "cb";
  const std::string failing = pairs + "cy";
  const std::string matching = pairs + "dx";
  const MatchCase cases[] = {
      {"(a|aa)*b", exploding.c_str(), 61, 62, ""},
      {"(a|ab|b)*(c|d)x", failing.c_str(), -1, 0},
      {"(a|ab|b)*(c|d)x", matching.c_str(), 0, int(matching.size()), "39999-40000 40000-40001"},
      {"(aa|a)*ac$", exploding.c_str(), -1, 0},
  };
  expectMatches(cases, std::size(cases));
}

// Long enough texts make the matcher remember the states it has passed and
// the runs it has counted. What failed from one start fails from any other,
// but nothing else may be carried over: not a state it has not yet tried, not
// a run past the byte that ends it, not what a start before the run learnt.
TEST(RegexMatch, WhatFailedFromOneStartFailsFromEveryStart) {
  const std::string as = std::string(1000, 'a');
  const std::string asThenC = as + "c";
  const std::string runs = std::string(300, 'a') + "b" + std::string(300, 'a') + "c";
  const std::string pairs = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "ab";
    return text + "aac";
  }();
  const std::string hidden = std::string(400, 'a') + "x" + std::string(400, 'a') + "ab";
  const MatchCase cases[] = {
      {"a*a*a*a*a*a*[bc]", as.c_str(), -1, 0},
      {"a*a*a*a*a*a*[bc]", asThenC.c_str(), 0, 1001},
      {"a*a*a*a*a*a*a*a*a*a*a*a*a*a*[bc]", as.c_str() + 970, -1, 0},
      {"a*a*a*c", runs.c_str(), 301, 602},  // the run before the b fails; the one after holds
      {"a+a+b", runs.c_str(), 0, 301},
      {"[ab]*a*a*ac", runs.c_str(), 0, 602},
      {"(ab)*a*a*c", pairs.c_str(), 0, 403, "398-400"},
      {"(a|b)*a*a+c", pairs.c_str(), 0, 403, "400-401"},
      {"a*a*xa*a*b", hidden.c_str(), 0, 803},
      {"(a*a*x|a*a*a)b", hidden.c_str(), 401, 803, "401-802"},
      {"(^a|x)a*a*b", hidden.c_str(), 400, 803, "400-401"},
  };
  expectMatches(cases, std::size(cases));
}

// The lines of one search share a compiled pattern: nothing a call learnt
// about its own text may decide the next call, on another line or later on
// the same line.
TEST(RegexMatch, EachCallForgetsWhatTheLastOneLearnt) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("a*a*a*[bc]", errors);
  ASSERT_TRUE(compiled);
  const std::string lines[] = {std::string(500, 'a'), std::string(500, 'a') + "b",
                               std::string(499, 'a'), "b", std::string(600, 'a') + "c"};
  const int ends[] = {-1, 501, -1, 1, 601};
  for (size_t i = 0; i < std::size(lines); ++i) {
    bool matched = executePattern(compiled.get(), lines[i].c_str(), errors);
    EXPECT_EQ(matched, ends[i] >= 0) << "line " << i;
    if (matched) {
      EXPECT_EQ(compiled->groupEnd[0] - lines[i].c_str(), ends[i]) << "line " << i;
    }
  }
  const std::string line = std::string(300, 'a') + "b" + std::string(300, 'a') + "c";
  ASSERT_TRUE(executePattern(compiled.get(), line.c_str(), errors));
  EXPECT_EQ(compiled->groupEnd[0] - line.c_str(), 301);
  // The next try on the line begins where that match ended.
  ASSERT_TRUE(executePattern(compiled.get(), compiled->groupEnd[0], errors));
  EXPECT_EQ(compiled->groupStart[0] - line.c_str(), 301);
  EXPECT_EQ(compiled->groupEnd[0] - line.c_str(), 602);
  EXPECT_TRUE(errors.messages.empty());
}

// Work that no shortcut saves is bounded: the search fails with a message
// instead of freezing the editor.
TEST(RegexMatch, BoundlessWorkFailsWithAMessage) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("a.*b[cd]", errors);
  ASSERT_TRUE(compiled);
  std::string text = std::string(300, 'a') + "b" + std::string(200000, 'e');
  EXPECT_FALSE(executePattern(compiled.get(), text.c_str(), errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"pattern too complex"});
}

// A megabyte line under a repeated group: the depth of the backtracking grows
// with the text, and must not touch the machine stack.
TEST(RegexMatch, RepeatedGroupsOverAMegabyteLine) {
  const int pairs = 512 * 1024;
  std::string text;
  text.reserve(2 * pairs + 1);
  for (int i = 0; i < pairs; ++i) text += "ab";
  text += "c";
  const int end = 2 * pairs + 1;
  const std::string lastPair = std::to_string(end - 3) + "-" + std::to_string(end - 1);
  const std::string lastChar = std::to_string(end - 2) + "-" + std::to_string(end - 1);
  const MatchCase cases[] = {
      {"(a|b)*c", text.c_str(), 0, end, lastChar.c_str()},
      {"(ab|a)*c", text.c_str(), 0, end, lastPair.c_str()},  // a way back left at every pair
      {"(a|b)+$", text.c_str(), -1, 0},
      {"b(a|b)*.$", text.c_str(), 1, end, lastChar.c_str()},
  };
  expectMatches(cases, std::size(cases));
}

TEST(RegexMatch, FailedStackGrowthIsOutOfSpace) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("(ab|a)*c", errors);
  ASSERT_TRUE(compiled);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "ab";
  text += "c";
  errors.failAllocations = true;
  EXPECT_FALSE(executePattern(compiled.get(), text.c_str(), errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"out of space"});
}

}  // namespace
