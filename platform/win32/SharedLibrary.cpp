#include "platform/SharedLibrary.h"

#include "platform/win32/WinHeaders.h"

namespace pv::platform {

namespace {

std::string SystemMessage(DWORD code) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  std::string number = "error " + std::to_string(code);
  return message.empty() ? number : message + " (" + number + ")";
}

}  // namespace

TSharedLibrary::~TSharedLibrary() {
  Close();
}

bool TSharedLibrary::Open(const std::string& path, std::string& error) {
  Close();
  // A name without a folder would make LoadLibraryA search the system's folders for another file.
  std::string explicitPath = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
  HMODULE module = LoadLibraryA(explicitPath.c_str());
  if (!module) {
    error = SystemMessage(GetLastError());
    return false;
  }
  handle_ = module;
  return true;
}

void* TSharedLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  // FARPROC takes no arguments; the caller knows the symbol's real type.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void TSharedLibrary::Close() {
  if (!handle_) return;
  FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace pv::platform
