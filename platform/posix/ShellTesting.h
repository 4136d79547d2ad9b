// For tests of the opener's early failure: a shorter bound than kOpenerEarlyEnd, so that a
// fake xdg-open can end "late" without the test waiting ten seconds.
#pragma once

#include <chrono>

#include "platform/Shell.h"

namespace pv::platform {

// Applies to openers started afterwards; kOpenerEarlyEnd restores the default.
void SetOpenerEarlyEndForTests(std::chrono::milliseconds bound);

}  // namespace pv::platform
