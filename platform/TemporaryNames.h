// The names of the temporary files that atomic replaces write beside their targets:
// "<target>.<process>.<count>.tmp". The process number keeps two writers apart and the count
// two writes of one process; after a crash the name still says whose file it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pv::platform {

// A temporary name for `target` written by the process `process`; every call gives another.
inline std::string NewTemporaryName(const std::string& target, uint64_t process) {
  static std::atomic<unsigned> count{0};
  return target + "." + std::to_string(process) + "." + std::to_string(count.fetch_add(1)) + ".tmp";
}

struct TTemporaryName {
  std::string_view Target;  // the target's name
  uint64_t Process = 0;     // the writer's process number
};

// The file name `name` read as a temporary name; nothing when it is not one. Both numbers
// are 1 to 10 decimal digits, and the target's name is not empty.
inline std::optional<TTemporaryName> ParseTemporaryName(std::string_view name) {
  const auto number = [](std::string_view digits) -> std::optional<uint64_t> {
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
  };
  if (!name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  const auto countDot = name.rfind('.');
  if (countDot == std::string_view::npos || !number(name.substr(countDot + 1))) return std::nullopt;
  const auto pidDot = countDot == 0 ? std::string_view::npos : name.rfind('.', countDot - 1);
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
  const auto process = number(name.substr(pidDot + 1, countDot - pidDot - 1));
  if (!process) return std::nullopt;
  return TTemporaryName{name.substr(0, pidDot), *process};
}

}  // namespace pv::platform
