/*
 * Compiles patterns and checks the exact program bytes, the search hints stored beside them and
 * the message given for a refused pattern. compilePattern returns a handle that is empty on
 * failure and reports through the RecordedPatternErrors passed to it, so a test can read both
 * outcomes. A program is one magic byte followed by nodes, which hold an opcode, a two-byte link
 * with the high byte first, and then any operand. Tests of whole programs compare bytes; the
 * others step to the node they need with nextNode and nodeOperand.
 */
#include "search/regex_compile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/recorded_pattern_errors.h"
#include "search/regex_program.h"

namespace {

// Copies by programSize, since a program holds zero bytes in its links and after its strings and
// cannot be compared as a C string.
std::vector<uint8_t> programBytes(const CompiledPattern& compiled) {
  return std::vector<uint8_t>(compiled.program, compiled.program + compiled.programSize);
}

// mustHave may be null, which reads as "none"; otherwise mustHaveLength says how much of it
// counts.
std::string mustHaveOf(const CompiledPattern& compiled) {
  if (!compiled.mustHave) return "none";
  return std::string(compiled.mustHave, compiled.mustHaveLength);
}

// A link is the distance from a node's own opcode to the next node. The alternative at offset 1
// links 0x15, or 21, on to the end at 22; the star at 9 links 8 on to the d at 17, over the
// operand stored inside it. The star binds b alone, so the run "ab" is split.
TEST(RegexCompile, RunBeforeSimpleStarCompilesToTheWorkedExample) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("ab*d", errors);
  ASSERT_TRUE(compiled);
  const std::vector<uint8_t> expected = {
      0x9C,                         // magic
      0x06, 0x00, 0x15,             // alternative, on to the end
      0x08, 0x00, 0x05, 'a', 0x00,  // literal a
      0x0A, 0x00, 0x08,             // simple star
      0x08, 0x00, 0x00, 'b', 0x00,  // its operand, no link
      0x08, 0x00, 0x05, 'd', 0x00,  // literal d
      0x00, 0x00, 0x00,             // end
  };
  EXPECT_EQ(programBytes(*compiled), expected);
  EXPECT_EQ(compiled->firstChar, 'a');
  EXPECT_EQ(compiled->anchored, 0);
  EXPECT_EQ(mustHaveOf(*compiled), "none");
  EXPECT_EQ(compiled->mustHaveLength, 0);
  EXPECT_TRUE(errors.messages.empty());
}

// A group cannot be a simple star's operand, so the loop is built from alternatives. The loop-back
// node at offset 34 has its link counted backward: 34 - 25 = 9, the star's first choice. That
// choice links 28 on to the second one at 37, which matches nothing and leaves the loop for the d
// at 43. Both b at 18 and e at 26 lead to the group's end at 31.
TEST(RegexCompile, GroupUnderStarCompilesToTheWorkedExample) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("a(b|e)*d", errors);
  ASSERT_TRUE(compiled);
  const std::vector<uint8_t> expected = {
      0x9C,                         // magic
      0x06, 0x00, 47,               // alternative, on to the end
      0x08, 0x00, 0x05, 'a', 0x00,  // literal a
      0x06, 0x00, 28,               // the star's first choice
      21,   0x00, 0x03,             // group 1 starts
      0x06, 0x00, 0x08,             // alternative b
      0x08, 0x00, 13,   'b', 0x00,  //   literal b, on to the group's end
      0x06, 0x00, 0x08,             // alternative e
      0x08, 0x00, 0x05, 'e', 0x00,  //   literal e
      31,   0x00, 0x03,             // group 1 ends
      0x07, 0x00, 25,               // back to the star's first choice
      0x06, 0x00, 0x03,             // the star's second choice
      0x09, 0x00, 0x03,             //   nothing
      0x08, 0x00, 0x05, 'd', 0x00,  // literal d
      0x00, 0x00, 0x00,             // end
  };
  EXPECT_EQ(programBytes(*compiled), expected);
  EXPECT_EQ(compiled->firstChar, 'a');
  EXPECT_EQ(mustHaveOf(*compiled), "none");
}

// Even an empty pattern gets a node that matches nothing, at offset 4, and both it and the
// alternative link to the end at 7. A firstChar of 0 means that no first byte is known.
TEST(RegexCompile, EmptyPatternIsAnAlternativeOfNothing) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("", errors);
  ASSERT_TRUE(compiled);
  const std::vector<uint8_t> expected = {0x9C, 0x06, 0x00, 0x06, 0x09,
                                         0x00, 0x03, 0x00, 0x00, 0x00};
  EXPECT_EQ(programBytes(*compiled), expected);
  EXPECT_EQ(compiled->firstChar, 0);
  EXPECT_EQ(compiled->anchored, 0);
}

