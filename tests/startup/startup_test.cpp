/*
 * Checks parseCommandLine against a table: each row pairs the words given with the form expected
 * back, and one loop compares the two field by field. Rows marked not ok only need the parse to
 * yield no value, so their remaining columns are never read.
 */
#include "startup/startup.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, Forms) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    const char* file;  // nullptr: none
    // A leading + word keeps this at 1 even with two names after it, as in +10 a b; in a +10 the +
    // word comes after a name and counts as a file, giving 2.
    int32_t count;
    const char* tag;
    const char* search;
    // -1 when no line is asked for, 0 for a bare + or +0. A number too big for int32_t is clamped:
    // +99999999999 gives INT32_MAX.
    int32_t line;
  } cases[] = {
      {{}, true, nullptr, 1, nullptr, nullptr, -1},
      {{"-t", "main"}, true, nullptr, 1, "main", nullptr, -1},
      {{"-txyz", "main"}, true, nullptr, 1, "main", nullptr, -1},
      {{"-t"}, false, nullptr, 0, nullptr, nullptr, 0},
      {{"-x", "f"}, false, nullptr, 0, nullptr, nullptr, 0},
      {{"-"}, false, nullptr, 0, nullptr, nullptr, 0},
      {{"+5"}, false, nullptr, 0, nullptr, nullptr, 0},
      {{"+x", "f"}, false, nullptr, 0, nullptr, nullptr, 0},
      {{"+", "f"}, true, "f", 1, nullptr, nullptr, 0},
      {{"+0", "f"}, true, "f", 1, nullptr, nullptr, 0},
      {{"+10", "a", "b"}, true, "a", 1, nullptr, nullptr, 10},
      {{"+12abc", "a"}, true, "a", 1, nullptr, nullptr, 12},
      {{"+/abc", "f"}, true, "f", 1, nullptr, "/abc", -1},
      {{"a", "+10"}, true, "a", 2, nullptr, nullptr, -1},
      {{"+99999999999", "a"}, true, "a", 1, nullptr, nullptr, INT32_MAX},
  };
  for (const Case& c : cases) {
    auto form = parseCommandLine(c.words);
    std::string label = c.words.empty() ? "(none)" : c.words[0];
    // Has to stop the test on a mismatch, because the lines below dereference form.
    ASSERT_EQ(form.has_value(), c.ok) << label;
    if (!c.ok) continue;
    EXPECT_EQ(form->fileName.has_value(), c.file != nullptr) << label;
    if (c.file) {
      EXPECT_EQ(*form->fileName, c.file) << label;
    }
    EXPECT_EQ(form->fileArgCount, c.count) << label;
    EXPECT_EQ(form->startup.tag.has_value(), c.tag != nullptr) << label;
    if (c.tag) {
      EXPECT_EQ(*form->startup.tag, c.tag) << label;
    }
    EXPECT_EQ(form->startup.searchArgument.has_value(), c.search != nullptr) << label;
    if (c.search) {
      EXPECT_EQ(*form->startup.searchArgument, c.search);
    }
    EXPECT_EQ(form->startup.targetLine, c.line) << label;
  }
}

}  // namespace
