// The four exports and the command procedures of libpagevigil.so and Pagevigil.dll; the forms
// behind them come from host/Forms.h.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

// The exports are the only symbols of default visibility; the version script hides the rest.
#pragma GCC visibility push(default)
#include "host/Pagevigil.h"
#pragma GCC visibility pop
#include "host/Forms.h"
#include "pagevigil/Version.h"
#include "ui/Main.h"

namespace pv::host {
namespace {

constexpr const char* kId = "PGVIGL";
constexpr const char* kName = "Page Vigil";
constexpr const char* kVersion = PV_VERSION;
constexpr const char* kDescription = "Monitora i siti preferiti e avvisa l'utente in caso di modifiche";
// Must equal the number of rows in kCommands: plugdeckfunction checks the index against this, not
// against the array.
constexpr uint8_t kCommandCount = 4;

// Copies the terminator too, so "Page Vigil" takes 11 bytes of the host's buffer. A null buffer is
// skipped.
void Copy(char* buffer, const char* text) {
  if (buffer) std::memcpy(buffer, text, std::strlen(text) + 1);
}

// A command runs only while the forms exist; nothing it raises reaches the host.
template <typename Fn>
int32_t RunCommand(Fn fn) {
  try {
    // Asked anew on each call, since the host may still hold a procedure's address after
    // plugdeckfree; FormsMain is then null and the command does nothing.
    if (ui::TMain* main = FormsMain()) fn(*main);
  } catch (...) {
  }
  // The result is 1 even when no forms exist or the command threw.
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

// A row's position is the host's command number less one: Index 1 answers with Check, Index 4 with
// About. Reordering the rows renumbers the commands.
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
    // A null record and a null folder both give an empty string.
    std::string dataDir = init && init->DataFolder ? init->DataFolder : "";
    // Forms that already exist are kept, so a second call without plugdeckfree makes no second
    // set.
    return StartForms(dataDir) ? 1 : 0;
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
  // Checked before the index is lowered by one; 0 and 5 return 0 with the record untouched.
  if (index < 1 || index > kCommandCount) return 0;
  const TCommandRow& row = kCommands[index - 1];
  Copy(command->Caption, row.Caption);
  Copy(command->CommandName, row.CommandName);
  if (command->Proc) *command->Proc = row.Proc;
  return 1;
}

int32_t PV_CALL plugdeckfree(void*) {
  // An exception must not unwind into a C host, so a failed ending is swallowed and still reports
  // 1.
  try {
    EndForms();
  } catch (...) {
  }
  return 1;
}

}  // extern "C"
