// The four exports of a plug-in library, and the host side of the records.
#include "tools/plugdeck-loader/PluginLibrary.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace pv::host {

namespace {

constexpr std::size_t kBufferSize = 4096;

std::string FromBuffer(const std::vector<char>& buffer) {
  std::size_t n = 0;
  while (n < buffer.size() && buffer[n] != '\0') ++n;
  return std::string(buffer.data(), n);
}

}  // namespace

TPluginLibrary::~TPluginLibrary() {
  Unload();
}

bool TPluginLibrary::Load(const std::string& path, std::string& error) {
  Unload();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "plug-in library not found: " + path;
    return false;
  }
  std::string why;
  if (!library_.Open(path, why)) {
    error = "cannot load the plug-in library " + path + ": " + why;
    return false;
  }
  using platform::SymbolAs;
  auto query = SymbolAs<decltype(&plugdeckquery)>(library_, "plugdeckquery");
  auto init = SymbolAs<decltype(&plugdeckinit)>(library_, "plugdeckinit");
  auto function = SymbolAs<decltype(&plugdeckfunction)>(library_, "plugdeckfunction");
  auto free = SymbolAs<decltype(&plugdeckfree)>(library_, "plugdeckfree");
  std::string missing;
  auto need = [&](bool found, const char* name) {
    if (!found) missing += (missing.empty() ? "" : ", ") + std::string(name);
  };
  need(query, "plugdeckquery");
  need(init, "plugdeckinit");
  need(function, "plugdeckfunction");
  need(free, "plugdeckfree");
  if (!missing.empty()) {
    library_.Close();
    error = path + " is not a plugdeck plug-in: it does not export " + missing;
    return false;
  }
  path_ = path;
  query_ = query;
  init_ = init;
  function_ = function;
  free_ = free;
  return true;
}

TPluginIdentity TPluginLibrary::Query() {
  TPluginIdentity identity;
  if (!Loaded()) return identity;
  std::vector<char> name(kBufferSize), version(kBufferSize), description(kBufferSize), id(kBufferSize);
  uint8_t count = 0;
  TPluginInfo info{name.data(), version.data(), description.data(), nullptr, id.data(), &count};
  query_(&info);
  identity.Id = FromBuffer(id);
  identity.Name = FromBuffer(name);
  identity.Version = FromBuffer(version);
  identity.Description = FromBuffer(description);
  identity.CommandCount = count;
  return identity;
}

int32_t TPluginLibrary::Init(const std::string& dataFolder) {
  if (!Loaded()) return 0;
  TPluginInit init{0, dataFolder.c_str()};
  return init_(&init);
}

bool TPluginLibrary::Function(int index, TPluginCommandRow& row) {
  if (!Loaded()) return false;
  std::vector<char> caption(kBufferSize), name(kBufferSize);
  TCommandProc proc = nullptr;
  TPluginCommand command{static_cast<uint8_t>(index), {0, 0, 0}, caption.data(), name.data(), &proc};
  if (function_(&command) == 0) return false;
  row.Index = index;
  row.Caption = FromBuffer(caption);
  row.CommandName = FromBuffer(name);
  row.Proc = proc;
  return true;
}

int32_t TPluginLibrary::Free() {
  return Loaded() ? free_(nullptr) : 0;
}

void TPluginLibrary::Unload() {
  if (!Loaded()) return;
  library_.Close();
  query_ = nullptr;
  init_ = nullptr;
  function_ = nullptr;
  free_ = nullptr;
}

}  // namespace pv::host
