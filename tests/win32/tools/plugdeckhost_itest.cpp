// plugdeck-host.exe started as a program: what it says when the DLL or its exports are
// missing, and with Pagevigil.dll its menu and a clean quit (plugdeckfree, then FreeLibrary).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempFiles.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "platform/win32/WinHeaders.h"

namespace {

// build/mingw/bin/plugdeck-host.exe, from this program in build/mingw/tests/win32/tools.
std::string HostProgram() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  for (int up = 0; up < 4; ++up) folder = folder.substr(0, folder.find_last_of("\\/"));
  return folder + "\\bin\\plugdeck-host.exe";
}

struct THost {
  PROCESS_INFORMATION Process{};
  explicit THost(const std::string& arguments) {
    std::string line = "\"" + HostProgram() + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &Process))
      ADD_FAILURE() << "cannot start " << line;
  }
  ~THost() {
    if (!Process.hProcess) return;
    if (WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(Process.hProcess, 99);
    CloseHandle(Process.hProcess);
    CloseHandle(Process.hThread);
  }
  // The exit code, or -1 when it is still running after `ms`.
  long Exit(DWORD ms = 10000) {
    if (WaitForSingleObject(Process.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(Process.hProcess, &code);
    return static_cast<long>(code);
  }
};

// The process's top-level window of that class and caption, waited for.
HWND WaitForWindow(const char* cls, const char* caption, DWORD processId) {
  for (int i = 0; i < 1000; ++i) {
    for (HWND w = FindWindowA(cls, caption); w; w = FindWindowExA(nullptr, w, cls, caption)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == processId && IsWindowVisible(w)) return w;
    }
    Sleep(10);
  }
  return nullptr;
}

// A message box's text (its static control has the id 0xFFFF).
std::string BoxText(HWND box) {
  char text[1024] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  return text;
}

TEST(PlugdeckHostProgram, SaysWhichDllOrWhichExportsAreMissing) {
  struct TCase {
    const char* Plugin;
    std::vector<std::string> Said;
  };
  const TCase cases[] = {
      {"C:\\no\\such\\Pagevigil.dll", {"plug-in library not found: C:\\no\\such\\Pagevigil.dll"}},
      {"C:\\windows\\system32\\kernel32.dll",
       {"C:\\windows\\system32\\kernel32.dll is not a plugdeck plug-in: it does not export plugdeckquery, "
        "plugdeckinit, plugdeckfunction, plugdeckfree"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Plugin);
    THost host(std::string("--plugin ") + c.Plugin);
    HWND box = WaitForWindow("#32770", "plugdeck host", host.Process.dwProcessId);
    ASSERT_TRUE(box);
    std::string said = BoxText(box);
    for (const std::string& part : c.Said) EXPECT_NE(said.find(part), std::string::npos) << said;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(host.Exit(), 1);
  }
}

TEST(PlugdeckHostProgram, RunsThePluginsCommandsAndQuitsCleanly) {
  pv::testsupport::TTempDir data;
  THost host("--data \"" + data.Path() + "\"");
  HWND window = WaitForWindow("PlugdeckHost", "plugdeck host - Page Vigil", host.Process.dwProcessId);
  ASSERT_TRUE(window);
  // plugdeckinit ran with the folder given: the page store made its pages folder there.
  for (int i = 0;
       i < 500 && GetFileAttributesA((data.Path() + "\\\\PagevigilPages").c_str()) == INVALID_FILE_ATTRIBUTES;
       ++i)
    Sleep(10);
  EXPECT_NE(GetFileAttributesA((data.Path() + "\\\\PagevigilPages").c_str()), INVALID_FILE_ATTRIBUTES);

  // The menu's commands are the plug-in's, in its order (the menu itself is the host process's
  // own, which Wine does not let another process read): the second shows the management
  // window, the fourth the About box. "Esci" frees the plug-in and unloads it.
  PostMessageA(window, WM_COMMAND, 1001, 0);
  EXPECT_TRUE(WaitForWindow("TMain", "Gestione Pagine", host.Process.dwProcessId));
  PostMessageA(window, WM_COMMAND, 1003, 0);
  EXPECT_TRUE(WaitForWindow("TAboutBox", "About", host.Process.dwProcessId));
  PostMessageA(window, WM_COMMAND, 999, 0);
  EXPECT_EQ(host.Exit(), 0);
}

}  // namespace
