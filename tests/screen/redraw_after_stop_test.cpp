// Going on after a stop: the terminal showed other things meanwhile, so the
// whole screen is drawn again, with the cursor where the keys are awaited.
#include <gtest/gtest.h>

#include "editor.h"
#include "platform/signals.h"
#include "support/keys.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

namespace {

// Notes how much output there was when the stop ended.
class StoppedPlatform : public TestPlatform {
 public:
  size_t outputAtContinue = std::string::npos;
  int readKey() override {
    if (!keys.empty() && keys.front() == -platformSignal::continued)
      outputAtContinue = output.size();
    return TestPlatform::readKey();
  }
};

// Runs the keys, then going on after a stop: the screen drawn since then,
// on a terminal that shows nothing of what came before.
ScreenModel redrawnAfterStop(StoppedPlatform& platform, const char* keys) {
  platform.addKeys(parseKeys(keys));
  platform.addSignal(platformSignal::continued);
  try {
    runEditor(platform, fullProfile, {"t.txt"});
  } catch (const ProgramExit&) {
  }
  ScreenModel after(25);
  EXPECT_NE(platform.outputAtContinue, std::string::npos) << keys;
  if (platform.outputAtContinue == std::string::npos) return after;
  const std::string redrawn = platform.output.substr(platform.outputAtContinue);
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos) << keys << ": no clear";
  after.feed(redrawn);
  return after;
}

TEST(RedrawAfterStopTest, TheWholeScreenIsDrawnAgain) {
  struct Case {
    const char* keys;
    const char* bottomRow;
    int cursorRow;
    int cursorCol;
  } cases[] = {
      {"jl", "", 1, 1},
      {":a<C-b>", ":a^B", 24, 4},
      {"/x", "/x", 24, 2},
      // The keys awaited are RETURN's: the prompt says so again.
      {":set all<CR>", "Press RETURN to continue", 24, 24},
      {":set showmode<CR>i", "Insert Mode", 0, 0},
  };
  TempDir dir;
  dir.write("t.txt", "one\ntwo\n");
  for (const Case& c : cases) {
    StoppedPlatform platform;
    const ScreenModel after = redrawnAfterStop(platform, c.keys);
    EXPECT_EQ(after.row(0), "one") << c.keys;
    EXPECT_EQ(after.row(1), "two") << c.keys;
    EXPECT_EQ(after.row(2), "~") << c.keys;
    EXPECT_EQ(after.row(24), c.bottomRow) << c.keys;
    EXPECT_EQ(after.cursorRow(), c.cursorRow) << c.keys;
    EXPECT_EQ(after.cursorCol(), c.cursorCol) << c.keys;
    EXPECT_EQ(platform.errors, "kavrin: end of input\n");
  }
}

// Keys awaited outside the text screen: the help page and the question on
// the bottom row come back as they were.
TEST(RedrawAfterStopTest, AWaitingPageOrQuestionIsShownAgain) {
  struct Case {
    const char* keys;
    int row;
    const char* text;
  } cases[] = {
      {":help<CR>", 23, "<Press space bar to continue>"},
      {":help<CR><Space>", 24, "<Any other key will quit>"},
      {"dd", 24, "yank buffer exceeded: press <y> to confirm"},
  };
  TempDir dir;
  dir.write("t.txt", std::string(1100, 'a') + "\nb\n");
  for (const Case& c : cases) {
    StoppedPlatform platform;
    const ScreenModel after = redrawnAfterStop(platform, c.keys);
    EXPECT_NE(after.row(c.row).find(c.text), std::string::npos)
        << c.keys << ": " << after.row(c.row);
  }
}

}  // namespace
