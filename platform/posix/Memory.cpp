#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace pv::platform {

namespace {
void* Map(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}
}  // namespace

void* AllocatePages(size_t bytes) noexcept {
  // The system places a mapping at a page; one placed right below the last is often aligned
  // already, otherwise a larger one is trimmed to the aligned part.
  void* memory = Map(bytes);
  if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % kPageAlignment == 0) return memory;
  munmap(memory, bytes);
  const size_t span = bytes + kPageAlignment;
  char* wide = static_cast<char*>(Map(span));
  if (wide == nullptr) return nullptr;
  const size_t head = (kPageAlignment - reinterpret_cast<uintptr_t>(wide) % kPageAlignment) % kPageAlignment;
  if (head != 0) munmap(wide, head);
  if (span - head - bytes != 0) munmap(wide + head + bytes, span - head - bytes);
  return wide + head;
}

void FreePages(void* memory, size_t bytes) noexcept {
  if (memory != nullptr) munmap(memory, bytes);
}

}  // namespace pv::platform
