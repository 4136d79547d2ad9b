// Wall-clock times as the page outcomes keep them: whole seconds since 1970 (UTC), shown in the
// local time zone.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace pv::platform {

inline std::int64_t SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "dd/mm/yyyy hh:mm" in the local time zone, as an Italian user reads a date.
std::string LocalDateTime(std::int64_t seconds);

}  // namespace pv::platform
