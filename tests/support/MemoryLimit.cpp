/*
 * Reads the process's virtual size in pages from /proc/self/statm and converts it to bytes, giving
 * 0 when that cannot be read or the platform is not Linux.
 */
#include "tests/support/MemoryLimit.h"

#ifdef __linux__
#include <unistd.h>

#include <fstream>
#endif

namespace pv::testsupport {

std::size_t AddressSpaceInUse() {
#ifdef __linux__
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (statm >> pages) return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
  return 0;
}

}  // namespace pv::testsupport
