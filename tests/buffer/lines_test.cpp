#include "buffer/lines.h"

#include <cstring>
#include <string>
#include <vector>

#include "support/editor_fixture.h"

namespace {

class LinesTest : public EditorFixture {};

TEST_F(LinesTest, IncPosStepsThroughLineEndsAndStopsAtTheBufferEnd) {
  setLines({"ab", "", "c"});
  LinePos p = pos(1, 1);
  EXPECT_EQ(incPos(p), 1);  // onto the line end
  EXPECT_EQ(p.index, 2);
  EXPECT_EQ(incPos(p), 1);  // onto the empty line, which is its own line end
  EXPECT_EQ(p.line, line(2));
  EXPECT_EQ(p.index, 0);
  EXPECT_EQ(incPos(p), 1);
  EXPECT_EQ(p.line, line(3));
  EXPECT_EQ(incPos(p), 1);
  EXPECT_EQ(incPos(p), -1);  // the last line's end
  EXPECT_EQ(p.line, line(3));
  EXPECT_EQ(p.index, 1);
}

TEST_F(LinesTest, DecPosCrossesToThePreviousLineEnd) {
  setLines({"abc", "d"});
  LinePos p = pos(2, 0);
  EXPECT_EQ(decPos(p), 1);
  EXPECT_EQ(p.line, line(1));
  EXPECT_EQ(p.index, 3);
  EXPECT_EQ(decPos(p), 0);
  LinePos start = pos(1, 0);
  EXPECT_EQ(decPos(start), -1);
  EXPECT_EQ(start.index, 0);
}

TEST_F(LinesTest, NextLineNeverGivesTheSentinel) {
  setLines({"a", "b"});
  EXPECT_TRUE(nextLine(pos(1, 0)).has_value());
  EXPECT_FALSE(nextLine(pos(2, 0)).has_value());
  EXPECT_FALSE(prevLine(pos(1, 0)).has_value());
}

TEST_F(LinesTest, CountsAndLineNumbers) {
  setLines({"a", "b", "c"});
  EXPECT_EQ(countLines(ed.buffer.fileStart, ed.buffer.fileEnd), 4);
  EXPECT_EQ(countLines(pos(2, 0), pos(2, 0)), 1);
  EXPECT_EQ(positionOfLine(ed, 1).line, line(1));
  EXPECT_EQ(positionOfLine(ed, 2).line, line(2));
  EXPECT_EQ(positionOfLine(ed, 0).line, line(3));
  EXPECT_EQ(positionOfLine(ed, 99).line, line(3));
  EXPECT_EQ(positionOfLine(ed, -4).line, line(1));
}

TEST_F(LinesTest, PositionsCompareByKeyThenIndex) {
  setLines({"a", "b", "long line three", "d"});
  struct Case {
    LinePos a, b;
    bool before, atOrBefore, equal;
  } cases[] = {
      {pos(3, 9), pos(4, 0), true, true, false},
      {pos(4, 0), pos(3, 9), false, false, false},
      {pos(3, 1), pos(3, 2), true, true, false},
      {pos(3, 2), pos(3, 1), false, false, false},
      {pos(3, 2), pos(3, 2), false, true, true},
      // The same index on other lines, the same line at other indexes.
      {pos(2, 0), pos(3, 0), true, true, false},
      {pos(3, 0), pos(2, 0), false, false, false},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.a.index) + " vs " + std::to_string(c.b.index);
    EXPECT_EQ(posBefore(c.a, c.b), c.before) << label;
    EXPECT_EQ(posAtOrBefore(c.a, c.b), c.atOrBefore) << label;
    EXPECT_EQ(posEqual(c.a, c.b), c.equal) << label;
  }
  LinePos a = pos(1, 0), b = pos(3, 5);
  swapPos(a, b);
  EXPECT_EQ(a.line, line(3));
  EXPECT_EQ(a.index, 5);
  EXPECT_EQ(b.line, line(1));
  EXPECT_EQ(b.index, 0);
}

TEST_F(LinesTest, RenumberGivesStepsOfTenAndTheSentinelKey) {
  setLines({"a", "b", "c"});
  renumberLines(ed);
  EXPECT_EQ(line(1)->key, 0u);
  EXPECT_EQ(line(2)->key, 10u);
  EXPECT_EQ(line(3)->key, 20u);
  EXPECT_EQ(ed.buffer.fileEnd.line->key, sentinelKey);
}

TEST_F(LinesTest, AdvanceToColumn) {
  struct Case {
    std::string text;
    int tabstop;
    bool list;
    int col;
    int index;
  } cases[] = {
      {"", 8, false, 5, 0},                                // empty line
      {"abc", 8, false, 0, 0},                             // column 0
      {"abc", 8, false, 1, 1},  {"abc", 8, false, 40, 2},  // past the end: the last character
      {"\tx", 8, false, 3, 1},  // inside a tab's span: the character after it
      {"\tx", 8, false, 8, 1},  {"\tx", 8, true, 1, 1},  // with list a tab is one column
      {"a\tb", 4, false, 4, 2},
  };
  for (const Case& c : cases) {
    setLines({c.text});
    ed.params[param::tabstop] = c.tabstop;
    ed.params[param::list] = c.list;
    EXPECT_EQ(advanceToColumn(ed, pos(1, 0), c.col).index, c.index)
        << "text \"" << c.text << "\" col " << c.col;
  }
}

