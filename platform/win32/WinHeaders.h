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

// The A/W switches that would rename a function of ours (platform/Profile.h) in every file that
// includes both: ours keep their names, the Windows ones are called by their A names.
#undef WriteProfileString

namespace pv::platform {

// The module this code is linked into (Pagevigil.dll, or a test program), whose window classes
// and dialog templates are ours.
inline HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &module);
  return module;
}

}  // namespace pv::platform
