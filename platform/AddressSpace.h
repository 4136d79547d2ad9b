// What one process may hold, decided once by its address width: a 32-bit host has 2 GiB of
// address space shared with the host itself, a 64-bit one room to spare. The check run's
// downloads and the page conversions size themselves by these figures.
#pragma once

#include <cstddef>

namespace pv::platform {

inline constexpr bool kWideAddresses = sizeof(void*) >= 8;

struct TAddressSpaceLimits {
  std::size_t Transfers;        // downloads at once in one check run
  std::size_t WaitingBytes;     // downloaded bodies waiting for their check before no new one starts
  std::size_t ConversionBytes;  // the most one page's conversion may hold, and all of a run's at once
};

inline constexpr TAddressSpaceLimits kNarrowLimits{4, std::size_t{32} << 20, std::size_t{512} << 20};
inline constexpr TAddressSpaceLimits kWideLimits{8, std::size_t{64} << 20, std::size_t{1024} << 20};
// This process's.
inline constexpr TAddressSpaceLimits kAddressSpace = kWideAddresses ? kWideLimits : kNarrowLimits;

}  // namespace pv::platform
