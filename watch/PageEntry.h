// One watched page as the page list holds it: its key and its address, each whole. The
// settings file keeps them as key name and value; nothing else spells them as one text.
#pragma once

#include <string>

namespace pv::watch {

struct TPageEntry {
  std::string Key;      // "URL..." in section PAGINE; names the page's files in the pages folder
  std::string Address;  // the value under the key, as stored (may hold "|" or be empty)

  bool operator==(const TPageEntry&) const = default;
};

}  // namespace pv::watch
