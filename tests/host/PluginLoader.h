// libpagevigil.so loaded as a host loads it: dlopen and the four exports by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "host/Pagevigil.h"

namespace pv::testsupport {

struct TLoadedPlugin {
  decltype(&plugdeckquery) Query = nullptr;
  decltype(&plugdeckinit) Init = nullptr;
  decltype(&plugdeckfunction) Function = nullptr;
  decltype(&plugdeckfree) Free = nullptr;

  // Loaded once per process and never unloaded, as a host keeps it.
  static const TLoadedPlugin& Get() {
    static const TLoadedPlugin plugin = Load();
    return plugin;
  }

  TCommandProc Proc(uint8_t index) const {
    char caption[64], name[64];
    TCommandProc proc = nullptr;
    TPluginCommand command{index, {0, 0, 0}, caption, name, &proc};
    return Function(&command) == 1 ? proc : nullptr;
  }

 private:
  static TLoadedPlugin Load() {
    TLoadedPlugin p;
    void* handle = dlopen(PV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      ADD_FAILURE() << "dlopen: " << dlerror();
      return p;
    }
    p.Query = reinterpret_cast<decltype(p.Query)>(dlsym(handle, "plugdeckquery"));
    p.Init = reinterpret_cast<decltype(p.Init)>(dlsym(handle, "plugdeckinit"));
    p.Function = reinterpret_cast<decltype(p.Function)>(dlsym(handle, "plugdeckfunction"));
    p.Free = reinterpret_cast<decltype(p.Free)>(dlsym(handle, "plugdeckfree"));
    return p;
  }
};

}  // namespace pv::testsupport
