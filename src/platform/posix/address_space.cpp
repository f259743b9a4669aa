#include "platform/address_space.h"

#include <sys/mman.h>

namespace {

constexpr uintptr_t pageBytes = 4096;
constexpr int reserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

void unmap(uintptr_t at, size_t bytes) {
  if (bytes > 0) ::munmap(reinterpret_cast<void*>(at), bytes);
}

// Address space at exactly `at`, or false.
bool reserveAt(uintptr_t at, size_t bytes) {
  void* got = ::mmap(reinterpret_cast<void*>(at), bytes, PROT_NONE,
                     reserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return false;
  if (got == reinterpret_cast<void*>(at)) return true;
  ::munmap(got, bytes);  // an older kernel took the address as a hint
  return false;
}

}  // namespace

// Twice the alignment is asked for, and all but the two parts given back:
// a limit on address space counts only what is kept.
uintptr_t reserveParts(uintptr_t alignment, size_t first, size_t secondOffset, size_t second) {
  void* room = ::mmap(nullptr, 2 * alignment, PROT_NONE, reserveFlags, -1, 0);
  if (room == MAP_FAILED) return 0;
  const auto start = reinterpret_cast<uintptr_t>(room);
  const uintptr_t base = (start + alignment - 1) & ~(alignment - 1);
  const uintptr_t end = base + secondOffset + second;
  unmap(start, base - start);
  unmap(base + first, secondOffset - first);
  unmap(end, start + 2 * alignment - end);
  return base;
}

bool reservePartsAt(uintptr_t base, size_t first, size_t secondOffset, size_t second) {
  if (!reserveAt(base, first)) return false;
  if (reserveAt(base + secondOffset, second)) return true;
  unmap(base, first);
  return false;
}

void unreservePart(uintptr_t at, size_t bytes) {
  unmap(at, bytes);
}

bool commitPages(char* at, size_t bytes) {
  return ::mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
}

void releasePages(char* at, size_t bytes) {
  if (bytes == 0) return;
  ::mmap(at, bytes, PROT_NONE, reserveFlags | MAP_FIXED, -1, 0);
}

void preparePages(char* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto start = reinterpret_cast<uintptr_t>(at);
  const uintptr_t first = (start + pageBytes - 1) / pageBytes * pageBytes;
  const uintptr_t end = (start + bytes) / pageBytes * pageBytes;
  // Only a hint: an older kernel refuses it and the pages fault one by one.
  if (first < end) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)bytes;
#endif
}
