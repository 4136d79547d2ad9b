#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace pv::platform {

TSharedLibrary::~TSharedLibrary() {
  Close();
}

bool TSharedLibrary::Open(const std::string& path, std::string& error) {
  Close();
  // A name without a slash would make dlopen search the library path for another file.
  std::string explicitPath = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(explicitPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error = why ? why : "unknown error";
    return false;
  }
  return true;
}

void* TSharedLibrary::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

void TSharedLibrary::Close() {
  if (!handle_) return;
  dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace pv::platform
