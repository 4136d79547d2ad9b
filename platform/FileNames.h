// File names as the plug-in builds them: 8-bit text in the system code page, a folder and a
// name joined by the platform's separator.
//
//   std::string name = dataDir + PathSeparator() + "Pagevigil.ini";
//   std::filesystem::remove(FileSystemPath(name), error);
#pragma once

#include <filesystem>
#include <string>

namespace pv::platform {

// '\\' on Windows, '/' elsewhere.
char PathSeparator();

// A file name of the system code page as std::filesystem takes it. On Windows the name goes
// to the file system in UTF-16 converted from the system code page: a narrow path would be
// read in the C runtime's locale, not in the ANSI code page that the settings and the data
// folder are written in.
std::filesystem::path FileSystemPath(const std::string& name);

}  // namespace pv::platform
