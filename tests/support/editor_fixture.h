// An editor on the test platform, started as far as its first screen.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "editor.h"
#include "support/screen_model.h"
#include "support/test_platform.h"

class EditorFixture : public testing::Test {
 protected:
  EditorFixture();

  // Replaces the buffer with these lines, cursor and window at the start.
  void setLines(const std::vector<std::string>& lines);
  std::vector<std::string> lines() const;
  Line* line(int n) const;  // 1 is the first line
  LinePos pos(int lineNumber, int index) const { return LinePos{line(lineNumber), index}; }
  // Runs the loop until every key, typed or queued, has been taken.
  void type(const std::string& notation);
  // Everything sent to the terminal since the last call.
  std::string takeOutput();
  // The terminal after all output so far.
  ScreenModel screen();

  TestPlatform platform;
  std::unique_ptr<Editor> editor;
  Editor& ed;
  size_t taken = 0;
};
