#include "platform/Processors.h"

#include "platform/win32/WinHeaders.h"

namespace pv::platform {

std::size_t UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  std::size_t count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
    for (; process != 0; process &= process - 1) ++count;
  return count > 0 ? count : 1;
}

}  // namespace pv::platform
