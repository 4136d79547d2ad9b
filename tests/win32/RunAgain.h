// Runs the current test program again as a child in settings of its own, for what a Wine
// prefix fixes per process at its start: the screen's pixels per inch (the prefix's LogPixels)
// and the screen's size (a virtual desktop). Only the DESKTOP-locked
// test programs use it, so no other one starts while the settings are changed; they are
// undone when the child ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/WinHeaders.h"

namespace pv::testsupport {

// Whether this process is such a child.
inline bool InRunAgain() {
  return std::getenv("PV_RUN_AGAIN") != nullptr;
}

struct TRunAgain {
  int Dpi = 96;
  int Width = 0;  // a virtual desktop of Width x Height when both are set
  int Height = 0;
};

// 0 when the child's tests passed; -1 when it could not be started, 1 when a test failed, 2
// when it left no report.
inline int RunAgain(const std::string& gtestFilter, const TRunAgain& how) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  auto setValue = [](HKEY root, const std::string& key, const char* value, DWORD type, const void* data,
                     DWORD size) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const bool ok = RegSetValueExA(k, value, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
  };
  auto dropValue = [](HKEY root, const std::string& key, const char* value) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    RegDeleteValueA(k, value);
    RegCloseKey(k);
  };
  const DWORD dpi = static_cast<DWORD>(how.Dpi);
  setValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", REG_DWORD, &dpi, sizeof dpi);
  // The child's verdict comes back in its XML report: through a virtual desktop's explorer,
  // which starts the child, its exit code is lost.
  char folder[MAX_PATH] = {}, report[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, "pvr", 0, report);
  SetEnvironmentVariableA("PV_RUN_AGAIN", "1");
  std::string command =
      "\"" + std::string(path) + "\" --gtest_filter=" + gtestFilter + " --gtest_output=xml:" + report;
  if (how.Width > 0 && how.Height > 0)
    command = "explorer.exe /desktop=pvtest," + std::to_string(how.Width) + "x" + std::to_string(how.Height) +
              " " + command;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  int code = -1;
  if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Passed when the report has tests, none of them failed, and nothing broke off the run.
    std::string xml;
    if (FILE* f = std::fopen(report, "rb")) {
      char buffer[4096];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) xml.append(buffer, n);
      std::fclose(f);
    }
    const auto head = xml.find("<testsuites ");
    const std::string suites = head == std::string::npos ? "" : xml.substr(head, xml.find('>', head) - head);
    code = suites.empty() ? 2
           : suites.find(" failures=\"0\"") != std::string::npos &&
                   suites.find(" tests=\"0\"") == std::string::npos
               ? 0
               : 1;
  }
  DeleteFileA(report);
  SetEnvironmentVariableA("PV_RUN_AGAIN", nullptr);
  dropValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels");
  return code;
}

}  // namespace pv::testsupport