struct ErrorCase {
  const char* pattern;
  const char* message;
};

// Nine groups are the limit, so the tenth "(" is refused, nested or not. An operand of * or + that
// can match nothing is refused because its loop could go round without advancing. A "]" right
// after "[" or "[^" is a member, which leaves "[]" and "[^]" without a closing bracket.
TEST(RegexCompile, EachSyntaxErrorHasItsMessage) {
  const ErrorCase cases[] = {
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"},
      {"((((((((((a))))))))))", "too many ()"},
      {"(ab", "unmatched ()"},
      {"ab)", "unmatched ()"},
      {"(a|b))", "unmatched ()"},
      {"^*", "*+ operand could be empty"},
      {"$+", "*+ operand could be empty"},
      {"()*", "*+ operand could be empty"},
      {"(a|)*", "*+ operand could be empty"},
      {"(a*)+", "*+ operand could be empty"},
      {"(b?)*", "*+ operand could be empty"},
      {"a**", "nested *?+"},
      {"a*?", "nested *?+"},
      {"(ab)+?", "nested *?+"},
      {"[z-a]", "invalid [] range"},
      {"[ac-b]", "invalid [] range"},
      {"[abc", "unmatched []"},
      {"[]", "unmatched []"},
      {"[^]", "unmatched []"},
      {"[a-", "unmatched []"},
      {"*a", "?+* follows nothing"},
      {"a|+b", "?+* follows nothing"},
      {"(?a)", "?+* follows nothing"},
      {"ab\\", "trailing \\"},
  };
  for (const ErrorCase& c : cases) {
    RecordedPatternErrors errors;
    EXPECT_FALSE(compilePattern(c.pattern, errors)) << c.pattern;
    // Comparing the whole list also requires that an error inside a group is reported once, not
    // again by the levels around it.
    EXPECT_EQ(errors.messages, std::vector<std::string>{c.message}) << c.pattern;
  }
}

// These sit just inside the rules. ? takes an operand that may be empty, because it does not loop,
// and "(a*b)+" is accepted because the b makes every round use a character. Braces, and "]" or "-"
// outside a set, are ordinary characters.
TEST(RegexCompile, AcceptsWhatOnlyLooksWrong) {
  const char* patterns[] = {
      "(a)(b)(c)(d)(e)(f)(g)(h)(i)",  // nine groups
      "^?",
      "(a|)?",
      "()?",
      "(^a)*",
      "(a*b)+",
      "a|",
      "|",
      "()",
      "{}]-",
      "[a-a]",
      "\\*",
  };
  for (const char* pattern : patterns) {
    RecordedPatternErrors errors;
    EXPECT_TRUE(compilePattern(pattern, errors)) << pattern;
    EXPECT_TRUE(errors.messages.empty()) << pattern;
  }
}

TEST(RegexCompile, NullPatternIsRefused) {
  RecordedPatternErrors errors;
  EXPECT_FALSE(compilePattern(nullptr, errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"NULL argument"});
}

TEST(RegexCompile, ProgramsOf32767BytesAreTooBig) {
  // A literal of n bytes takes n + 11: magic, alternative, literal and NUL, end.
  RecordedPatternErrors errors;
  PatternHandle largest = compilePattern(std::string(32755, 'a').c_str(), errors);
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->programSize, 32766);
  // One more byte makes 32767, the first size refused. Since errors is shared, the single message
  // also shows that the largest program was accepted without a report.
  EXPECT_FALSE(compilePattern(std::string(32756, 'a').c_str(), errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"regexp too big"});
}

// The pattern itself is just 129 * 5 = 645 bytes, so its length does not give the size away.
// Expanded, a set takes 3 header bytes, 255 members and a NUL, 259 in all; 129 of them with 7
// bytes around them make 33418.
TEST(RegexCompile, SetRangesCountTowardTheSize) {
  // Each [\x01-\xff] becomes 255 members: 129 of them pass the limit.
  std::string pattern;
  for (int i = 0; i < 129; ++i) pattern += "[\x01-\xff]";
  RecordedPatternErrors errors;
  EXPECT_FALSE(compilePattern(pattern.c_str(), errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"regexp too big"});
}

TEST(RegexCompile, FailedAllocationIsOutOfSpace) {
  RecordedPatternErrors errors;
  // The compiler asks the reporter whether an allocation fails, so running out of memory can be
  // tested without using any up.
  errors.failAllocations = true;
  EXPECT_FALSE(compilePattern("abc", errors));
  EXPECT_EQ(errors.messages, std::vector<std::string>{"out of space"});
}

struct SetCase {
  const char* pattern;
  uint8_t opcode;
  const char* members;
};

