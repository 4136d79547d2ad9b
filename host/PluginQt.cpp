// The forms of libpagevigil.so: Qt widgets in the host's QApplication thread.
#include <QTimer>
#include <cstdio>
#include <string>

#include "host/Forms.h"
#include "platform/qt/QtWindowThread.h"
#include "ui/Main.h"
#include "ui/qt/QtForms.h"

namespace pv::host {
namespace {

ui::TQtForms* forms = nullptr;

}  // namespace

bool StartForms(const std::string& dataDir) {
  // Without a QApplication in this thread, creating a window would abort the host's process.
  std::string problem = platform::QtWindowProblem();
  if (!problem.empty()) {
    std::fprintf(stderr,
                 "Pagevigil: cannot start: %s. The host must create a QApplication and call "
                 "plugdeckinit in its thread.\n",
                 problem.c_str());
    return false;
  }
  if (!forms) forms = new ui::TQtForms(dataDir);
  return true;
}

ui::TMain* FormsMain() {
  return forms ? &forms->Main() : nullptr;
}

void EndForms() {
  ui::TQtForms* ending = forms;
  forms = nullptr;
  if (!ending) return;
  ending->Close();
  if (ending->Main().InModal()) {
    // A handler still waits in a box that Close() ended: its frames go first, the forms
    // after it, from the event loop.
    ending->Main().SetOnModalsEnded([ending] { QTimer::singleShot(0, [ending] { delete ending; }); });
  } else {
    delete ending;
  }
}

}  // namespace pv::host
