// plugdeck-host.exe: a small Win32 plugdeck host. It loads a plug-in DLL (Pagevigil.dll beside
// it unless told otherwise), shows the plug-in's identity and its commands in its menu, and
// runs a plain message loop (no IsDialogMessage: the plug-in's windows must manage without).
// On quit it calls plugdeckfree, then unloads the DLL.
//
//   plugdeck-host.exe [--plugin DLL] [--data FOLDER] [--tour FOLDER]
//
// --data is the folder handed to plugdeckinit (default: "data" beside the program, created).
// --tour plays the windows one after the other for pictures: before each picture it writes
// FOLDER\<name>.ready with the window's place on the screen ("x y width height") and waits for
// FOLDER\<name>.done; FOLDER\failed names a step that did not come about.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinHeaders.h"
#include "tools/plugdeck-loader/PluginLibrary.h"
#include "ui/win32/Win32Forms.h"

namespace {

// Loads a plug-in DLL, turns the commands it reports into a menu and keeps a message loop running
// around it. Load fills the global `plugin` with the exports and Query with identity and commands;
// both must run before the window exists, since title and menu are built from them. Init follows
// the window, and Free comes once the loop has ended. A menu choice reaches HostProc as WM_COMMAND
// and goes on to RunCommand. The tour, driven by a timer in the same loop, posts those same
// commands and button clicks, then looks for the resulting windows by class and caption.
constexpr UINT kFirstCommandId = 1000;
// Must stay below kFirstCommandId: HostProc takes any id from there up as a plug-in command.
constexpr UINT kQuitId = 999;
constexpr UINT_PTR kTourTimer = 1;

using pv::host::TPluginCommandRow;

struct TPlugin {
  pv::host::TPluginLibrary Library;
  pv::host::TPluginIdentity Identity;
  std::vector<TPluginCommandRow> Commands;
};

TPlugin plugin;
std::string dataDir;
// Empty means no tour: main then starts no timer.
std::string tourDir;
HWND hostWindow = nullptr;

void Fail(const std::string& message) {
  std::fprintf(stderr, "plugdeck-host: %s\n", message.c_str());
  MessageBoxA(nullptr, message.c_str(), "plugdeck host", MB_OK | MB_ICONERROR);
}

// Cuts before the last slash, so callers add their own: C:\tools\plugdeck-host.exe gives C:\tools.
// A path without a slash gives ".".
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? "." : folder.substr(0, slash);
}

// Loads the DLL and finds the four exports; a clear message for each way this can fail.
bool Load(const std::string& path) {
  std::string error;
  if (plugin.Library.Load(path, error)) return true;
  Fail(error);
  return false;
}

void Query() {
  plugin.Identity = plugin.Library.Query();
  for (unsigned index = 1; index <= plugin.Identity.CommandCount; ++index) {
    TPluginCommandRow row;
    if (plugin.Library.Function(static_cast<int>(index), row)) plugin.Commands.push_back(row);
  }
}

// Takes a position in plugin.Commands, counted from 0. Anything past the end is ignored, as ids
// come straight from a message.
void RunCommand(size_t index) {
  if (index < plugin.Commands.size() && plugin.Commands[index].Proc) plugin.Commands[index].Proc(0);
}

HMENU BuildMenu() {
  HMENU bar = CreateMenu();
  HMENU commands = CreatePopupMenu();
  std::string identity = plugin.Identity.Name + " " + plugin.Identity.Version;
  AppendMenuA(commands, MF_STRING | MF_GRAYED, 0, identity.c_str());
  AppendMenuA(commands, MF_SEPARATOR, 0, nullptr);
  for (size_t i = 0; i < plugin.Commands.size(); ++i)
    AppendMenuA(commands, MF_STRING, kFirstCommandId + i, plugin.Commands[i].Caption.c_str());
  AppendMenuA(commands, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(commands, MF_STRING, kQuitId, "&Esci");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(commands), "&Plug-in");
  return bar;
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  std::vector<std::string> lines = {
      plugin.Identity.Name + " " + plugin.Identity.Version + " (" + plugin.Identity.Id + ")",
      plugin.Identity.Description, "Data folder: " + dataDir, "Commands:"};
  for (const TPluginCommandRow& c : plugin.Commands)
    lines.push_back("    " + c.Caption + "  [" + c.CommandName + "]");
  int y = 8;
  for (const std::string& line : lines) {
    TextOutA(dc, 10, y, line.c_str(), static_cast<int>(line.size()));
    y += 16;
  }
  SelectObject(dc, old);
  EndPaint(window, &paint);
}

