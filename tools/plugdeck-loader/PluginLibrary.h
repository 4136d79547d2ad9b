// A plugdeck plug-in library as a host loads it (libpagevigil.so, Pagevigil.dll): its four
// exports and the records exchanged with them. Both hosts and the DLL's own test load plug-ins
// through it. The host owns every buffer the plug-in writes into, sized generously because the
// plug-in copies its strings without a bound.
#pragma once

#include <cstdint>
#include <string>

#include "host/Pagevigil.h"
#include "platform/SharedLibrary.h"

namespace pv::host {

struct TPluginIdentity {
  std::string Id, Name, Version, Description;
  unsigned CommandCount = 0;
};

struct TPluginCommandRow {
  int Index = 0;
  std::string Caption;
  std::string CommandName;
  TCommandProc Proc = nullptr;
};

class TPluginLibrary {
 public:
  TPluginLibrary() = default;
  ~TPluginLibrary();  // Unload()
  TPluginLibrary(const TPluginLibrary&) = delete;
  TPluginLibrary& operator=(const TPluginLibrary&) = delete;

  // Opens the library and looks up plugdeckquery, plugdeckinit, plugdeckfunction and
  // plugdeckfree. False with `error` set (and nothing kept open) when the file is missing, is
  // not a loadable library, or lacks any of the four.
  bool Load(const std::string& path, std::string& error);
  bool Loaded() const { return library_.IsOpen(); }
  const std::string& Path() const { return path_; }

  TPluginIdentity Query();
  int32_t Init(const std::string& dataFolder);
  // False when the plug-in answers 0 (no such command).
  bool Function(int index, TPluginCommandRow& row);
  int32_t Free();
  // Unloads the library; the exports and every procedure the plug-in handed out are invalid
  // afterwards.
  void Unload();

  // The four exports as found by Load() (null before), for callers that pass their own
  // records, such as the tests of the exports' exact bytes.
  struct TExports {
    decltype(&plugdeckquery) Query = nullptr;
    decltype(&plugdeckinit) Init = nullptr;
    decltype(&plugdeckfunction) Function = nullptr;
    decltype(&plugdeckfree) Free = nullptr;
  };
  TExports Exports() const { return {query_, init_, function_, free_}; }

 private:
  platform::TSharedLibrary library_;
  std::string path_;
  decltype(&plugdeckquery) query_ = nullptr;
  decltype(&plugdeckinit) init_ = nullptr;
  decltype(&plugdeckfunction) function_ = nullptr;
  decltype(&plugdeckfree) free_ = nullptr;
};

}  // namespace pv::host
