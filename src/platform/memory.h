// Hints to the system about memory, where it takes them.
#pragma once

#include <cstddef>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

// Asks for large pages for a block of `bytes`, a multiple of the large page;
// only a hint: where the system has none nothing changes.
inline void adviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
}
