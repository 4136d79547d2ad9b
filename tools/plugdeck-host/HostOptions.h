// The command line of plugdeck-host and the checks it makes before any window exists: the
// plug-in's path, the data folder and whether there is a display to show windows on.
#pragma once

#include <string>
#include <vector>

namespace pv::host {

struct THostOptions {
  std::string PluginPath;      // --plugin; default: libpagevigil.so beside the program
  std::string DataDir;         // --data; default: $XDG_DATA_HOME/plugdeck/Pagevigil
  bool Help = false;           // --help
  bool Tour = false;           // --tour: the scripted tour, in a temporary data folder
  std::string ScreenshotsDir;  // --screenshots: where the tour writes its pictures (implies --tour)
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

// Fills `options` from the arguments after the program name; false with `error` set on an
// unknown option, a missing value, or --data with the tour. Options take their value as the
// next argument or after "=".
bool ParseHostOptions(const std::vector<std::string>& args, THostOptions& options, std::string& error);
std::string HelpText(const std::string& program);

std::string ProgramDir();  // the folder of the running executable
std::string DefaultPluginPath();
// $XDG_DATA_HOME/plugdeck/Pagevigil when XDG_DATA_HOME is an absolute path, otherwise
// $HOME/.local/share/plugdeck/Pagevigil.
std::string DefaultDataDir();

// Makes `dir` absolute (without a trailing separator) and creates it with its parents when
// missing. False with `error` set when it is not or cannot be made a folder; a folder that
// cannot be written is accepted.
bool PrepareDataDir(std::string& dir, std::string& error);

// Empty when Qt can show windows: QT_QPA_PLATFORM names a platform that needs no display,
// or WAYLAND_DISPLAY / DISPLAY names a display that accepts a connection. Otherwise a message
// that says what is missing and how to run the program instead.
std::string DisplayProblem();

}  // namespace pv::host
