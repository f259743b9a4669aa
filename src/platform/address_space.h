// Address space that holds no memory until its pages are committed: where
// the editor's lines live. Each system's layer gives it its own way.
#pragma once

#include <cstddef>
#include <cstdint>

// Two parts of one span that starts at a multiple of `alignment`: `first`
// bytes from its start and `second` bytes from `secondOffset` on, with
// nothing reserved between them; 0 when the system has no such room.
uintptr_t reserveParts(uintptr_t alignment, size_t first, size_t secondOffset, size_t second);
// The same two parts at exactly `base`; false, and nothing reserved, when
// they do not fit there.
bool reservePartsAt(uintptr_t base, size_t first, size_t secondOffset, size_t second);
// Gives back one part, whole.
void unreservePart(uintptr_t at, size_t bytes);
// Memory for the pages; false when the system has none.
bool commitPages(char* at, size_t bytes);
// The pages' memory goes back to the system; the addresses stay reserved.
void releasePages(char* at, size_t bytes);
// Gives memory about to be filled its pages in one call instead of one
// fault a page; only a hint.
void preparePages(char* at, size_t bytes);
