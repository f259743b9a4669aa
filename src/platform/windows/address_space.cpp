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

// The first free room that holds `bytes` from a multiple of `alignment`;
// 0 when there is none.
uintptr_t alignedRoom(uintptr_t alignment, size_t bytes) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  auto at = reinterpret_cast<uintptr_t>(system.lpMinimumApplicationAddress);
  const auto end = reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (at < end &&
         VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == sizeof region) {
    const auto start = reinterpret_cast<uintptr_t>(region.BaseAddress);
    const uintptr_t stop = start + region.RegionSize;
    const uintptr_t base = (start + alignment - 1) & ~(alignment - 1);
    if (region.State == MEM_FREE && base >= start && base < stop && stop - base >= bytes) {
      return base;
    }
    at = stop;
  }
  return 0;
}

}  // namespace

// A reservation is given back only whole, so the room is looked for first
// and the two parts reserved in it; a thread of the process may take it
// in between, and then the next room is looked for.
uintptr_t reserveParts(uintptr_t alignment, size_t first, size_t secondOffset, size_t second) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const uintptr_t base = alignedRoom(alignment, secondOffset + second);
    if (base == 0) return 0;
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
