// Which locale codesets the plug-in reads and writes as UTF-8. The host program decodes the
// plug-in's texts by the same rule, so that both sides of the calls agree on every byte.
#pragma once

#include <string_view>

#include "platform/Ascii.h"

namespace pv::platform {

// UTF-8 itself, and the plain ASCII of the C locale under each of its names (nl_langinfo
// gives "ANSI_X3.4-1968" on glibc, "US-ASCII" or "646" elsewhere, and "" when it knows none):
// ASCII text reads the same as UTF-8, and non-ASCII text gets a real encoding instead of '?'.
constexpr bool CodesetMeansUtf8(std::string_view codeset) {
  for (std::string_view name : {"", "UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"}) {
    if (EqualsIgnoringAsciiCase(codeset, name)) return true;
  }
  return false;
}

}  // namespace pv::platform
