// A watched page's bytes to its text lines: what the checks compare and the snapshots hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pv::html {

// Reads `page` in the system code page, parses and formats it, and appends the formatted
// text's non-empty pieces between CR LF pairs to `lines` (8-bit, system code page). Text
// after the last CR LF is not a line. Never clears `lines`.
// The conversion holds at most PageBudget(page.size()) bytes (MemoryBudget.h), or
// `budgetBytes`: past it, it throws TMemoryBudgetExceeded, having freed what it made; the
// lines appended before stay in `lines`.
void PageToLines(std::string_view page, std::vector<std::string>& lines);
void PageToLines(std::string_view page, std::vector<std::string>& lines, size_t budgetBytes);

}  // namespace pv::html
