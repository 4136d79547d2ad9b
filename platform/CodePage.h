// The system code page: the 8-bit encoding in which the watch side, the settings and the
// forms hold their text. The HTML side works in UTF-16; these calls convert between them.
// Linux: UTF-8 is converted by our own code; every other code page through ICU, which is
// loaded at the first such conversion. When it cannot be loaded, each call that needs it
// throws TStatusError (kNoLibrary, with the loader's reason) rather than give wrong text.
#pragma once

#include <string>
#include <string_view>

namespace pv::platform {

// 8-bit text of the system code page to UTF-16. In UTF-8 an invalid sequence becomes
// U+FFFD (one per maximal invalid subpart); a byte-order mark stays U+FEFF.
std::u16string WidenSystem(std::string_view text);

// UTF-16 to the system code page; every character the code page lacks becomes '?'
// (no best-fit mapping; a surrogate pair is one character, a lone surrogate gives '?').
std::string NarrowSystem(std::u16string_view text);

// The same conversions for a named code page (an ICU converter name on Linux).
// Return false, leaving the output empty, when the name is unknown.
bool Widen(std::string_view codePage, std::string_view text, std::u16string& out);
bool Narrow(std::string_view codePage, std::u16string_view text, std::string& out);

// A downloaded page's bytes to UTF-16. `charset` is the encoding the page declares (empty
// when none). Linux: decoded by that encoding when ICU knows the name, its byte-order mark
// dropped, otherwise by the system code page. Windows: always by the system code page, the
// way the snapshots of existing installations were made.
std::u16string WidenPage(std::string_view page, std::string_view charset);

// True when WidenPage would read a page of `charset` as WidenSystem does (no charset, an
// unknown one, the system's own; on Windows always).
bool PageIsInSystemCodePage(std::string_view charset);

// Replace the system code page for this process (pvtext --codepage, tests).
// Returns false and changes nothing when the name is unknown. Thread-safe.
bool SelectSystemCodePage(std::string_view name);

// Name of the code page in force ("UTF-8", "windows-1252", ...).
std::string SystemCodePageName();

}  // namespace pv::platform
