// The text as a doubly linked list of lines closed by an end sentinel, and
// the positions and primitives every other module addresses it through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Editor;

struct Line {
  Line* prev = nullptr;
  Line* next = nullptr;
  char* text = nullptr;  // NUL-terminated, no line end
  int32_t size = 0;      // bytes allocated for text, NUL included
  uint32_t key = 0;      // line-order key, increasing along next
};

struct LinePos {
  Line* line = nullptr;
  int32_t index = 0;
};

constexpr uint32_t sentinelKey = 0xFFFFFFFFu;
constexpr uint32_t keyStep = 10;

// A block of raw memory; a large one starts on a page boundary, which makes
// reads into it faster.
struct BlockFree {
  size_t alignment;
  void operator()(char* block) const;
};
using MemoryBlock = std::unique_ptr<char, BlockFree>;
constexpr size_t largePage = size_t{2} << 20;
constexpr size_t pageBytes = 4096;
// None when the memory cannot be had.
MemoryBlock newMemoryBlock(size_t bytes);
// Gives memory about to be filled its pages in one call, instead of one
// fault a page; only a hint.
void prepareMemory(char* block, size_t bytes);

// Line records come from slabs that double in size up to a large page, so
// that a file of a million lines costs a few dozen allocations of records.
struct LinePool {
  static constexpr size_t firstSlab = 1024;
  static constexpr size_t largestSlab = largePage / sizeof(Line);
  std::vector<MemoryBlock> slabs;
  size_t slabCapacity = 0;
  size_t slabUsed = 0;
  Line* freeList = nullptr;  // linked through next
};

// The file reader reads straight into large chunks and leaves each line's
// text where it lies. A text given back is only dropped; the chunks go when
// the whole buffer does.
struct TextArena {
  std::vector<MemoryBlock> chunks;
  std::map<const char*, size_t> ranges;  // chunk start and length
};

// The named positions of the buffer and its modified flag.
struct TextBuffer {
  LinePos fileStart;
  LinePos fileEnd;
  LinePos cursor;
  LinePos screenTop;
  LinePos screenBottom;
  bool changed = false;
  LinePool linePool;
  TextArena textArena;
};

std::optional<LinePos> nextLine(const LinePos& p);
std::optional<LinePos> prevLine(const LinePos& p);
int incPos(LinePos& p);
int decPos(LinePos& p);
int charAt(const LinePos& p);  // 0 to 255; 0 on the line end
void putCharAt(const LinePos& p, int x);
bool posBefore(const LinePos& a, const LinePos& b);
bool posEqual(const LinePos& a, const LinePos& b);
bool posAtOrBefore(const LinePos& a, const LinePos& b);
void swapPos(LinePos& a, LinePos& b);
int32_t countLines(const LinePos& a, const LinePos& b);
LinePos positionOfLine(Editor& ed, int32_t n);
LinePos advanceToColumn(Editor& ed, const LinePos& p, int32_t col);
void renumberLines(Editor& ed);
int32_t lineLength(const Line* line);

// The editor's allocation routine: none after "alloc() is unable to find memory!".
char* allocMem(Editor& ed, size_t n);
void freeMem(char* block);
Line* newLine(Editor& ed, int32_t n);
// Room for n more line records in one block, for a reader that can tell how
// many lines follow: their last large page is then not left half used. Only
// a hint; nothing is shown when the memory cannot be had.
void reserveLines(Editor& ed, size_t n);
// A chunk of n bytes for the text arena; none after the allocation error.
char* newTextChunk(Editor& ed, size_t n);
// Gives back a chunk that no line's text lies in.
void freeTextChunk(Editor& ed, char* chunk);
// A line whose text of `size` bytes lies in a chunk of the text arena.
Line* newChunkLine(Editor& ed, char* text, int32_t size);
// Gives back a line's text block, wherever it came from.
void freeText(Editor& ed, char* text);
void freeLine(Editor& ed, Line* line);

void initBuffer(Editor& ed);
void freeBuffer(Editor& ed);
bool bufferEmpty(const Editor& ed);
bool oneLine(const Editor& ed);
bool lineEmpty(const Editor& ed);
bool atLineEnd(const LinePos& p);
bool isBlank(int ch);  // space, tab, CR, LF, VT, FF
