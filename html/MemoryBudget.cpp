#include "html/MemoryBudget.h"

#include <algorithm>

#include "platform/AddressSpace.h"

namespace pv::html {

namespace {
// A plain pointer: no thread-local object with a destructor (MinGW runs those after the
// thread's storage is gone).
thread_local TMemoryBudget* tCurrent = nullptr;
}  // namespace

size_t PageBudget(size_t pageBytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  constexpr size_t kCeiling = platform::kAddressSpace.ConversionBytes;
  const size_t scaled = pageBytes > kCeiling / 32 ? kCeiling : 32 * pageBytes;
  return std::min(std::max(scaled, 64 * kMiB), kCeiling);
}

TMemoryBudget::TMemoryBudget(size_t limit) : limit_(limit), previous_(tCurrent) {
  tCurrent = this;
}

TMemoryBudget::~TMemoryBudget() {
  tCurrent = previous_;
}

TMemoryBudget* TMemoryBudget::Current() {
  return tCurrent;
}

void TMemoryBudget::Charge(size_t bytes) noexcept {
  if (TMemoryBudget* budget = tCurrent) {
    budget->used_ += bytes;
    budget->peak_ = std::max(budget->peak_, budget->used_);
  }
}

void TMemoryBudget::Credit(size_t bytes) noexcept {
  // Memory taken before the budget began may come back while it counts.
  if (TMemoryBudget* budget = tCurrent) budget->used_ -= std::min(bytes, budget->used_);
}

}  // namespace pv::html
