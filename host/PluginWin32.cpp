// What the forms of Pagevigil.dll need of Win32: the data folder's name in the ANSI code page,
// and this module kept loaded for forms that outlive plugdeckfree.
#include <string>
#include <string_view>
#include <vector>

#include "host/Forms.h"
#include "platform/win32/Win32Dialogs.h"
#include "ui/win32/Win32Forms.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "platform/win32/WinHeaders.h"

namespace pv::host {
namespace {

// Forms whose handler still waited in a modal box at plugdeckfree, once that box has returned:
// destroyed from the message loop, after the handler's frames.
std::vector<ui::TForms*> lingering;
// The references to this module taken at plugdeckfree for those forms: a host may call
// FreeLibrary right after plugdeckfree, from a handler run inside one of our modal loops, and
// that loop and the handler around it must still have their code when control comes back.
std::vector<HMODULE> pins;

HMODULE PinThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&PinThisModule),
                          &module))
    return nullptr;
  return module;
}

struct TUnpin {
  HMODULE Module;
  HWND Witness;  // a window of the system's class in the window thread
};

// Drops a pin once the window thread has left our code. That thread only returns after
// starting this one, so the first message it takes in (WM_CLOSE to the witness, which the
// system's class answers by destroying the window) comes from the host's own loop. A thread
// that exits without taking messages destroys the witness too, which ends the wait as well.
DWORD WINAPI UnpinThread(void* parameter) {
  TUnpin unpin = *static_cast<TUnpin*>(parameter);
  delete static_cast<TUnpin*>(parameter);
  SendMessageA(unpin.Witness, WM_CLOSE, 0, 0);
  FreeLibraryAndExitThread(unpin.Module, 0);
}

void UnpinLater(HMODULE module) {
  HWND witness = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  auto* unpin = new TUnpin{module, witness};
  HANDLE thread = witness ? CreateThread(nullptr, 0, UnpinThread, unpin, 0, nullptr) : nullptr;
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Without a thread to drop it, the pin stays: the module is then unloaded with the process,
  // which is better than unloading it under our own frames.
  delete unpin;
  if (witness) DestroyWindow(witness);
}

void CALLBACK DestroyLingering(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::vector<ui::TForms*> ended;
  ended.swap(lingering);
  for (ui::TForms* f : ended) delete f;
  std::vector<HMODULE> dropped;
  dropped.swap(pins);
  // Last: nothing of this module runs in this thread after these but the way back out.
  for (HMODULE module : dropped) UnpinLater(module);
}

}  // namespace

// Whether the host could hand over the folder's name at all: the records carry it in the ANSI
// code page, and a name with letters outside it (Cyrillic on a Western system) arrives with
// '?' in their place. No Windows path holds '?' but in the "\\?\" prefix.
bool Representable(std::string_view folder) {
  if (folder.starts_with("\\\\?\\")) folder.remove_prefix(4);
  return folder.find('?') == std::string_view::npos;
}

namespace toolkit {

bool FormsMayRunHere() {
  return true;
}

std::unique_ptr<ui::TForms> MakeForms(const std::string& dataDir) {
  if (!Representable(dataDir)) {
    // Refused at once and said so: a folder of that name cannot be reached, and a plug-in that
    // started without one would lose every page the user added.
    platform::TWin32Dialogs().ShowError("Unable to use the data folder " + dataDir +
                                        ": its name has letters that the system code page cannot hold");
    return nullptr;
  }
  return std::make_unique<ui::TWin32Forms>(dataDir);
}

// Until then the module stays loaded whatever the host does.
void HoldLibrary() {
  if (HMODULE pin = PinThisModule()) pins.push_back(pin);
}

// A thread timer of this thread destroys the forms from the message loop.
void DeleteFromEventLoop(ui::TForms* forms) {
  lingering.push_back(forms);
  SetTimer(nullptr, 0, 0, DestroyLingering);
}

}  // namespace toolkit
}  // namespace pv::host
