// Running a piece of work with little memory: an address-space limit set in a child process.
// AddressSanitizer reserves terabytes of address space at start-up, so under it such a limit
// stops everything and proves nothing: the tests that need one skip themselves there.
#pragma once

#include <cstddef>

#include "platform/Sanitizer.h"

namespace pv::testsupport {

inline constexpr bool kAddressSpaceLimitUsable = !platform::kAddressSanitizer;

inline constexpr const char* kNoLimitUnderAsan =
    "an address-space limit cannot be used under AddressSanitizer (it reserves far more at start-up)";

// A full disk for the calling process while it lives: no regular file can grow past `bytes`
// (the writes fail with EFBIG; the signal that would end the process is ignored meanwhile).
class TFullDisk {
 public:
  explicit TFullDisk(std::size_t bytes = 0);
  ~TFullDisk();
  TFullDisk(const TFullDisk&) = delete;
  TFullDisk& operator=(const TFullDisk&) = delete;

 private:
  unsigned long long saved_ = 0;
  void (*savedHandler_)(int) = nullptr;
};

// The address space the calling process holds now, in bytes (0 when unknown).
std::size_t AddressSpaceInUse();

}  // namespace pv::testsupport
