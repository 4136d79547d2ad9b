// The command line of plugdeck-host and the checks it makes before any window exists: the
// plug-in's path, the data folder and whether there is a display to show windows on.
#pragma once

#include <string>
#include <vector>

namespace pv::plugdeck {

struct THostOptions {
  std::string PluginPath;   // --plugin; default: libpagevigil.so beside the program
  std::string DataDir;      // --data; default: $XDG_DATA_HOME/plugdeck/Pagevigil
  bool Help = false;        // --help
  bool Tour = false;        // --tour: the scripted tour under offscreen Qt
  std::string PicturesDir;  // --pictures: where the tour writes its pictures
  std::string TourServer;   // --server: the test web server program the tour starts
};

// Exit codes of plugdeck-host, as --help lists them.
enum : int {
  kExitOk = 0,
  kExitInitFailed = 1,
  kExitUsage = 2,
  kExitPlugin = 3,
  kExitDataDir = 4,
  kExitNoDisplay = 5,
  kExitTourFailed = 6,
};

// Fills `options` from argv; false with `error` set on an unknown option or a missing value.
bool ParseHostOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);
std::string HelpText(const std::string& program);

std::string ProgramDir();  // the folder of the running executable
std::string DefaultPluginPath();
std::string DefaultDataDir();
std::string DefaultTourServer();  // pvtestserver of the same build tree, if there is one

// Makes `dir` absolute, creates it with its parents when missing and checks that it is a
// writable folder. False with `error` set otherwise.
bool PrepareDataDir(std::string& dir, std::string& error);

// Empty when Qt can show windows: QT_QPA_PLATFORM names a platform that needs no display,
// or DISPLAY / WAYLAND_DISPLAY names one that answers. Otherwise what is missing.
std::string DisplayProblem();

}  // namespace pv::plugdeck
