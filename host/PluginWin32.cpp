// The forms of Pagevigil.dll: plain Win32 windows, created in plugdeckinit's thread.
#include <string>
#include <vector>

#include "host/Forms.h"
#include "platform/win32/WinHeaders.h"
#include "ui/Main.h"
#include "ui/win32/Win32Forms.h"

namespace pv::host {
namespace {

ui::TWin32Forms* forms = nullptr;
// Forms whose handler still waited in a modal box at plugdeckfree, once that box has returned:
// destroyed from the message loop, after the handler's frames.
std::vector<ui::TWin32Forms*> lingering;

void CALLBACK DestroyLingering(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  std::vector<ui::TWin32Forms*> ended;
  ended.swap(lingering);
  for (ui::TWin32Forms* f : ended) delete f;
}

}  // namespace

bool StartForms(const std::string& dataDir) {
  if (!forms) forms = new ui::TWin32Forms(dataDir);
  return true;
}

ui::TMain* FormsMain() {
  return forms ? &forms->Main() : nullptr;
}

void EndForms() {
  ui::TWin32Forms* ending = forms;
  forms = nullptr;
  if (!ending) return;
  // Close ends the run first: nothing of it may touch the windows or the timer once they go.
  ending->Close();
  if (ending->Main().InModal()) {
    // A handler still waits in a box that Close() ended: its frames unwind first; a thread
    // timer of this thread destroys the forms from the message loop after it.
    ending->Main().SetOnModalsEnded([ending] {
      lingering.push_back(ending);
      SetTimer(nullptr, 0, 0, DestroyLingering);
    });
  } else {
    delete ending;
  }
}

}  // namespace pv::host
