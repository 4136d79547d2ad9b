// libpagevigil.so loaded as plugdeck-host loads it (its TPluginLibrary), with the four exports
// at hand for calls with records the test builds itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/Pagevigil.h"
#include "tools/plugdeck-loader/PluginLibrary.h"

namespace pv::testsupport {

struct TLoadedPlugin : host::TPluginLibrary::TExports {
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
    // Never destroyed: the host keeps the library loaded to the end of the process.
    static host::TPluginLibrary& library = *new host::TPluginLibrary;
    std::string error;
    if (!library.Load(PV_PLUGIN_PATH, error)) ADD_FAILURE() << error;
    TLoadedPlugin p;
    static_cast<host::TPluginLibrary::TExports&>(p) = library.Exports();
    return p;
  }
};

}  // namespace pv::testsupport
