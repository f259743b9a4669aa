// Colon command lines: reading, ranges, and the command table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buffer/lines.h"
#include "search/motions.h"

constexpr size_t commandLineSize = 100;
constexpr const char* versionBanner = "KAVRIN - Version 3.10";

struct Colon {
  std::string commandLine;
  bool commandInteractive = false;
  // While a typed line is read: the prompt it is shown after, 0 for none.
  std::optional<int> linePrompt;
  LinePos rangeStart;
  LinePos rangeEnd;
  std::optional<std::string> altFileName;
  int32_t altFileLine = 1;
  std::vector<std::string> fileArgs;
  int32_t fileArgCount = 1;
  int32_t fileArgIndex = 0;
};

// A search line split into its direction and pattern; no pattern repeats
// the last search.
struct SearchLine {
  Direction direction;
  std::optional<std::string> pattern;
};

// With no text the line is read from the keys.
void doColonCommand(Editor& ed, int firstKey, const char* text);
std::optional<LinePos> parseLineSpec(Editor& ed, const char*& p);
void parseRange(Editor& ed, const char*& p);
// The line being read, after its prompt (none for a search line, whose "/"
// or "?" is part of it), each key in its visible form.
void showCommandLine(Editor& ed);
void badCommand(Editor& ed);
bool editFile(Editor& ed, const std::optional<std::string>& name, bool force);
void doShell(Editor& ed);
// None when the text does not start with "/" or "?".
std::optional<SearchLine> parseSearchLine(const char* text);
