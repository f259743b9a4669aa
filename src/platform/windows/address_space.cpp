#include "platform/address_space.h"

#include <windows.h>

namespace {

// Another thread may take the room between the look and the reservation.
constexpr int attempts = 8;

bool reserveAt(uintptr_t at, size_t bytes) {
  void* wanted = reinterpret_cast<void*>(at);
  void* got = VirtualAlloc(wanted, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (got == wanted) return true;
  if (got != nullptr) VirtualFree(got, 0, MEM_RELEASE);
  return false;
}

}  // namespace

// A reservation is given back only whole: the room is found with one of
// twice the alignment, given back, and the two parts reserved in it.
uintptr_t reserveParts(uintptr_t alignment, size_t first, size_t secondOffset, size_t second) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    void* room = VirtualAlloc(nullptr, 2 * alignment, MEM_RESERVE, PAGE_NOACCESS);
    if (room == nullptr) return 0;
    const auto start = reinterpret_cast<uintptr_t>(room);
    const uintptr_t base = (start + alignment - 1) & ~(alignment - 1);
    VirtualFree(room, 0, MEM_RELEASE);
    if (reservePartsAt(base, first, secondOffset, second)) return base;
  }
  return 0;
}

bool reservePartsAt(uintptr_t base, size_t first, size_t secondOffset, size_t second) {
  if (!reserveAt(base, first)) return false;
  if (reserveAt(base + secondOffset, second)) return true;
  VirtualFree(reinterpret_cast<void*>(base), 0, MEM_RELEASE);
  return false;
}

void unreservePart(uintptr_t at, size_t bytes) {
  if (bytes > 0) VirtualFree(reinterpret_cast<void*>(at), 0, MEM_RELEASE);
}

bool commitPages(char* at, size_t bytes) {
  return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void releasePages(char* at, size_t bytes) {
  if (bytes > 0) VirtualFree(at, bytes, MEM_DECOMMIT);
}

// Windows gives committed pages their memory on first touch; there is no
// call to have them all at once.
void preparePages(char*, size_t) {}
