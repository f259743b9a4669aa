/*
 * Claims address ranges with no access rights, then opens parts of them for reading and writing
 * and can take those back while the range stays claimed.
 */
#include <sys/mman.h>

#include "platform/memory.h"

namespace memory {

namespace {

constexpr int reserveFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

}  // namespace

uintptr_t reserveAnywhere(size_t bytes) {
  void* room = ::mmap(nullptr, bytes, PROT_NONE, reserveFlags, -1, 0);
  return room == MAP_FAILED ? 0 : reinterpret_cast<uintptr_t>(room);
}

bool reserveAt(uintptr_t at, size_t bytes) {
  // Fails where plain MAP_FIXED would silently replace a mapping already in the range.
  void* got = ::mmap(reinterpret_cast<void*>(at), bytes, PROT_NONE,
                     reserveFlags | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return false;
  if (got == reinterpret_cast<void*>(at)) return true;
  ::munmap(got, bytes);  // an older kernel took the address as a hint
  return false;
}

void unreserve(uintptr_t at, size_t bytes) {
  if (bytes > 0) ::munmap(reinterpret_cast<void*>(at), bytes);
}

bool commit(char* at, size_t bytes) {
  // Only this call decides success; the huge-page advice after it may fail without harm.
  if (::mprotect(at, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  ::madvise(at, bytes, MADV_HUGEPAGE);
  return true;
}

void decommit(char* at, size_t bytes) {
  // A fresh inaccessible mapping drops the old contents but keeps the addresses claimed, which
  // munmap would not; a later commit reads zeros.
  if (bytes > 0) ::mmap(at, bytes, PROT_NONE, reserveFlags | MAP_FIXED, -1, 0);
}

void populate(char* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  // An older kernel refuses it.
  ::madvise(at, bytes, MADV_POPULATE_WRITE);
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace memory
