// Address space and its pages beneath the C++ heap, for the line pool: a
// reservation costs no memory until its pages are committed and touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace memory {

// Address space anywhere; 0 when the system refuses it.
uintptr_t reserveAnywhere(size_t bytes);
// Address space at exactly `at`, never over anything already there.
bool reserveAt(uintptr_t at, size_t bytes);
// Gives back a whole reservation made by one of the two above.
void unreserve(uintptr_t at, size_t bytes);
// Makes reserved pages usable.
bool commit(char* at, size_t bytes);
// Gives committed pages back; the addresses stay reserved.
void decommit(char* at, size_t bytes);
// Gives the pages of committed memory at once, where the system can: only a
// hint, the pages otherwise come one fault at a time.
void populate(char* at, size_t bytes);

}  // namespace memory
