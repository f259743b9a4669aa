// The text as a doubly linked list of lines closed by an end sentinel, and
// the positions and primitives every other module addresses it through.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct Editor;

struct Line;

// Every line record of a buffer lies in one pool of reserved address space
// that starts on a poolBytes boundary, so that a record finds the pool from
// its own address: links and texts then take 32 bits each, and a record 16
// bytes. The pool's lower half holds a header and the records, its upper
// half the chunks of read text; texts kept elsewhere are found through
// slots that the header points to.
constexpr uintptr_t poolBytes = uintptr_t{1} << 37;
constexpr size_t pageBytes = 4096;

// A link to another record of the same pool.
class LineLink {
 public:
  LineLink() = default;
  LineLink(const LineLink&) = delete;
  LineLink& operator=(const LineLink& other) { return *this = other.get(); }
  LineLink& operator=(Line* line);
  operator Line*() const { return get(); }
  Line* operator->() const { return get(); }
  Line* get() const;

 private:
  // In steps of 8 bytes, which an address takes in one instruction.
  static constexpr uintptr_t linkUnit = 8;
  uint32_t slot_ = 0;  // none
};

// A line's text: an offset into the pool's first chunks of read text, or a
// slot that holds a pointer and the size of the block it points to.
class TextRef {
 public:
  static constexpr uint32_t none = 0xFFFFFFFFu;
  static constexpr uint32_t slotBit = 0x80000000u;
  TextRef() = default;
  TextRef(const TextRef&) = delete;
  TextRef& operator=(const TextRef& other) { return *this = other.get(); }
  // A block of its own (from allocMem); its size is set through `size`.
  TextRef& operator=(char* text);
  // A text of `size` bytes in a chunk of the pool's text arena.
  void setChunkText(char* text, int32_t size);
  operator char*() const { return get(); }
  char* get() const;

 protected:
  uint32_t ref_ = none;
};

// The bytes allocated for a line's text, NUL included: a block of its own
// keeps its size, a text in a chunk has its length and the NUL.
class TextSize {
 public:
  TextSize() = default;
  TextSize(const TextSize&) = delete;
  TextSize& operator=(const TextSize& other) { return *this = static_cast<int32_t>(other); }
  TextSize& operator=(int32_t n);
  operator int32_t() const;

 private:
  uint32_t ref_;  // the TextRef's, which shares its place
};

struct Line {
  LineLink prev;
  LineLink next;
  union {
    TextRef text{};  // NUL-terminated, no line end
    TextSize size;
  };
  uint32_t key = 0;  // line-order key, increasing along next
};

static_assert(sizeof(Line) == 16);

inline Line* LineLink::get() const {
  const uintptr_t base = reinterpret_cast<uintptr_t>(this) & ~(poolBytes - 1);
  return slot_ == 0 ? nullptr : reinterpret_cast<Line*>(base + uintptr_t{slot_} * linkUnit);
}

inline LineLink& LineLink::operator=(Line* line) {
  const uintptr_t base = reinterpret_cast<uintptr_t>(this) & ~(poolBytes - 1);
  slot_ = line == nullptr
              ? 0
              : static_cast<uint32_t>((reinterpret_cast<uintptr_t>(line) - base) / linkUnit);
  return *this;
}

// A text kept outside the chunks, and its block's size.
struct TextSlot {
  char* text = nullptr;
  int32_t size = 0;
  uint32_t nextFree = 0;
};

struct LinePool;
// The first bytes of a pool; the chunks of read text lie in its upper half.
struct PoolHeader {
  TextSlot* slots;
  LinePool* pool;
};
constexpr uintptr_t poolChunksStart = poolBytes / 2;

inline char* TextRef::get() const {
  const uintptr_t base = reinterpret_cast<uintptr_t>(this) & ~(poolBytes - 1);
  // Most lines of a big buffer are read text.
  if (ref_ < slotBit) [[likely]] {
    return reinterpret_cast<char*>(base + poolChunksStart + ref_);
  }
  if (ref_ == none) return nullptr;
  return reinterpret_cast<const PoolHeader*>(base)->slots[ref_ - slotBit].text;
}

struct LinePos {
  Line* line = nullptr;
  int32_t index = 0;
};

constexpr uint32_t sentinelKey = 0xFFFFFFFFu;
constexpr uint32_t keyStep = 10;
// The longest line a 32-bit position can address: its closing NUL then lies
// at the last index below INT32_MAX.
constexpr int32_t maxLineLength = INT32_MAX - 1;

// The records of a buffer and the texts it read: the reservation, how much
// of each part is in use and committed, the records and slots given back.
struct LinePool {
  char* base = nullptr;    // none until the first record is asked for
  size_t recordBytes = 0;  // reserved for the header and the records
  size_t chunkLimit = 0;   // reserved for chunks
  size_t records = 0;      // record places handed out, the header's among them
  size_t recordsCommitted = 0;
  Line* freeList = nullptr;  // linked through next
  std::vector<TextSlot> slots;
  uint32_t freeSlot = 0;  // one past the slot given back last; 0 for none
  size_t chunkBytes = 0;  // of the chunk half, in use
  LinePool() = default;
  LinePool(const LinePool&) = delete;
  LinePool& operator=(const LinePool&) = delete;
  ~LinePool();
};

// The file reader reads straight into chunks and leaves each line's text
// where it lies. A text given back is only dropped; the chunks go when the
// whole buffer does.
struct TextArena {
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
  // Grows with every change, so that a copy of the text knows it is behind.
  uint64_t edits = 0;
  // No line grows or is read past this; tests lower it to reach the limit.
  int32_t longestLine = maxLineLength;
  LinePool linePool;
  TextArena textArena;
};

// The text no longer matches the file.
inline void noteChange(TextBuffer& b) {
  b.changed = true;
  ++b.edits;
}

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
LinePos advanceToColumn(Editor& ed, const LinePos& p, int64_t col);
void renumberLines(Editor& ed);
int32_t lineLength(const Line* line);

// The editor's allocation routine: none after "alloc() is unable to find memory!".
char* allocMem(Editor& ed, size_t n);
void freeMem(char* block);
Line* newLine(Editor& ed, int32_t n);
// Gives memory about to be filled its pages in one call, instead of one
// fault a page; only a hint.
void prepareMemory(char* block, size_t bytes);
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
