// How much memory one page conversion may hold. A page of small elements costs many times its
// size as a tree; in a 32-bit host a large one could take the host's address space. The
// conversion counts what it holds against a budget and stops, with TMemoryBudgetExceeded, at
// the first point past it; everything it built is freed on the way out.
//
//   TMemoryBudget budget(PageBudget(page.size()));  // counts for this thread while alive
//   ... parse and format; the parser and the formatter call budget checks as they go ...
#pragma once

#include <cstddef>
#include <stdexcept>

namespace pv::html {

class TMemoryBudgetExceeded : public std::runtime_error {
 public:
  TMemoryBudgetExceeded() : std::runtime_error("The page needs more memory than one conversion may take") {}
};

// The budget of a page of `pageBytes` bytes: 32 times the page, at least 64 MiB, at most
// platform::kAddressSpace.ConversionBytes (1 GiB; 512 MiB where pointers have 32 bits).
size_t PageBudget(size_t pageBytes);

class TMemoryBudget {
 public:
  // Counts for the calling thread until destroyed (budgets nest; the innermost counts).
  explicit TMemoryBudget(size_t limit);
  TMemoryBudget(const TMemoryBudget&) = delete;
  TMemoryBudget& operator=(const TMemoryBudget&) = delete;
  ~TMemoryBudget();

  // The calling thread's budget, or nullptr.
  static TMemoryBudget* Current();
  // Memory taken and given back on the calling thread; they never throw, so that they may be
  // called anywhere, destructors included. Without a budget they do nothing.
  static void Charge(size_t bytes) noexcept;
  static void Credit(size_t bytes) noexcept;
  // Throws TMemoryBudgetExceeded once more than the limit is held.
  void Check() const {
    if (used_ > limit_) throw TMemoryBudgetExceeded();
  }
  static void CheckCurrent() {
    if (TMemoryBudget* budget = Current()) budget->Check();
  }

  size_t Limit() const { return limit_; }
  size_t Used() const { return used_; }
  size_t Peak() const { return peak_; }

 private:
  size_t limit_;
  size_t used_ = 0;
  size_t peak_ = 0;
  TMemoryBudget* previous_;
};

}  // namespace pv::html
