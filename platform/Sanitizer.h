// Telling AddressSanitizer about memory that a pool of ours keeps but nobody may touch, so that
// a use after free inside the pool still shows. Without the sanitizer these cost nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define PV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_ASAN 1
#endif
#endif
#ifdef PV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace pv::platform {

#ifdef PV_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Marks `bytes` at `p` as not to be touched until UnpoisonMemory.
inline void PoisonMemory(const void* p, std::size_t bytes) noexcept {
#ifdef PV_ASAN
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

// Makes `bytes` at `p` usable again.
inline void UnpoisonMemory(const void* p, std::size_t bytes) noexcept {
#ifdef PV_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

// Whether the byte at `p` is marked (for the tests of what marks it); false without the sanitizer.
inline bool MemoryIsPoisoned(const void* p) noexcept {
#ifdef PV_ASAN
  return __asan_address_is_poisoned(p) != 0;
#else
  (void)p;
  return false;
#endif
}

}  // namespace pv::platform
