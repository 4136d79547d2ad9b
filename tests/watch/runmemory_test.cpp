#include <gtest/gtest.h>

#include <cstddef>

#include "platform/AddressSpace.h"
#include "watch/PageFetcher.h"

namespace pv::watch {
namespace {

// The most a check run holds at once: the bodies waiting for their check, one more at the cap
// per transfer and for the page checked next, and the conversions' shared room.
constexpr std::size_t RunAtMost(const platform::TAddressSpaceLimits& limits) {
  const std::size_t cap = FetchLimits{}.MaxBody;
  return limits.WaitingBytes + (limits.Transfers + 1) * cap + limits.ConversionBytes;
}

// A 32-bit host has 2 GiB of address space for itself and every plug-in: a run may take at
// most half of it. A 64-bit process is never given less than a 32-bit one.
TEST(RunMemory, ARunFitsInHalfOfA32BitProcess) {
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  EXPECT_LE(RunAtMost(platform::kNarrowLimits), kGiB);
  const platform::TAddressSpaceLimits& narrow = platform::kNarrowLimits;
  const platform::TAddressSpaceLimits& wide = platform::kWideLimits;
  EXPECT_GE(wide.Transfers, narrow.Transfers);
  EXPECT_GE(wide.WaitingBytes, narrow.WaitingBytes);
  EXPECT_GE(wide.ConversionBytes, narrow.ConversionBytes);
}

}  // namespace
}  // namespace pv::watch
