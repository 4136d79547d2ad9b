// What the WinInet client adds to Internet.h, for Windows code and its tests only.
#pragma once

#include "platform/Status.h"

namespace pv::platform {

// The kind of failure a WinInet error code stands for (the same kinds libcurl's codes give).
TFailure WinInetFailureKind(unsigned long code);

}  // namespace pv::platform
