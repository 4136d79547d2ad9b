// What the forms of libpagevigil.so need of Qt: a QApplication in the host's thread, and the
// event loop for deleting them late.
#include <QTimer>
#include <cstdio>
#include <string>

#include "host/Forms.h"
#include "platform/qt/QtWindowThread.h"
#include "ui/qt/QtForms.h"

namespace pv::host::toolkit {

bool FormsMayRunHere() {
  // Without a QApplication in this thread, creating a window would abort the host's process.
  std::string problem = platform::QtWindowProblem();
  if (problem.empty()) return true;
  std::fprintf(stderr,
               "Pagevigil: cannot start: %s. The host must create a QApplication and call "
               "plugdeckinit in its thread.\n",
               problem.c_str());
  return false;
}

std::unique_ptr<ui::TForms> MakeForms(const std::string& dataDir) {
  return std::make_unique<ui::TQtForms>(dataDir);
}

// Holds nothing: the deletion is queued on Qt's event loop, which a Qt host leaves before it
// unloads its plug-ins (plugdeck-host does).
void HoldLibrary() {}

void DeleteFromEventLoop(ui::TForms* forms) {
  QTimer::singleShot(0, [forms] { delete forms; });
}

}  // namespace pv::host::toolkit
