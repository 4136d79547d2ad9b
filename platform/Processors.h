// How many processors the process may run on.
#pragma once

#include <cstddef>

namespace pv::platform {

// The processors this process may be scheduled on now (its affinity, not merely those the
// machine has), at least 1.
std::size_t UsableProcessors();

}  // namespace pv::platform