TEST_F(LinesTest, EmptinessQueries) {
  EXPECT_TRUE(bufferEmpty(ed));
  setLines({"x"});
  EXPECT_TRUE(oneLine(ed));
  EXPECT_FALSE(bufferEmpty(ed));
  setLines({"", ""});
  EXPECT_FALSE(oneLine(ed));
  EXPECT_FALSE(bufferEmpty(ed));
  EXPECT_TRUE(lineEmpty(ed));
  setLines({"abc"});
  EXPECT_TRUE(atLineEnd(pos(1, 2)));
  EXPECT_TRUE(atLineEnd(pos(1, 3)));
  EXPECT_FALSE(atLineEnd(pos(1, 1)));
}

TEST_F(LinesTest, AllocationFailureShowsItsMessage) {
  platform.allocationsBeforeFailure = 0;
  EXPECT_EQ(newLine(ed, 10), nullptr);
  EXPECT_EQ(allocMem(ed, 10), nullptr);
  EXPECT_EQ(screen().row(24), "alloc() is unable to find memory!");
}

// A text read into a chunk is as large as its bytes; a text of its own
// keeps the size it was given, also when its block changes; records and
// the places of texts given back are used again, not added to.
TEST_F(LinesTest, TextsKeepTheirSizesWhereverTheyLie) {
  char* chunk = newTextChunk(ed, 64);
  ASSERT_NE(chunk, nullptr);
  std::strcpy(chunk, "read text");
  Line* read = newChunkLine(ed, chunk, 10);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(static_cast<char*>(read->text), chunk);
  EXPECT_EQ(read->size, 10);
  read->text[4] = '\0';  // cut in place: never more than the bytes there
  EXPECT_EQ(read->size, 5);

  Line* own = newLine(ed, 40);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->size, 40);
  char* larger = allocMem(ed, 100);
  std::strcpy(larger, "moved");
  freeText(ed, own->text);
  own->text = larger;
  own->size = 100;
  EXPECT_STREQ(own->text, "moved");
  EXPECT_EQ(own->size, 100);
  freeLine(ed, read);
  freeLine(ed, own);

  const LinePool& pool = ed.buffer.linePool;
  const size_t records = pool.records;
  const size_t slots = pool.slots.size();
  std::vector<Line*> made;
  for (int i = 0; i < 3; ++i) made.push_back(newLine(ed, 8 + i));
  for (Line* l : made) freeLine(ed, l);
  made.clear();
  for (int i = 0; i < 3; ++i) {
    made.push_back(newLine(ed, 20));
    EXPECT_EQ(made.back()->size, 20);
    EXPECT_STREQ(made.back()->text, "");
  }
  // Two records and one slot were free before the first three.
  EXPECT_EQ(pool.records, records + 1);
  EXPECT_EQ(pool.slots.size(), slots + 2);
  for (Line* l : made) freeLine(ed, l);
}

// Links are places in the pool: they go both ways over many records and
// keep null apart from every record.
TEST_F(LinesTest, LinksReachEveryRecordOfALongList) {
  std::vector<std::string> texts(200000);
  for (size_t i = 0; i < texts.size(); ++i) texts[i] = std::to_string(i);
  setLines(texts);
  EXPECT_EQ(ed.buffer.fileStart.line->prev, nullptr);
  size_t n = 0;
  const Line* last = nullptr;
  for (const Line* l = ed.buffer.fileStart.line; l->next != nullptr; l = l->next, ++n) {
    ASSERT_EQ(l->prev, last);
    ASSERT_EQ(std::string(l->text), texts[n]);
    last = l;
  }
  EXPECT_EQ(n, texts.size());
  EXPECT_EQ(ed.buffer.fileEnd.line->prev, last);
}

}  // namespace

namespace {

// The column advance one byte at a time: each byte one column, a tab the
// rest of its stop, ending on the last byte at the latest.
int byteAdvance(const std::string& text, int64_t col, int tabstop, bool list) {
  if (text.empty()) return 0;
  int i = 0;
  int64_t v = 0;
  for (int64_t k = col; k > 0;) {
    --k;
    if (text[i] == '\t' && !list) {
      const int64_t w = tabstop - 1 - v % tabstop;
      k -= w;
      v += w;
    }
    if (i + 1 == static_cast<int>(text.size())) break;
    ++i;
    ++v;
  }
  return i;
}

}  // namespace

TEST_F(LinesTest, AdvanceByRunsMatchesTheByteWalk) {
  const std::string texts[] = {
      "\t\tab\tcdefghij\t\tk",
      std::string(70, 'a') + "\t" + std::string(5, 'b') + "\t\t" + std::string(40, 'c'),
      "no tabs at all in this line",
      "\t",
      "x\t",
  };
  for (const std::string& text : texts) {
    setLines({text});
    for (int tabstop : {8, 3}) {
      for (bool list : {false, true}) {
        ed.params[param::tabstop] = tabstop;
        ed.params[param::list] = list;
        for (int64_t col = 0; col <= static_cast<int64_t>(text.size()) * 8 + 2; ++col) {
          ASSERT_EQ(advanceToColumn(ed, pos(1, 0), col).index,
                    byteAdvance(text, col, tabstop, list))
              << "col " << col << " tabstop " << tabstop << " list " << list << " text "
              << ::testing::PrintToString(text);
        }
      }
    }
  }
  // A wanted column past 32 bits, as a long line's end can give.
  setLines({"a\tb"});
  EXPECT_EQ(advanceToColumn(ed, pos(1, 0), int64_t{1} << 40).index, 2);
}
