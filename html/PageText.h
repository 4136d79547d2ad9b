// A watched page's bytes to its text lines: what the checks compare and the snapshots hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pv::html {

// The page's bytes as UTF-16: by the encoding it declares (PageCharset: its HTTP Content-Type
// `contentType`, a byte-order mark or a meta element) where the platform decodes by it, else
// in the system code page (platform::WidenPage).
std::u16string DecodePage(std::string_view page, std::string_view contentType = {});

// Reads `page` in the encoding it declares (as DecodePage), parses and formats it, and appends
// the formatted text's non-empty pieces between CR LF pairs to `lines` (8-bit, system code
// page). Text after the last CR LF is not a line. Never clears `lines`.
// The conversion holds at most PageBudget(page.size()) bytes (MemoryBudget.h), or
// `budgetBytes`: past it, it throws TMemoryBudgetExceeded, having freed what it made; the
// lines appended before stay in `lines`.
void PageToLines(std::string_view page, std::vector<std::string>& lines, std::string_view contentType = {});
void PageToLines(std::string_view page, std::vector<std::string>& lines, size_t budgetBytes,
                 std::string_view contentType = {});

// The same for a page in the system code page whatever it declares (pvtext --codepage).
void SystemPageToLines(std::string_view page, std::vector<std::string>& lines);

}  // namespace pv::html