// ---- The tour -------------------------------------------------------------------------------

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A hidden window counts as absent, so the steps that wait for a form to go are satisfied whether
// it is hidden or destroyed.
HWND Visible(HWND window) {
  return window && IsWindowVisible(window) ? window : nullptr;
}
HWND FindForm(const char* cls, const char* caption) {
  return Visible(FindWindowA(cls, caption));
}
// #32770 is the system's own class for dialogs, message boxes included, so the caption alone tells
// them apart.
HWND FindBox(const char* caption) {
  return Visible(FindWindowA("#32770", caption));
}
// Imitates a button click by posting it, so the call returns even when the click opens a modal
// box. With a null form nothing is posted, and the tour step then waits until its time runs out.
void Press(HWND form, int id) {
  if (form)
    PostMessageA(form, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(form, id)));
}

// A step acts (without waiting: what blocks runs from a posted message), then waits until
// `Ready` gives the window to take, or true without a picture.
struct TStep {
  const char* Picture;  // nullptr: no picture
  std::function<void()> Act;
  std::function<HWND()> Ready;
  std::function<HWND()> Over = nullptr;  // a window over it that the picture takes in too
};

std::vector<TStep> TourSteps() {
  auto command = [](size_t index) {
    return [index] { PostMessageA(hostWindow, WM_COMMAND, kFirstCommandId + index, 0); };
  };
  using F = pv::ui::TWin32Forms;
  auto main = [] { return FindForm(F::kMainClass, "Gestione Pagine"); };
  auto mainHidden = [main] { return main() ? nullptr : hostWindow; };
  auto editor = [] { return FindForm(F::kFFiltriClass, "FFiltri"); };
  auto about = [] { return FindForm(F::kAboutClass, "About"); };
  // The change prompt asks Yes, No or Cancel; the notice of a failing page has OK alone.
  auto prompt = [] {
    HWND box = FindBox("ATTENZIONE");
    return box && GetDlgItem(box, IDYES) ? box : nullptr;
  };
  auto notice = [] {
    HWND box = FindBox("ATTENZIONE");
    return box && !GetDlgItem(box, IDYES) ? box : nullptr;
  };
  auto hint = [] { return Visible(FindWindowA(F::kHintClass, nullptr)); };
  return {
      {"host-window", [] {}, [] { return Visible(hostWindow); }},
      {"management-window", command(1), main},
      {"filter-editor", [main] { Press(main(), F::kIdFiltri); }, editor},
      {nullptr, [editor] { Press(editor(), F::kIdFiltriChiudi); },
       [editor] { return editor() ? nullptr : hostWindow; }},
      {"input-box-url", [main] { Press(main(), F::kIdAggiungi); },
       [] {
         HWND box = FindBox("Nuovo URL");
         if (box) SetDlgItemTextA(box, 100, "http://127.0.0.1:8080/orari.html");
         return box;
       }},
      {nullptr, [] { Press(FindBox("Nuovo URL"), IDCANCEL); },
       [] { return FindBox("Nuovo URL") ? nullptr : hostWindow; }},
      {nullptr, [main] { Press(main(), F::kIdChiudi); }, mainHidden},
      {"input-box-interval", command(2),
       [] {
         HWND box = FindBox("Tempo di controllo");
         if (box) SetDlgItemTextA(box, 100, "300");
         return box;
       }},
      {nullptr, [] { Press(FindBox("Tempo di controllo"), IDCANCEL); },
       [] { return FindBox("Tempo di controllo") ? nullptr : hostWindow; }},
      {"about-box", command(3), about},
      {nullptr, [about] { Press(about(), F::kIdOKButton); },
       [about] { return about() ? nullptr : hostWindow; }},
      {"prompt", command(0), prompt},
      // The run goes on to the page that moved away: its notice comes once the prompt is gone.
      {nullptr, [prompt] { Press(prompt(), IDCANCEL); },
       [prompt] { return prompt() ? nullptr : hostWindow; }},
      {"notice", [] {}, notice},
      {nullptr, [notice] { Press(notice(), IDOK); }, [notice] { return notice() ? nullptr : hostWindow; }},
      // The moved page, selected with the keyboard: its mark and its hint.
      {"management-window-failing", [main] { PostMessageA(hostWindow, WM_COMMAND, kFirstCommandId + 1, 0); },
       [main, hint] {
         HWND form = main();
         if (!form) return static_cast<HWND>(nullptr);
         HWND list = GetDlgItem(form, F::kIdurllist);
         if (!hint()) {
           SetFocus(list);
           if (SendMessageA(list, LB_GETCURSEL, 0, 0) != 1) SendMessageA(list, LB_SETCURSEL, 1, 0);
           PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
           return static_cast<HWND>(nullptr);
         }
         return form;
       },
       hint},
      {nullptr, [main] { Press(main(), F::kIdChiudi); }, mainHidden},
  };
}

