/*
 * Keeps the buffer's text as a linked list of line records and supplies the position moves,
 * comparisons and memory handling that work on it. Records come from one aligned stretch of
 * reserved address space, so links and text references resolve by masking the record's own
 * address. A text is either an offset into that stretch's upper half or a slot leading to a block
 * of its own. newLine and newChunkLine build records, freeLine recycles them, and initBuffer must
 * run before the list is used and again after freeBuffer. Position order rests on the line keys
 * rising along the list.
 */
#include "buffer/lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "editor.h"
#include "platform/memory.h"

std::optional<LinePos> nextLine(const LinePos& p) {
  Line* next = p.line->next;
  // The first test covers p on the sentinel itself, the second a last text line, whose next is the
  // sentinel.
  if (next == nullptr || next->next == nullptr) return std::nullopt;
  return LinePos{next, 0};
}

std::optional<LinePos> prevLine(const LinePos& p) {
  if (p.line->prev == nullptr) return std::nullopt;
  return LinePos{p.line->prev, 0};
}

// Gives 0 on reaching a character, 1 on reaching a line's NUL or the next line's start, -1 at the
// buffer's end with p unmoved. In "ab" index 0 to 1 gives 0, 1 to 2 gives 1, and the step to the
// next line gives 1 again.
int incPos(LinePos& p) {
  if (p.line->text[p.index] != '\0') {
    ++p.index;
    return p.line->text[p.index] == '\0' ? 1 : 0;
  }
  if (p.line->next == nullptr || p.line->next->next == nullptr) return -1;
  p.line = p.line->next;
  p.index = 0;
  return 1;
}

int decPos(LinePos& p) {
  if (p.index > 0) {
    --p.index;
    return 0;
  }
  if (p.line->prev == nullptr) return -1;
  p.line = p.line->prev;
  // Lands on the NUL of the line before, not its last character, so that decPos exactly undoes
  // incPos.
  p.index = lineLength(p.line);
  return 1;
}

int charAt(const LinePos& p) {
  return static_cast<unsigned char>(p.line->text[p.index]);
}

void putCharAt(const LinePos& p, int x) {
  p.line->text[p.index] = static_cast<char>(x);
}

// Compares keys instead of walking the list, so both lines must be linked in the same buffer and
// have their keys set.
bool posBefore(const LinePos& a, const LinePos& b) {
  if (a.line->key != b.line->key) return a.line->key < b.line->key;
  return a.index < b.index;
}

bool posEqual(const LinePos& a, const LinePos& b) {
  return a.line == b.line && a.index == b.index;
}

bool posAtOrBefore(const LinePos& a, const LinePos& b) {
  return posBefore(a, b) || posEqual(a, b);
}

void swapPos(LinePos& a, LinePos& b) {
  LinePos t = a;
  a = b;
  b = t;
}

// Counts both ends, so a line against itself gives 1. When b lies before a the walk runs to the
// end of the list instead.
int32_t countLines(const LinePos& a, const LinePos& b) {
  int32_t n = 1;
  for (const Line* l = a.line; l != nullptr && l != b.line; l = l->next) ++n;
  return n;
}

// 0 asks for the last line. A number past the end stops at the last line too, and anything below 1
// other than 0 gives the first.
LinePos positionOfLine(Editor& ed, int32_t n) {
  if (n == 0) return LinePos{ed.buffer.fileEnd.line->prev, 0};
  LinePos p = ed.buffer.fileStart;
  for (int32_t i = 1; i < n; ++i) {
    auto next = nextLine(p);
    if (!next) break;
    p = *next;
  }
  return p;
}

