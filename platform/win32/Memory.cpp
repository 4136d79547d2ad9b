/*
 * Gets zeroed, read-write memory straight from the system, null on failure, and releases it whole.
 */
#include "platform/Memory.h"

#include "platform/win32/WinHeaders.h"

namespace pv::platform {

void* AllocatePages(size_t bytes) noexcept {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* memory, size_t bytes) noexcept {
  (void)bytes;  // the whole reservation goes
  // MEM_RELEASE requires size 0 and the exact base address VirtualAlloc returned.
  if (memory != nullptr) VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace pv::platform