struct TTour {
  std::vector<TStep> Steps = TourSteps();
  size_t Step = 0;
  // Acting leads to Waiting, then to Shooting and back to Acting for the next step. A step without
  // a picture skips Shooting.
  enum { Acting, Waiting, Shooting } State = Acting;
  // Start of the current wait in milliseconds. Elapsed time is an unsigned difference, so it
  // survives the counter's wrap: from 0xFFFFFF00 to 0x100 is still 512.
  DWORD Since = 0;
  bool Busy = false;
} tour;

void TourTick() {
  if (tour.Busy) return;  // a tick from a loop nested in our own action
  tour.Busy = true;
  if (tour.Step >= tour.Steps.size()) {
    KillTimer(hostWindow, kTourTimer);
    PostMessageA(hostWindow, WM_CLOSE, 0, 0);
  } else {
    TStep& step = tour.Steps[tour.Step];
    std::string base = tourDir + "\\" + (step.Picture ? step.Picture : "");
    switch (tour.State) {
      case TTour::Acting:
        tour.Since = GetTickCount();
        tour.State = TTour::Waiting;
        step.Act();
        break;
      case TTour::Waiting:
        if (HWND window = step.Ready()) {
          if (!step.Picture) {
            ++tour.Step;
            tour.State = TTour::Acting;
            break;
          }
          RECT r;
          GetWindowRect(window, &r);
          if (HWND over = step.Over ? step.Over() : nullptr) {
            RECT o;
            GetWindowRect(over, &o);
            UnionRect(&r, &r, &o);
          }
          std::ofstream(base + ".ready")
              << r.left << ' ' << r.top << ' ' << (r.right - r.left) << ' ' << (r.bottom - r.top) << '\n';
          tour.State = TTour::Shooting;
          tour.Since = GetTickCount();
        } else if (GetTickCount() - tour.Since > 15000) {
          std::ofstream(tourDir + "\\failed")
              << "step " << tour.Step << " " << (step.Picture ? step.Picture : "(no picture)") << '\n';
          tour.Step = tour.Steps.size();
        }
        break;
      case TTour::Shooting:
        if (Exists(base + ".done")) {
          ++tour.Step;
          tour.State = TTour::Acting;
        } else if (GetTickCount() - tour.Since > 60000) {
          tour.Step = tour.Steps.size();
        }
        break;
    }
  }
  tour.Busy = false;
}

// ---- The host window ------------------------------------------------------------------------

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Serves the menu and the tour's posted commands alike; the id is in the low word.
    case WM_COMMAND:
      if (LOWORD(wParam) == kQuitId) {
        DestroyWindow(window);
      } else if (LOWORD(wParam) >= kFirstCommandId) {
        RunCommand(LOWORD(wParam) - kFirstCommandId);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kTourTimer) TourTick();
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_DESTROY:
      // Only ends the loop in main; the plug-in is freed there afterwards, not from inside a
      // window message.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string pluginPath = ProgramFolder() + "\\Pagevigil.dll";
  dataDir = ProgramFolder() + "\\data";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plugin" && i + 1 < argc) {
      pluginPath = argv[++i];
    } else if (arg == "--data" && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (arg == "--tour" && i + 1 < argc) {
      tourDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: plugdeck-host.exe [--plugin DLL] [--data FOLDER] [--tour FOLDER]\n");
      return 2;
    }
  }
  CreateDirectoryA(dataDir.c_str(), nullptr);
  if (!Load(pluginPath)) return 1;
  Query();

  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "PlugdeckHost";
  RegisterClassExA(&wc);
  std::string title = "plugdeck host - " + plugin.Identity.Name;
  hostWindow = CreateWindowExA(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 520, 220,
                               nullptr, BuildMenu(), wc.hInstance, nullptr);
  ShowWindow(hostWindow, SW_SHOWNORMAL);
  UpdateWindow(hostWindow);

  if (!plugin.Library.Init(dataDir)) Fail("plugdeckinit failed for " + pluginPath);
  if (!tourDir.empty()) SetTimer(hostWindow, kTourTimer, 50, nullptr);

  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  plugin.Library.Free();
  // What the plug-in left to its own messages (forms destroyed once a box unwound) runs
  // before its code goes.
  for (int i = 0; i < 20; ++i) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  plugin.Library.Unload();
  return 0;
}
