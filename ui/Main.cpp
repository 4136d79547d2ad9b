#include "ui/Main.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "platform/WindowThread.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "watch/PageAddress.h"

namespace pv::ui {

namespace {

// The window's own texts, written here in UTF-16 so that their accented letters reach the
// system code page whatever the source's encoding.
std::string Text(std::u16string_view text) {
  return platform::NarrowSystem(text);
}

std::string AddressShape() {
  return Text(
      u"Un indirizzo ha la forma https://www.esempio.it/pagina.html (oppure http:// o ftp://); "
      u"se manca lo schema si aggiunge https://.");
}

std::string RefusedAddress(const std::string& typed, const watch::TCheckedAddress& checked) {
  std::string why;
  switch (checked.Fault) {
    case watch::TAddressFault::Scheme:
      why = Text(u"Lo schema \"") + checked.Scheme +
            Text(u"\" non si pu\u00f2 controllare: solo http://, https:// e ftp://.");
      break;
    case watch::TAddressFault::NoHost:
      why = Text(u"Manca il nome del sito.");
      break;
    case watch::TAddressFault::Port:
      why = Text(u"La porta deve essere un numero da 1 a 65535.");
      break;
    case watch::TAddressFault::TooLong:
      why = Text(u"\u00c8 troppo lungo: al massimo ") + std::to_string(watch::kMaxAddressLength) +
            Text(u" caratteri.");
      break;
    default:
      why = Text(u"Contiene un carattere che un indirizzo non pu\u00f2 contenere.");
      break;
  }
  return Text(u"Indirizzo non valido:") + "\n" + typed + "\n\n" + why + "\n\n" + AddressShape();
}

}  // namespace

// Marks a handler waiting in a modal box, so that the host's commands leave it alone.
class TMain::TModal {
 public:
  explicit TModal(TMain& main) : main_(main) { ++main_.modalDepth_; }
  // Runs on exceptions too, so a box that throws cannot leave the depth above zero and block the
  // commands.
  ~TModal() {
    if (--main_.modalDepth_ == 0 && main_.shutDown_ && main_.onModalsEnded_) {
      // The handler's frames are still on the stack: the owner acts once they are gone.
      main_.views_.WindowThread->Post(main_.onModalsEnded_);
    }
  }

