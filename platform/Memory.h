// Memory straight from the system, for the large blocks that hold a page's tree: given back
// to the system the moment it is freed, so that a conversion's peak is what it holds, not
// what the allocator kept after the tree went.
#pragma once

#include <cstddef>

namespace pv::platform {

// The alignment of what AllocatePages hands out.
inline constexpr size_t kPageAlignment = 64 * 1024;

// `bytes` of zeroed memory, a multiple of 64 KiB, aligned to kPageAlignment; nullptr when the
// system has none.
void* AllocatePages(size_t bytes) noexcept;
// Gives back memory of AllocatePages, with the size it was asked for.
void FreePages(void* memory, size_t bytes) noexcept;

// Whether a thread_local object's destructor may give memory back when its thread ends. Not
// with MinGW-w64, which runs those destructors after the thread's storage is freed: a thread
// then gives its memory back itself before it ends.
#ifdef _WIN32
inline constexpr bool kThreadEndRunsDestructors = false;
#else
inline constexpr bool kThreadEndRunsDestructors = true;
#endif

}  // namespace pv::platform
