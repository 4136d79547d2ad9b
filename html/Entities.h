// The HTML 4.01 character entity set: names to UTF-16 code units.
#pragma once

#include <cstdint>
#include <string_view>

namespace pv::html {

struct TEntity {
  const char* Name;  // letter case significant
  uint16_t Code;
};

class TEntList {
 public:
  TEntList();  // 252 entries, sorted byte-wise by name
  // The entity's code unit, or 32 (space) when the name is not in the table.
  uint16_t GetValue(std::string_view name) const;
  int32_t Count() const;
  const TEntity& Item(int32_t i) const;  // in sorted order
};

extern const TEntList EntityList;

// GetValue of EntityList for an 8-bit name.
uint16_t LookupEntity(std::string_view name);

// The same for a UTF-16 name without narrowing or allocating: the table's names are ASCII,
// so a name matches exactly when its code units are that ASCII text.
uint16_t LookupEntity(std::u16string_view name);

}  // namespace pv::html
