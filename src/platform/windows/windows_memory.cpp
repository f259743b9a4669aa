// The line pool's address space on Windows: reservations of VirtualAlloc,
// each given back whole, as the pool does.
#include <windows.h>

#include "platform/memory.h"

namespace memory {

uintptr_t reserveAnywhere(size_t bytes) {
  return reinterpret_cast<uintptr_t>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
}

bool reserveAt(uintptr_t at, size_t bytes) {
  void* wanted = reinterpret_cast<void*>(at);
  void* got = VirtualAlloc(wanted, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (got == wanted) return true;
  if (got != nullptr) VirtualFree(got, 0, MEM_RELEASE);
  return false;
}

void unreserve(uintptr_t at, size_t bytes) {
  if (bytes > 0) VirtualFree(reinterpret_cast<void*>(at), 0, MEM_RELEASE);
}

bool commit(char* at, size_t bytes) {
  return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void decommit(char* at, size_t bytes) {
  if (bytes > 0) VirtualFree(at, bytes, MEM_DECOMMIT);
}

// Windows gives committed pages their memory at the first touch; there is
// no call to have them all at once.
void populate(char*, size_t) {}

}  // namespace memory