 private:
  TMain& main_;
};

// The opener's reaper thread reports up to 10 s after the start, so possibly while or after the
// forms end: `main` is cleared under the lock by Shutdown, in the window thread, so a report
// posts only while the window thread's objects exist, and a posted one that runs afterwards
// finds nobody. The reaper keeps the library mapped for this code.
struct TMain::TOpenerReports {
  std::mutex lock;
  TMain* main = nullptr;
};

TMain::TMain(std::string dataDir, TMainViews views)
    : views_(std::move(views)),
      store_(std::move(dataDir)),
      openerReports_(std::make_shared<TOpenerReports>()) {
  openerReports_->main = this;
  if (!views_.OpenAddress)
    views_.OpenAddress = [reports = openerReports_](const std::string& url) {
      ReportOpenFailure(reports, platform::ShellOpen(url, [reports](const platform::TStatus& status) {
                          ReportOpenFailure(reports, status);
                        }));
    };
  views_.chtim->SetOnTimer([this] { chtimTimer(); });
  // While another program holds the folder's lock the windows keep answering, and a quit or
  // plugdeckfree ends the wait at once.
  store_.SetLockPause([this](std::chrono::milliseconds step) {
    return !shutDown_ && views_.WindowThread->RunEventsFor(step) && !shutDown_;
  });
  cycle_ = std::make_unique<watch::TCheckCycle>(store_, *this);
}

TMain::~TMain() {
  Shutdown();
  // The timer outlives this object and its callback captures this, so it has to be detached here.
  views_.chtim->SetOnTimer(nullptr);
}

void TMain::Guard(const std::function<void()>& body) {
  try {
    body();
  } catch (const watch::StoreWaitEnded&) {
    // The host quits: no box.
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

std::string TMain::InputBox(const std::string& caption, const std::string& prompt) {
  TModal modal(*this);
  return views_.Dialogs->InputBox(caption, prompt, std::string());
}

bool TMain::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  TModal modal(*this);
  return views_.Dialogs->InputQuery(caption, prompt, text);
}

bool TMain::Confirm(const std::string& caption, const std::string& question) {
  TModal modal(*this);
  return views_.Dialogs->Confirm(caption, question);
}

void TMain::ShowError(const std::string& message) {
  // After Shutdown errors are dropped, since a new box would open behind CloseAll.
  if (shutDown_) return;
  try {
    TModal modal(*this);
    views_.Dialogs->ShowError(message);
  } catch (...) {
    // The error box itself failed; there is nobody left to tell.
  }
}

// Called in the window thread (a double click), in a run's worker (Yes in the prompt) and in
// the opener's reaper: the box is the window thread's, so it is posted there and comes once
// the caller has moved on.
void TMain::ReportOpenFailure(const std::shared_ptr<TOpenerReports>& reports,
                              const platform::TStatus& status) {
  if (status.Ok()) return;
  const std::string message = status.What + ":\n" + status.Subject + "\n\n" + status.SystemText;
  std::lock_guard<std::mutex> hold(reports->lock);
  if (!reports->main) return;
  reports->main->views_.WindowThread->Post([reports, message] {
    TMain* main = nullptr;
    {
      std::lock_guard<std::mutex> hold(reports->lock);
      main = reports->main;
    }
    if (main) main->ShowError(message);
  });
}

void TMain::FormCreate() {
  Guard([this] {
    store_.StartUp();
    LoadInterval();
    views_.chtim->SetEnabled(true);
  });
}

void TMain::GestioneClick() {
  views_.chtim->SetEnabled(false);
  FillUrlList();
  views_.Form->Show();
  views_.Form->BringToFront();
}

// The checks pause while the window is in use: shown and not minimised. A minimised window lies
// forgotten, and must not keep them off.
void TMain::FormWindowStateChange() {
  if (shutDown_ || !views_.Form->Visible()) return;
  views_.chtim->SetEnabled(views_.Form->Minimised());
}

void TMain::AggiungiClick() {
  Guard([this] {
    std::string typed;
    for (;;) {
      if (!InputQuery("Nuovo URL", "Inserisci l'URL", typed) || shutDown_) return;
      const watch::TCheckedAddress checked = watch::CheckTypedAddress(typed);
      if (checked.Fault == watch::TAddressFault::Empty) return;
      if (checked.Fault == watch::TAddressFault::None) {
        const std::vector<watch::TPageEntry> pages = store_.PageList();
        if (const int existing = watch::FindPageAddress(pages, checked.Address); existing >= 0) {
          // Two entries of one page would ask twice about every change of it.
          views_.urllist->SetItemIndex(existing);
          ShowError(Text(u"La pagina") + "\n" + pages[existing].Address + "\n" +
                    Text(u"\u00e8 gi\u00e0 nella lista."));
          return;
        }
        std::string key;
        {
          TModal waiting(*this);  // the wait for the folder's lock runs the window's events
          key = store_.AddPage(checked.Address);
        }
        FillUrlList(IndexOfKey(key));
        return;
      }
      // Refused: the box comes again with the text as it was typed, to be mended.
      ShowError(RefusedAddress(typed, checked));
      if (shutDown_) return;
    }
  });
}

void TMain::BitBtn1Click() {
  Guard([this] {
    const int index = views_.urllist->ItemIndex();
    if (index < 0) return;
    const std::vector<watch::TPageEntry> pages = store_.PageList();
    if (index >= static_cast<int>(pages.size())) return;
    const watch::TPageEntry entry = pages[static_cast<std::size_t>(index)];
    const std::string question = Text(u"Rimuovere la pagina") + "\n" + entry.Address + "\n" +
                                 Text(
                                     u"dalla lista? Con la pagina si cancellano anche le sue righe "
                                     u"memorizzate e le sue parole filtro.");
    // While the question waits the host's commands wait too, so the list stays as it was shown.
    if (!Confirm(Text(u"Rimuovi pagina"), question) || shutDown_) return;
    {
      TModal waiting(*this);
      store_.RemovePage(index);
    }
    // The page that took its row, or the last one when it was the last.
    FillUrlList(index);
  });
}

void TMain::BitBtn2Click() {
  views_.chtim->SetEnabled(true);
  views_.Form->Hide();
}

void TMain::FiltriClick() {
  Guard([this] {
    int index = views_.urllist->ItemIndex();
    if (index < 0 || !FFiltri_) return;
    std::vector<watch::TPageEntry> pages = store_.PageList();
    if (index >= static_cast<int>(pages.size())) return;
    FFiltri_->Open(store_, pages[index]);
    FFiltri_->Fill();
    TModal modal(*this);
    FFiltri_->ShowModal();
  });
}

void TMain::Tempo1Click() {
  Guard([this] {
    // The interval is kept in milliseconds: 15000 shows as 15, and 1500 as 1 because the division
    // drops the fraction.
    std::string prompt =
        "Inserisci tempo in secondi (corrente: " + std::to_string(views_.chtim->Interval() / 1000) + ")";
    std::string text = InputBox("Tempo di controllo", prompt);
    if (shutDown_ || text.empty()) return;
    SaveInterval(text);
  });
}

void TMain::About1Click() {
  if (AboutBox_) AboutBox_->Show();
}

void TMain::urllistDblClick() {
  Guard([this] {
    int index = views_.urllist->ItemIndex();
    if (index < 0) return;
    std::vector<watch::TPageEntry> pages = store_.PageList();
    if (index >= static_cast<int>(pages.size())) return;
    const std::string url = pages[index].Address;
    // A page stored before addresses were checked may hold one that the browser cannot open
    // (no scheme, another scheme) or that the opener would take for one of its options.
    if (!watch::IsOpenableAddress(url)) {
      ShowError(Text(u"Questo indirizzo non si pu\u00f2 aprire nel browser:") + "\n" + url + "\n\n" +
                AddressShape());
      return;
    }
    views_.OpenAddress(url);
  });
}

void TMain::chtimTimer() {
  if (shutDown_) return;
  cycle_->chtimTimer();
}

void TMain::FillUrlList(int selected) {
  TListBoxView& list = *views_.urllist;
  list.Clear();
  const std::vector<watch::TPageEntry> pages = store_.PageList();
  for (const watch::TPageEntry& entry : pages) list.Add(entry.Address);
  for (std::size_t i = 0; i < pages.size(); ++i) ShowOutcome(static_cast<int>(i), pages[i].Key);
  const int count = list.Count();
  list.SetItemIndex(count == 0 ? -1 : std::clamp(selected, 0, count - 1));
}

int TMain::IndexOfKey(std::string_view key) const {
  const std::vector<watch::TPageEntry> pages = store_.PageList();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].Key == key) return static_cast<int>(i);
  }
  return -1;
}