// "[a-d-f]" first gives abcd; then "-f" goes on from d and adds e and f, without a second d. In
// "[]-a]" the leading "]" is a member and also starts a range, from 0x5d to 0x61. A "-" first or
// last stands for itself.
TEST(RegexCompile, SetMembersAndRanges) {
  const SetCase cases[] = {
      {"[abc]", opInSet, "abc"},
      {"[^abc]", opNotInSet, "abc"},
      {"[]a]", opInSet, "]a"},
      {"[^]a]", opNotInSet, "]a"},
      {"[-a]", opInSet, "-a"},
      {"[a-]", opInSet, "a-"},
      {"[a-d]", opInSet, "abcd"},
      {"[a-d-f]", opInSet, "abcdef"},  // the second range starts where the first ended
      {"[a-a]", opInSet, "a"},
      {"[]-a]", opInSet, "]^_`a"},
      {"[\\n]", opInSet, "\\n"},  // no escapes inside a set
      {"[[.]", opInSet, "[."},
      {"[\xfd-\xff]", opInSet, "\xfd\xfe\xff"},  // unsigned byte order
  };
  for (const SetCase& c : cases) {
    RecordedPatternErrors errors;
    PatternHandle compiled = compilePattern(c.pattern, errors);
    ASSERT_TRUE(compiled) << c.pattern;
    // Skips the magic byte and the header of the top-level alternative, to reach the first node of
    // its branch at offset 4.
    const uint8_t* set = compiled->program + 1 + nodeHeaderSize;
    EXPECT_EQ(set[0], c.opcode) << c.pattern;
    // Members are compared in stored order up to the NUL, so a changed order or a duplicate fails
    // as well.
    EXPECT_STREQ(operandString(set), c.members) << c.pattern;
  }
}

// The + binds the c alone. The run must therefore end after "ab", and the c becomes a literal node
// of its own inside the simple plus.
TEST(RegexCompile, RunBeforeRepetitionLeavesItsLastCharacterToRepeat) {
  RecordedPatternErrors errors;
  PatternHandle compiled = compilePattern("abc+", errors);
  ASSERT_TRUE(compiled);
  const uint8_t* run = compiled->program + 1 + nodeHeaderSize;
  ASSERT_EQ(run[0], opLiteral);
  EXPECT_STREQ(operandString(run), "ab");
  const uint8_t* plus = nextNode(run);
  ASSERT_EQ(plus[0], opSimplePlus);
  EXPECT_EQ(nodeOperand(plus)[0], opLiteral);
  EXPECT_STREQ(operandString(nodeOperand(plus)), "c");
}

struct HintCase {
  const char* pattern;
  char firstChar;
  int anchored;
  const char* mustHave;
};

// With two top-level alternatives neither branch is certain, so no hint is kept, not even for
// "^a|^b". A leading literal gives firstChar. A leading part that may be empty, such as x* or x?,
// gives mustHave instead: the longest literal that a match has to contain. x+ and a leading group
// without a repetition give neither.
TEST(RegexCompile, HintsComeFromTheSingleTopLevelAlternative) {
  const HintCase cases[] = {
      {"abc", 'a', 0, "none"},  // no leading repetition: no literal is looked for
      {"^abc", 0, 1, "none"},    {"a|b", 0, 0, "none"},    {"^a|^b", 0, 0, "none"},
      {"x*abc", 0, 0, "abc"},    {"x*ab.cd", 0, 0, "cd"},  // equal lengths: the later one
      {"x*ab.cde", 0, 0, "cde"}, {"x?abc", 0, 0, "abc"},   {"(x*)abc", 0, 0, "abc"},
      {"(ab)*c", 0, 0, "c"},  // literals inside a repetition may be skipped
      {"x+abc", 0, 0, "none"},   {"\\.x", '.', 0, "none"}, {"(a)", 0, 0, "none"},
      {"", 0, 0, "none"},
  };
  for (const HintCase& c : cases) {
    RecordedPatternErrors errors;
    PatternHandle compiled = compilePattern(c.pattern, errors);
    ASSERT_TRUE(compiled) << c.pattern;
    EXPECT_EQ(compiled->firstChar, uint8_t(c.firstChar)) << c.pattern;
    EXPECT_EQ(compiled->anchored, c.anchored) << c.pattern;
    EXPECT_EQ(mustHaveOf(*compiled), c.mustHave) << c.pattern;
    if (compiled->mustHave) {
      // mustHave points into the program rather than to a copy, so it is valid only as long as the
      // compiled pattern is.
      EXPECT_GE(compiled->mustHave, reinterpret_cast<const char*>(compiled->program));
      EXPECT_LT(compiled->mustHave,
                reinterpret_cast<const char*>(compiled->program + compiled->programSize));
    }
  }
}

}  // namespace
