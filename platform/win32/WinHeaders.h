// <windows.h> for our Win32 sources, without the macros that would rename our own names:
// min/max, and the A/W switch macros that share a name with a function of our interfaces.
// Include it instead of <windows.h>; never from a header of platform/ that others include.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef WriteProfileString