void TMain::ShowOutcome(int index, std::string_view key) {
  const std::optional<watch::TPageOutcome> outcome = store_.Outcome(key);
  if (!outcome) {
    views_.urllist->SetItemOutcome(index, false, "Non ancora controllata");
    return;
  }
  views_.urllist->SetItemOutcome(index, !outcome->Worked(), watch::OutcomeSummary(*outcome));
}

void TMain::OutcomeChanged(const std::string& key) {
  if (shutDown_) return;
  // The list shows the page list as it was filled; a page added or removed since refills it.
  const std::vector<watch::TPageEntry> pages = store_.PageList();
  if (static_cast<int>(pages.size()) != views_.urllist->Count()) return;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].Key == key) ShowOutcome(static_cast<int>(i), key);
  }
}

void TMain::LoadInterval() {
  views_.chtim->SetInterval(store_.ReadInterval());
}

void TMain::SaveInterval(const std::string& text) {
  uint32_t interval = watch::TPageStore::SecondsTextToInterval(text);
  views_.chtim->SetInterval(interval);
  TModal waiting(*this);
  store_.WriteInterval(interval);
}

void TMain::CommandCheck() {
  try {
    // A run whose prompt waits starts nothing new: the prompt is what there is to show.
    if (!shutDown_ && views_.Dialogs->BringAskToFront()) return;
    chtimTimer();
  } catch (...) {
    // No error reaches the host.
  }
}

void TMain::CommandGestione() {
  if (InModal() || shutDown_) return;
  Guard([this] {
    if (!views_.Form->Visible()) {
      GestioneClick();
    } else {
      // Open already, perhaps behind other windows or minimised: back in front, its list as it
      // is (restoring it pauses the checks again, through FormWindowStateChange).
      views_.Form->BringToFront();
    }
  });
}

void TMain::CommandFrequenza() {
  if (InModal() || shutDown_) return;
  Tempo1Click();
}

void TMain::CommandAbout() {
  if (InModal() || shutDown_) return;
  Guard([this] { About1Click(); });
}

void TMain::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  {
    std::lock_guard<std::mutex> hold(openerReports_->lock);
    openerReports_->main = nullptr;
  }
  cycle_->Shutdown();
  views_.chtim->SetEnabled(false);
  views_.Dialogs->CloseAll();
  views_.Form->Hide();
  if (FFiltri_) FFiltri_->Form().Hide();
  if (AboutBox_) AboutBox_->Form().Hide();
}

void TMain::PostToWindowThread(std::function<void()> fn) {
  views_.WindowThread->Post(std::move(fn));
}

void TMain::StopCheckTimer() {
  views_.chtim->SetEnabled(false);
}

void TMain::StartCheckTimer() {
  if (!shutDown_) views_.chtim->SetEnabled(true);
}

platform::TAnswer TMain::AskUser(const std::string& text, const std::string& caption, platform::TAskKind kind,
                                 platform::CancelToken& stop) {
  return views_.Dialogs->Ask(text, caption, kind, stop);
}

void TMain::OpenAddress(const std::string& url) {
  views_.OpenAddress(url);
}

}  // namespace pv::ui
