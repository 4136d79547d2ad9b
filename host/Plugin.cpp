// The four exports and the command procedures of libpagevigil.so / Pagevigil.dll's Qt build.
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

// The exports are the only symbols of default visibility; the version script hides the rest.
#pragma GCC visibility push(default)
#include "host/Pagevigil.h"
#pragma GCC visibility pop
#include "pagevigil/Version.h"
#include "platform/qt/QtWindowThread.h"
#include "ui/Main.h"
#include "ui/qt/QtForms.h"

namespace pv::host {
namespace {

constexpr const char* kId = "PGVIGL";
constexpr const char* kName = "Page Vigil";
constexpr const char* kVersion = PV_VERSION;
constexpr const char* kDescription = "Monitora i siti preferiti e avvisa l'utente in caso di modifiche";
constexpr uint8_t kCommandCount = 4;

// The forms between plugdeckinit and plugdeckfree; null before, after, and when init failed.
ui::TQtForms* forms = nullptr;

void Copy(char* buffer, const char* text) {
  if (buffer) std::memcpy(buffer, text, std::strlen(text) + 1);
}

// A command runs only while the forms exist; nothing it raises reaches the host.
template <typename Fn>
int32_t RunCommand(Fn fn) {
  try {
    if (forms) fn(forms->Main());
  } catch (...) {
  }
  return 1;
}

int32_t PV_CALL CheckProc(int32_t) {
  return RunCommand([](ui::TMain& main) { main.CommandCheck(); });
}
int32_t PV_CALL GestioneProc(int32_t) {
  return RunCommand([](ui::TMain& main) { main.CommandGestione(); });
}
int32_t PV_CALL FrequenzaProc(int32_t) {
  return RunCommand([](ui::TMain& main) { main.CommandFrequenza(); });
}
int32_t PV_CALL AboutProc(int32_t) {
  return RunCommand([](ui::TMain& main) { main.CommandAbout(); });
}

struct TCommandRow {
  const char* Caption;
  const char* CommandName;
  TCommandProc Proc;
};

constexpr TCommandRow kCommands[] = {
    {"Check", "pgvgltrcheck", CheckProc},
    {"Gestione Pagine", "pgvglrgestpagine", GestioneProc},
    {"Frequenza Controllo", "pgvgltrfreq", FrequenzaProc},
    {"About", "pgvgltrabout", AboutProc},
};

}  // namespace
}  // namespace pv::host

using namespace pv::host;

extern "C" {

int32_t PV_CALL plugdeckquery(TPluginInfo* info) {
  if (!info) return 1;
  Copy(info->Id, kId);
  Copy(info->Name, kName);
  Copy(info->Version, kVersion);
  Copy(info->Description, kDescription);
  if (info->CommandCount) *info->CommandCount = kCommandCount;
  return 1;
}

int32_t PV_CALL plugdeckinit(TPluginInit* init) {
  try {
    // Without a QApplication in this thread, creating a window would abort the host's process.
    std::string problem = pv::platform::QtWindowProblem();
    if (!problem.empty()) {
      std::fprintf(stderr,
                   "Pagevigil: cannot start: %s. The host must create a QApplication and call "
                   "plugdeckinit in its thread.\n",
                   problem.c_str());
      return 0;
    }
    if (forms) return 1;  // already running
    std::string dataDir = init && init->DataFolder ? init->DataFolder : "";
    forms = new pv::ui::TQtForms(dataDir);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Pagevigil: cannot start: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Pagevigil: cannot start\n");
  }
  return 0;
}

int32_t PV_CALL plugdeckfunction(TPluginCommand* command) {
  if (!command) return 0;
  uint8_t index = command->Index;
  if (index < 1 || index > kCommandCount) return 0;
  const TCommandRow& row = kCommands[index - 1];
  Copy(command->Caption, row.Caption);
  Copy(command->CommandName, row.CommandName);
  if (command->Proc) *command->Proc = row.Proc;
  return 1;
}

int32_t PV_CALL plugdeckfree(void*) {
  try {
    pv::ui::TQtForms* ending = forms;
    forms = nullptr;
    if (!ending) return 1;
    ending->Close();
    if (ending->Main().InModal()) {
      // A handler still waits in a box that Close() ended: its frames go first, the forms
      // after it, from the event loop.
      ending->Main().SetOnModalsEnded([ending] { QTimer::singleShot(0, [ending] { delete ending; }); });
    } else {
      delete ending;
    }
  } catch (...) {
  }
  return 1;
}

}  // extern "C"