// Counts col columns on from p, with p as column 0. With tabstop 8, "a\tb" and col 5 from index 0:
// "a" leaves 4, the tab takes 7 and ends the walk on "b".
LinePos advanceToColumn(Editor& ed, const LinePos& p, int64_t col) {
  LinePos r = p;
  if (charAt(r) == 0) return r;
  const int64_t tabstop = ed.params[param::tabstop];
  const bool list = ed.params[param::list] != 0;
  const char* text = r.line->text;
  // The line is not empty here, so last is at least 0 and the result stays on a character, not on
  // the NUL.
  const int64_t last = lineLength(r.line) - 1;
  int64_t i = r.index;
  int64_t v = 0;
  int64_t k = col;
  // Each byte takes one column of k and a tab the rest of its stop; the
  // walk ends on the line's last byte at the latest.
  while (k > 0 && i < last) {
    if (text[i] == '\t' && !list) {
      k -= tabstop - v % tabstop;
      v += tabstop - v % tabstop;
      ++i;
      continue;
    }
    // Bytes up to the next tab go in one step.
    int64_t run = std::min(k, last - i);
    if (!list) {
      // Without list the byte at i is no tab, so a tab found here lies at least one byte on; run
      // stays above 0 and the loop advances.
      const void* tab = std::memchr(text + i, '\t', static_cast<size_t>(run));
      if (tab != nullptr) run = static_cast<const char*>(tab) - (text + i);
    }
    i += run;
    k -= run;
    v += run;
  }
  r.index = static_cast<int32_t>(i);
  return r;
}

void renumberLines(Editor& ed) {
  uint32_t key = 0;
  Line* l = ed.buffer.fileStart.line;
  for (; l->next != nullptr; l = l->next) {
    l->key = key;
    key += keyStep;
  }
  l->key = sentinelKey;
}

int32_t lineLength(const Line* line) {
  return static_cast<int32_t>(std::strlen(line->text));
}

char* allocMem(Editor& ed, size_t n) {
  char* block = ed.platform.allocationFails() ? nullptr : new (std::nothrow) char[n];
  if (block == nullptr) showError(ed, "alloc() is unable to find memory!");
  return block;
}

// Pairs with the new[] in allocMem. A text inside a chunk must not come here; freeText tells the
// two apart.
void freeMem(char* block) {
  delete[] block;
}

// Rounds the start up and the end down, so only whole pages inside the block are touched. A block
// at 4000 of 9000 bytes gives 4096 to 12288, two pages; a block holding no whole page is skipped.
void prepareMemory(char* block, size_t bytes) {
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + pageBytes - 1) / pageBytes * pageBytes;
  const uintptr_t end = (start + bytes) / pageBytes * pageBytes;
  if (first < end) memory::populate(reinterpret_cast<char*>(first), end - first);
}

