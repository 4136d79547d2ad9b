#include "platform/Clock.h"

#include <ctime>

namespace pv::platform {

std::string LocalDateTime(std::int64_t seconds) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) return std::to_string(seconds);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
  return std::string(text, n);
}

}  // namespace pv::platform
