// Page list entries in a failed test's message as key and address, not as bytes.
#pragma once

#include <ostream>

#include "watch/PageEntry.h"

namespace pv::watch {

inline void PrintTo(const TPageEntry& entry, std::ostream* out) {
  *out << "{\"" << entry.Key << "\", \"" << entry.Address << "\"}";
}

}  // namespace pv::watch
