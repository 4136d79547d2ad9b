/*
 * Measures the process's address space through /proc and imitates a full disk through the file
 * size limit. Both the limit and the signal handler belong to the whole process, so other threads
 * feel them too, and nested TFullDisk objects must end in reverse order.
 */
#include "tests/support/Limits.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#endif

namespace pv::testsupport {

std::size_t AddressSpaceInUse() {
#ifdef __linux__
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  // The first number in statm is the total virtual size in pages: 1000 pages of 4096 bytes give
  // 4096000.
  if (statm >> pages) return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
#endif
  return 0;
}

#ifdef __linux__
TFullDisk::TFullDisk(std::size_t bytes) {
  savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  saved_ = limit.rlim_cur;
  // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TFullDisk::~TFullDisk() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(saved_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, savedHandler_);
}
#endif

}  // namespace pv::testsupport
