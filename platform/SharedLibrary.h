// A shared library opened by its path, and the addresses of its exported symbols: dlopen on
// Linux, LoadLibraryA on Windows. The plug-in hosts load plug-ins through it.
#pragma once

#include <string>

namespace pv::platform {

class TSharedLibrary {
 public:
  TSharedLibrary() = default;
  ~TSharedLibrary();  // Close()
  TSharedLibrary(const TSharedLibrary&) = delete;
  TSharedLibrary& operator=(const TSharedLibrary&) = delete;

  // Opens the library at `path` (never searched for on the library path: a bare name means the
  // file in the current folder), resolving its own imports at once. False, with `error` saying
  // why in the system's words, when the file cannot be loaded; a library already open is closed
  // first.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return handle_ != nullptr; }
  // The exported symbol's address, or null when the library is not open or does not export it.
  void* Symbol(const char* name) const;
  // Unloads the library; every address it gave is invalid afterwards.
  void Close();

 private:
  void* handle_ = nullptr;
};

// A symbol's address as a function pointer of the caller's type.
template <typename T>
T SymbolAs(const TSharedLibrary& library, const char* name) {
  return reinterpret_cast<T>(library.Symbol(name));
}

}  // namespace pv::platform
