// The primitives through which every change of the text goes.
#pragma once

#include <cstdint>
#include <string_view>

#include "search/motions.h"

struct Editor;

// Room for n more bytes in the cursor's line; false, with the error shown,
// when the line would pass the longest a position can address.
bool growLine(Editor& ed, int64_t n);
bool insertChar(Editor& ed, int ch);
bool insertString(Editor& ed, std::string_view s);
bool deleteChar(Editor& ed, bool fixCursor);
// As n calls of deleteChar with fixCursor set; gives how many it deleted.
int32_t deleteChars(Editor& ed, int32_t n);
void deleteLines(Editor& ed, int32_t n);
void openLine(Editor& ed, Direction direction);