namespace {

// Records are committed and given their pages this much at a time.
constexpr size_t recordStep = size_t{64} << 10;
// The header has the first page to itself, so records start at place 256. Offset 0 is then no
// record, which lets a link of 0 mean none.
constexpr size_t firstRecord = pageBytes / sizeof(Line);
// As far as a link reaches.
constexpr size_t recordPartBytes = size_t{1} << 35;
constexpr size_t chunkPartBytes = poolBytes - poolChunksStart;
// The highest slot whose reference, 0xFFFFFFFE, still differs from none.
constexpr uint32_t lastSlot = TextRef::none - TextRef::slotBit - 1;

// Holds only for an address inside a pool: a Line on the stack or in another allocation would lead
// to a header that is not there.
PoolHeader& headerOf(const void* member) {
  return *reinterpret_cast<PoolHeader*>(reinterpret_cast<uintptr_t>(member) & ~(poolBytes - 1));
}

using memory::commit;
using memory::reserveAt;

// Where a process may not have that much address space: smaller parts, on
// a boundary found below the stack.
uintptr_t reserveSmallerPool(size_t& recordBytes, size_t& chunkBytes) {
  const uintptr_t top = reinterpret_cast<uintptr_t>(&recordBytes) & ~(poolBytes - 1);
  // Tries 16 GiB for the chunks first, then a quarter of that each round down to 16 MiB, with half
  // as much for the records.
  for (size_t chunks = chunkPartBytes / 4; chunks >= (size_t{16} << 20); chunks /= 4) {
    for (uintptr_t k = 1; k <= 64 && k * poolBytes < top; ++k) {
      const uintptr_t base = top - k * poolBytes;
      if (!reserveAt(base, chunks / 2)) continue;
      if (reserveAt(base + poolChunksStart, chunks)) {
        recordBytes = chunks / 2;
        chunkBytes = chunks;
        return base;
      }
      // Both parts must sit at the same boundary, so the records' part goes back before the next
      // one is tried.
      memory::unreserve(base, chunks / 2);
    }
  }
  return 0;
}

// Address space only, aligned to the pool's size: nothing in it counts as
// memory until it is committed and touched. Twice the pool's size holds an
// aligned pool somewhere; it is given back whole and only the records' part
// and the chunks' part are taken at the boundary found.
uintptr_t reservePool(size_t& recordBytes, size_t& chunkBytes) {
  const uintptr_t room = memory::reserveAnywhere(2 * poolBytes);
  if (room == 0) return reserveSmallerPool(recordBytes, chunkBytes);
  const uintptr_t base = (room + poolBytes - 1) & ~(poolBytes - 1);
  memory::unreserve(room, 2 * poolBytes);
  // The range was given back just above and can be taken by another mapping meanwhile, so either
  // reservation may fail.
  if (!reserveAt(base, recordPartBytes)) return reserveSmallerPool(recordBytes, chunkBytes);
  if (!reserveAt(base + poolChunksStart, chunkPartBytes)) {
    memory::unreserve(base, recordPartBytes);
    return reserveSmallerPool(recordBytes, chunkBytes);
  }
  recordBytes = recordPartBytes;
  chunkBytes = chunkPartBytes;
  return base;
}

void unmapPool(const LinePool& pool) {
  memory::unreserve(reinterpret_cast<uintptr_t>(pool.base), pool.recordBytes);
  memory::unreserve(reinterpret_cast<uintptr_t>(pool.base) + poolChunksStart, pool.chunkLimit);
}

// Commits the header page alone. With records equal to recordsCommitted, the first takeRecord
// commits the first step. After a failure base is null again, so a later call can retry.
bool openPool(LinePool& pool) {
  if (pool.base != nullptr) return true;
  const uintptr_t base = reservePool(pool.recordBytes, pool.chunkLimit);
  if (base == 0) return false;
  pool.base = reinterpret_cast<char*>(base);
  if (!commit(pool.base, pageBytes)) {
    unmapPool(pool);
    pool.base = nullptr;
    return false;
  }
  auto& header = *reinterpret_cast<PoolHeader*>(pool.base);
  header.slots = pool.slots.data();
  header.pool = &pool;
  pool.records = firstRecord;
  pool.recordsCommitted = firstRecord;
  return true;
}

void showNoMemory(Editor& ed) {
  showError(ed, "alloc() is unable to find memory!");
}

Line* takeRecord(Editor& ed) {
  LinePool& pool = ed.buffer.linePool;
  if (pool.freeList != nullptr) {
    Line* line = pool.freeList;
    // The link must be read before the record is built anew, which resets it.
    pool.freeList = line->next;
    return new (line) Line{};
  }
  if (!openPool(pool)) return nullptr;
  // A step is 64 KiB, or 4096 records: the first one takes recordsCommitted from 256 to 4352.
  if (pool.records == pool.recordsCommitted) {
    char* at = pool.base + pool.recordsCommitted * sizeof(Line);
    const size_t end = (pool.recordsCommitted * sizeof(Line)) + recordStep;
    if (end > pool.recordBytes || !commit(at, recordStep)) return nullptr;
    prepareMemory(at, recordStep);
    pool.recordsCommitted += recordStep / sizeof(Line);
  }
  return new (pool.base + pool.records++ * sizeof(Line)) Line{};
}

bool inArena(const TextArena& arena, const char* text) {
  // upper_bound finds the first chunk that starts after text, so only the one before it can hold
  // text.
  auto after = arena.ranges.upper_bound(text);
  if (after == arena.ranges.begin()) return false;
  auto chunk = std::prev(after);
  return text < chunk->first + chunk->second;
}

// The record's text reference must be none by now: takeRecord builds over it, and a slot still
// held would be lost.
void giveBackRecord(Editor& ed, Line* line) {
  LinePool& pool = ed.buffer.linePool;
  line->next = pool.freeList;
  pool.freeList = line;
}

Line* newRecord(Editor& ed) {
  Line* line = ed.platform.allocationFails() ? nullptr : takeRecord(ed);
  if (line == nullptr) showNoMemory(ed);
  return line;
}

// Null both for no text and for a text in a chunk; 0x80000003 is slot 3.
TextSlot* slotOf(const void* member, uint32_t ref) {
  if (ref == TextRef::none || ref < TextRef::slotBit) return nullptr;
  return &headerOf(member).slots[ref - TextRef::slotBit];
}

// A slot is small and always had: running out of memory here has no way
// back to report it.
uint32_t takeSlot(LinePool& pool) {
  if (pool.freeSlot != 0) {
    const uint32_t slot = pool.freeSlot - 1;
    pool.freeSlot = pool.slots[slot].nextFree;
    return slot;
  }
  if (pool.slots.size() > lastSlot) std::abort();
  pool.slots.emplace_back();
  // Growing the vector can move its storage, and TextRef::get reads the slots through the header,
  // so the header's pointer must follow.
  reinterpret_cast<PoolHeader*>(pool.base)->slots = pool.slots.data();
  return static_cast<uint32_t>(pool.slots.size() - 1);
}

void giveBackSlot(LinePool& pool, uint32_t slot) {
  pool.slots[slot] = TextSlot{nullptr, 0, pool.freeSlot};
  // Stored one higher so that 0 can end the list: giving back slot 7 while freeSlot is 3 leaves
  // nextFree 3 in it and freeSlot 8.
  pool.freeSlot = slot + 1;
}

}  // namespace

