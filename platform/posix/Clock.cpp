/*
 * Writes epoch seconds as local date and time, to the minute.
 */
#include "platform/Clock.h"

#include <ctime>

namespace pv::platform {

std::string LocalDateTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Null when the year does not fit tm's int field.
  if (!::localtime_r(&t, &local)) return std::to_string(seconds);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
  return std::string(text, n);
}

}  // namespace pv::platform
