/*
 * Checks two steps of starting the editor: how the words of the command line are sorted into file,
 * tag, search and line, and whether a window too small for the screen is announced before drawing.
 * The first calls the parser on a table of word lists. The second runs the whole editor with a
 * quit command queued, on a platform that notes what the terminal had received at the first error
 * message. Each of its rows gets a new platform, so no message or pause carries over.
 */
#include "startup/startup.h"

#include <gtest/gtest.h>

#include "screen/terminal.h"
#include "support/test_platform.h"

namespace {

TEST(CommandLineTest, Forms) {
  struct Case {
    std::vector<std::string> words;
    // When false, the parser returns no form and the remaining columns are not looked at.
    bool ok;
    const char* file;  // nullptr: none
    // After a leading + or -t word this is 1, even for "+10 a b". Without one it counts the words:
    // "a +10" gives 2, as + has no meaning after the file.
    int32_t count;
    const char* tag;
    const char* search;
    // -1 means no line was asked for, while a bare + and +0 give 0. Digits are read up to the
    // first other character, so +12abc gives 12, and a number too large stops at INT32_MAX.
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

namespace {

// What the terminal had received when standard error was written to.
class WarnedPlatform : public TestPlatform {
 public:
  // Starts non-empty, so that a run without any error message cannot pass the check for empty
  // output.
  std::string outputBeforeError = "(nothing written)";
  void writeError(const std::string& text) override {
    // Must come before the base call, which fills errors; later messages leave the first capture
    // alone.
    if (errors.empty()) outputBeforeError = output;
    TestPlatform::writeError(text);
  }
};

// A window narrower than the screen or shorter than its rows is named on
// standard error before anything is drawn, with a pause to read it; then the
// editor goes on as ever.
TEST(StartupTest, SmallWindowIsToldBeforeTheScreen) {
  struct Case {
    // Without a value the size is unknown, and no warning is expected.
    std::optional<WindowSize> window;
    const char* exinit;
    const char* warning;  // nullptr: none
  } cases[] = {
      {std::nullopt, nullptr, nullptr},
      {WindowSize{80, 25}, nullptr, nullptr},
      {WindowSize{200, 60}, nullptr, nullptr},
      {WindowSize{79, 25}, nullptr,
       "kavrin: the window has 79 columns and 25 rows; the screen needs 80 columns and 25 rows\n"},
      {WindowSize{80, 24}, nullptr,
       "kavrin: the window has 80 columns and 24 rows; the screen needs 80 columns and 25 rows\n"},
      {WindowSize{60, 15}, nullptr,
       "kavrin: the window has 60 columns and 15 rows; the screen needs 80 columns and 25 rows\n"},
      // The rows asked for by the start-up command count.
      {WindowSize{80, 25}, "set lines=30",
       "kavrin: the window has 80 columns and 25 rows; the screen needs 80 columns and 30 rows\n"},
      {WindowSize{80, 15}, "set lines=15", nullptr},
  };
  for (const Case& c : cases) {
    WarnedPlatform platform;
    platform.window = c.window;
    if (c.exinit) platform.env["EXINIT"] = c.exinit;
    platform.addKeys(":q\n");
    int status = -1;
    try {
      runEditor(platform, fullProfile, {});
    } catch (const ProgramExit& exit) {
      status = exit.status;
    }
    const std::string label =
        c.window ? std::to_string(c.window->columns) + "x" + std::to_string(c.window->rows)
                 : "no window";
    EXPECT_EQ(status, 0) << label;
    EXPECT_EQ(platform.errors, c.warning ? c.warning : "") << label;
    // One pause of 2 goes with a warning, none without.
    EXPECT_EQ(platform.pauses, c.warning ? std::vector<int>{2} : std::vector<int>{}) << label;
    if (c.warning) {
      EXPECT_EQ(platform.outputBeforeError, "") << label;
    }
    // Shows that the editor went on to draw its screen after the warning.
    EXPECT_NE(platform.output.find("Empty Buffer"), std::string::npos) << label;
  }
}

}  // namespace