// Reuses the line's slot when it has one and takes a new one otherwise, also when the old text lay
// in a chunk. The old block is not freed, so the caller must do that, and a reused slot keeps its
// old size until `size` is set.
TextRef& TextRef::operator=(char* text) {
  LinePool& pool = *headerOf(this).pool;
  TextSlot* slot = slotOf(this, ref_);
  if (text == nullptr) {
    if (slot != nullptr) giveBackSlot(pool, ref_ - slotBit);
    ref_ = none;
    return *this;
  }
  if (slot == nullptr) {
    ref_ = slotBit + takeSlot(pool);
    slot = slotOf(this, ref_);
  }
  slot->text = text;
  return *this;
}

void TextRef::setChunkText(char* text, int32_t size) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(text) -
                           (reinterpret_cast<uintptr_t>(&headerOf(this)) + poolChunksStart);
  // An offset below 2 GiB fits beside the slot numbers and needs no stored size. Texts further up
  // take a slot.
  if (ref_ == none && offset < slotBit) {
    ref_ = static_cast<uint32_t>(offset);
    return;
  }
  *this = text;
  slotOf(this, ref_)->size = size;
}

// Has an effect only when the text has a slot, so `text` must be assigned before `size`.
TextSize& TextSize::operator=(int32_t n) {
  if (TextSlot* slot = slotOf(this, ref_)) slot->size = n;
  return *this;
}

TextSize::operator int32_t() const {
  if (ref_ == TextRef::none) return 0;
  if (const TextSlot* slot = slotOf(this, ref_)) return slot->size;
  // The union puts both types in one place, so this reads the line's own text reference. "abc" in
  // a chunk gives 4, which leaves no spare room: growLine moves such a text to its own block
  // before anything is added.
  const char* text = reinterpret_cast<const TextRef*>(this)->get();
  return static_cast<int32_t>(std::strlen(text) + 1);
}

LinePool::~LinePool() {
  if (base != nullptr) unmapPool(*this);
}

// The caller links the line and sets its key. n must be at least 1 for the NUL.
Line* newLine(Editor& ed, int32_t n) {
  Line* line = newRecord(ed);
  if (line == nullptr) return nullptr;
  char* text = allocMem(ed, static_cast<size_t>(n));
  if (text == nullptr) {
    giveBackRecord(ed, line);
    return nullptr;
  }
  line->text = text;
  line->text[0] = '\0';
  line->size = n;
  return line;
}

