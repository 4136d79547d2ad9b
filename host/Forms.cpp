// Starting and ending the forms, the same for every toolkit.
#include "host/Forms.h"

#include "ui/Forms.h"
#include "ui/Main.h"

namespace pv::host {
namespace {

ui::TForms* forms = nullptr;

}  // namespace

bool StartForms(const std::string& dataDir) {
  if (!toolkit::FormsMayRunHere()) return false;
  if (!forms) forms = toolkit::MakeForms(dataDir).release();
  return forms != nullptr;
}

ui::TMain* FormsMain() {
  return forms ? &forms->Main() : nullptr;
}

void EndForms() {
  ui::TForms* ending = forms;
  forms = nullptr;
  if (!ending) return;
  // Close ends the run first: nothing of it may touch the windows or the timer once they go.
  ending->Close();
  if (ending->Main().InModal()) {
    // A handler still waits in a box that Close() ended: its frames unwind first, and the
    // forms are deleted from the event loop after it.
    toolkit::HoldLibrary();
    ending->Main().SetOnModalsEnded([ending] { toolkit::DeleteFromEventLoop(ending); });
  } else {
    delete ending;
  }
}

}  // namespace pv::host
