#include "buffer/lines.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "editor.h"

std::optional<LinePos> nextLine(const LinePos& p) {
  Line* next = p.line->next;
  if (next == nullptr || next->next == nullptr) return std::nullopt;
  return LinePos{next, 0};
}

std::optional<LinePos> prevLine(const LinePos& p) {
  if (p.line->prev == nullptr) return std::nullopt;
  return LinePos{p.line->prev, 0};
}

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
  p.index = lineLength(p.line);
  return 1;
}

int charAt(const LinePos& p) {
  return static_cast<unsigned char>(p.line->text[p.index]);
}

void putCharAt(const LinePos& p, int x) {
  p.line->text[p.index] = static_cast<char>(x);
}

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

int32_t countLines(const LinePos& a, const LinePos& b) {
  int32_t n = 1;
  for (const Line* l = a.line; l != nullptr && l != b.line; l = l->next) ++n;
  return n;
}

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

LinePos advanceToColumn(Editor& ed, const LinePos& p, int32_t col) {
  LinePos r = p;
  if (charAt(r) == 0) return r;
  const int32_t tabstop = ed.params[param::tabstop];
  const bool list = ed.params[param::list] != 0;
  int32_t v = 0;
  int32_t k = col;
  while (k > 0) {
    --k;
    if (charAt(r) == '\t' && !list) {
      int32_t w = tabstop - 1 - (v % tabstop);
      k -= w;
      v += w;
    }
    if (incPos(r) != 0) {
      decPos(r);
      break;
    }
    ++v;
  }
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

void freeMem(char* block) {
  delete[] block;
}

void BlockFree::operator()(char* block) const {
  ::operator delete (block, std::align_val_t{alignment});
}

MemoryBlock newMemoryBlock(size_t bytes) {
  // Large pages are not asked for: where freed memory goes back to a host,
  // their first touch costs more than the page faults they save.
  const size_t alignment = bytes >= pageBytes ? pageBytes : alignof(std::max_align_t);
  void* block = ::operator new (bytes, std::align_val_t{alignment}, std::nothrow);
  return MemoryBlock(static_cast<char*>(block), BlockFree{alignment});
}

void prepareMemory(char* block, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (start + pageBytes - 1) / pageBytes * pageBytes;
  const uintptr_t end = (start + bytes) / pageBytes * pageBytes;
  // Only a hint: an older kernel refuses it and the pages fault one by one.
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)bytes;
#endif
}

namespace {

void showNoMemory(Editor& ed) {
  showError(ed, "alloc() is unable to find memory!");
}

void addSlab(LinePool& pool, MemoryBlock slab, size_t capacity) {
  pool.slabs.push_back(std::move(slab));
  pool.slabCapacity = capacity;
  pool.slabUsed = 0;
}

Line* takeRecord(Editor& ed) {
  LinePool& pool = ed.buffer.linePool;
  if (pool.freeList != nullptr) {
    Line* line = pool.freeList;
    pool.freeList = line->next;
    return new (line) Line{};
  }
  if (pool.slabUsed == pool.slabCapacity) {
    size_t capacity = pool.slabCapacity == 0 ? LinePool::firstSlab : pool.slabCapacity * 2;
    capacity = std::min(capacity, LinePool::largestSlab);
    MemoryBlock slab = newMemoryBlock(capacity * sizeof(Line));
    if (!slab) return nullptr;
    addSlab(pool, std::move(slab), capacity);
  }
  char* slot = pool.slabs.back().get() + pool.slabUsed++ * sizeof(Line);
  return new (slot) Line{};
}

bool inArena(const TextArena& arena, const char* text) {
  auto after = arena.ranges.upper_bound(text);
  if (after == arena.ranges.begin()) return false;
  auto chunk = std::prev(after);
  return text < chunk->first + chunk->second;
}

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

}  // namespace

Line* newLine(Editor& ed, int32_t n) {
  Line* line = newRecord(ed);
  if (line == nullptr) return nullptr;
  line->text = allocMem(ed, static_cast<size_t>(n));
  if (line->text == nullptr) {
    giveBackRecord(ed, line);
    return nullptr;
  }
  line->text[0] = '\0';
  line->size = n;
  return line;
}

void reserveLines(Editor& ed, size_t n) {
  LinePool& pool = ed.buffer.linePool;
  if (pool.freeList != nullptr || pool.slabCapacity - pool.slabUsed >= n) return;
  MemoryBlock slab = newMemoryBlock(n * sizeof(Line));
  if (slab) addSlab(pool, std::move(slab), n);
}

char* newTextChunk(Editor& ed, size_t n) {
  TextArena& arena = ed.buffer.textArena;
  MemoryBlock chunk =
      ed.platform.allocationFails() ? MemoryBlock(nullptr, BlockFree{0}) : newMemoryBlock(n);
  if (!chunk) {
    showNoMemory(ed);
    return nullptr;
  }
  arena.ranges.emplace(chunk.get(), n);
  arena.chunks.push_back(std::move(chunk));
  return arena.chunks.back().get();
}

void freeTextChunk(Editor& ed, char* chunk) {
  TextArena& arena = ed.buffer.textArena;
  arena.ranges.erase(chunk);
  auto it = std::find_if(arena.chunks.begin(), arena.chunks.end(),
                         [chunk](const MemoryBlock& b) { return b.get() == chunk; });
  if (it != arena.chunks.end()) arena.chunks.erase(it);
}

Line* newChunkLine(Editor& ed, char* text, int32_t size) {
  Line* line = newRecord(ed);
  if (line == nullptr) return nullptr;
  line->text = text;
  line->size = size;
  return line;
}

void freeText(Editor& ed, char* text) {
  if (!inArena(ed.buffer.textArena, text)) freeMem(text);
}

void freeLine(Editor& ed, Line* line) {
  freeText(ed, line->text);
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
    Line* next = l->next;
    freeLine(ed, l);
    l = next;
  }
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
  return t[0] == '\0' || t[1] == '\0';
}

bool isBlank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}