char* newTextChunk(Editor& ed, size_t n) {
  LinePool& pool = ed.buffer.linePool;
  const size_t bytes = (n + pageBytes - 1) / pageBytes * pageBytes;
  char* chunk = nullptr;
  // openPool comes before the comparison because it sets chunkLimit.
  if (!ed.platform.allocationFails() && openPool(pool) &&
      bytes <= pool.chunkLimit - pool.chunkBytes) {
    chunk = pool.base + poolChunksStart + pool.chunkBytes;
    if (!commit(chunk, bytes)) chunk = nullptr;
  }
  if (chunk == nullptr) {
    showNoMemory(ed);
    return nullptr;
  }
  // Only moves forward: 5000 bytes use up 8192, and freeTextChunk does not lower it. The range
  // below remembers the 5000.
  pool.chunkBytes += bytes;
  ed.buffer.textArena.ranges.emplace(chunk, n);
  return chunk;
}

void freeTextChunk(Editor& ed, char* chunk) {
  TextArena& arena = ed.buffer.textArena;
  auto it = arena.ranges.find(chunk);
  if (it == arena.ranges.end()) return;
  memory::decommit(chunk, (it->second + pageBytes - 1) / pageBytes * pageBytes);
  arena.ranges.erase(it);
}

Line* newChunkLine(Editor& ed, char* text, int32_t size) {
  Line* line = newRecord(ed);
  if (line == nullptr) return nullptr;
  line->text.setChunkText(text, size);
  return line;
}

void freeText(Editor& ed, char* text) {
  if (!inArena(ed.buffer.textArena, text)) freeMem(text);
}

void freeLine(Editor& ed, Line* line) {
  freeText(ed, line->text);
  // Gives back the slot, which has to happen after freeText has read the pointer and before the
  // record is reused.
  line->text = nullptr;
  giveBackRecord(ed, line);
}

void initBuffer(Editor& ed) {
  Line* first = newLine(ed, 1);
  Line* sentinel = first ? newLine(ed, 1) : nullptr;
  if (sentinel == nullptr) {
    if (first) freeLine(ed, first);
    ed.platform.writeError("Unable to allocate file memory!\n");
    ed.platform.exitProgram(1);
  }
  first->next = sentinel;
  sentinel->prev = first;
  first->key = 0;
  sentinel->key = sentinelKey;
  ed.buffer.fileStart = LinePos{first, 0};
  ed.buffer.fileEnd = LinePos{sentinel, 0};
  ed.buffer.cursor = ed.buffer.fileStart;
  ed.buffer.screenTop = ed.buffer.fileStart;
  ed.buffer.screenBottom = ed.buffer.fileEnd;
  clearMarks(ed);
}

void freeBuffer(Editor& ed) {
  Line* l = ed.buffer.fileStart.line;
  while (l != nullptr) {
    // Read first, since freeLine reuses the link for the free list.
    Line* next = l->next;
    freeLine(ed, l);
    l = next;
  }
  LinePool& pool = ed.buffer.linePool;
  if (pool.base != nullptr) memory::decommit(pool.base + poolChunksStart, pool.chunkBytes);
  pool.chunkBytes = 0;
  // Cleared only after the loop, because freeText needs the ranges to keep chunk texts away from
  // delete[].
  ed.buffer.textArena = TextArena{};
  ed.buffer.fileStart.line = nullptr;
  ed.buffer.fileEnd.line = nullptr;
  ed.buffer.cursor.line = nullptr;
}

bool bufferEmpty(const Editor& ed) {
  return oneLine(ed) && ed.buffer.fileStart.line->text[0] == '\0';
}

bool oneLine(const Editor& ed) {
  return ed.buffer.fileStart.line->next == ed.buffer.fileEnd.line;
}

bool lineEmpty(const Editor& ed) {
  return ed.buffer.cursor.line->text[0] == '\0';
}

bool atLineEnd(const LinePos& p) {
  const char* t = p.line->text + p.index;
  // t[1] is read only when t[0] is not the NUL, so the test stays inside the text. In "ab" it
  // holds at 1 and 2.
  return t[0] == '\0' || t[1] == '\0';
}

bool isBlank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}
