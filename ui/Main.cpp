#include "ui/Main.h"

#include <exception>

#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "platform/WindowThread.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"

namespace pv::ui {

// Marks a handler waiting in a modal box, so that the host's commands leave it alone.
class TMain::TModal {
 public:
  explicit TModal(TMain& main) : main_(main) { ++main_.modalDepth_; }
  ~TModal() {
    if (--main_.modalDepth_ == 0 && main_.shutDown_ && main_.onModalsEnded_) {
      // The handler's frames are still on the stack: the owner acts once they are gone.
      main_.views_.WindowThread->Post(main_.onModalsEnded_);
    }
  }

 private:
  TMain& main_;
};

TMain::TMain(std::string dataDir, TMainViews views) : views_(std::move(views)), store_(std::move(dataDir)) {
  if (!views_.OpenAddress) views_.OpenAddress = [](const std::string& url) { platform::ShellOpen(url); };
  views_.chtim->SetOnTimer([this] { chtimTimer(); });
  cycle_ = std::make_unique<watch::TCheckCycle>(store_, *this);
}

TMain::~TMain() {
  Shutdown();
  views_.chtim->SetOnTimer(nullptr);
}

void TMain::Guard(const std::function<void()>& body) {
  try {
    body();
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

void TMain::ShowError(const std::string& message) {
  if (shutDown_) return;
  try {
    TModal modal(*this);
    views_.Dialogs->ShowError(message);
  } catch (...) {
    // The error box itself failed; there is nobody left to tell.
  }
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

void TMain::AggiungiClick() {
  Guard([this] {
    std::string url = InputBox("Nuovo URL", "Inserisci l'URL");
    if (shutDown_ || url.empty()) return;
    store_.AddPage(url);
    FillUrlList();
  });
}

void TMain::BitBtn1Click() {
  Guard([this] {
    int index = views_.urllist->ItemIndex();
    if (index < 0) return;
    store_.RemovePage(index);
    FillUrlList();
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
    std::vector<std::string> pages = store_.PageList();
    if (index >= static_cast<int>(pages.size())) return;
    FFiltri_->FilterFileName = store_.FilterFile(watch::EntryKey(pages[index]));
    FFiltri_->Fill();
    TModal modal(*this);
    FFiltri_->ShowModal();
  });
}

void TMain::Tempo1Click() {
  Guard([this] {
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
    std::vector<std::string> pages = store_.PageList();
    if (index >= static_cast<int>(pages.size())) return;
    views_.OpenAddress(std::string(watch::EntryUrl(pages[index])));
  });
}

void TMain::chtimTimer() {
  if (shutDown_) return;
  cycle_->chtimTimer();
}

void TMain::FillUrlList() {
  TListBoxView& list = *views_.urllist;
  list.Clear();
  const std::vector<std::string> pages = store_.PageList();
  for (const std::string& entry : pages) list.Add(std::string(watch::EntryUrl(entry)));
  for (std::size_t i = 0; i < pages.size(); ++i) ShowOutcome(static_cast<int>(i), watch::EntryKey(pages[i]));
  list.SetItemIndex(list.Count() > 0 ? 0 : -1);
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
  const std::vector<std::string> pages = store_.PageList();
  if (static_cast<int>(pages.size()) != views_.urllist->Count()) return;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (watch::EntryKey(pages[i]) == key) ShowOutcome(static_cast<int>(i), key);
  }
}

void TMain::LoadInterval() {
  views_.chtim->SetInterval(store_.ReadInterval());
}

void TMain::SaveInterval(const std::string& text) {
  uint32_t interval = watch::TPageStore::SecondsTextToInterval(text);
  views_.chtim->SetInterval(interval);
  store_.WriteInterval(interval);
}

void TMain::CommandCheck() {
  try {
    chtimTimer();
  } catch (...) {
    // No error reaches the host.
  }
}

void TMain::CommandGestione() {
  if (InModal() || shutDown_) return;
  Guard([this] {
    if (!views_.Form->Visible()) GestioneClick();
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

int TMain::AskUser(const std::string& text, const std::string& caption, uint32_t style,
                   platform::CancelToken& stop) {
  return views_.Dialogs->Ask(text, caption, style, stop);
}

void TMain::OpenAddress(const std::string& url) {
  views_.OpenAddress(url);
}

}  // namespace pv::ui
