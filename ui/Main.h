// The management window: the list of watched pages, the check timer chtim and the handlers
// behind the host's commands. It is also the window thread's side of every check run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Status.h"
#include "ui/Views.h"
#include "watch/CheckCycle.h"
#include "watch/PageStore.h"

namespace pv::platform {
class TDialogs;
class TTimer;
class TWindowThread;
}  // namespace pv::platform

namespace pv::ui {

class TAboutBox;
class TFFiltri;

// The management window's controls and services. Every pointer must outlive the TMain.
struct TMainViews {
  TFormView* Form = nullptr;
  TListBoxView* urllist = nullptr;
  platform::TTimer* chtim = nullptr;
  platform::TDialogs* Dialogs = nullptr;
  platform::TWindowThread* WindowThread = nullptr;
  // Opens an address with the user's default handler; when empty, platform::ShellOpen, whose
  // failure to start the opener, or the opener's own early failure, shows the error box with
  // the reason.
  std::function<void(const std::string&)> OpenAddress;
};

class TMain : public watch::TRunHost {
 public:
  TMain(std::string dataDir, TMainViews views);
  ~TMain() override;  // Shutdown()
  TMain(const TMain&) = delete;
  TMain& operator=(const TMain&) = delete;

  // The forms the management window owns; set before the first handler runs.
  void SetFilterEditor(TFFiltri* editor) { FFiltri_ = editor; }
  void SetAboutBox(TAboutBox* about) { AboutBox_ = about; }

  // Handlers.
  void FormCreate();
  void GestioneClick();
  // The window was minimised or restored (by the user or the desktop).
  void FormWindowStateChange();
  void AggiungiClick();
  void BitBtn1Click();
  void BitBtn2Click();
  void FiltriClick();
  void Tempo1Click();
  void About1Click();
  // Also Enter on a page of the list. A double click beside the items never comes here.
  void urllistDblClick();
  void chtimTimer();
  // Refills the list from PageList and selects the entry at `selected` (held within the list;
  // none when the list is empty).
  void FillUrlList(int selected = 0);
  void LoadInterval();
  void SaveInterval(const std::string& text);  // throws watch::StoreError after applying it

  // The host's commands 1 to 4. While a modal box or the filter editor is open, commands 2 to 4
  // do nothing, so that no handler runs inside another; "Check" only starts a thread, or, while
  // a run's prompt waits, brings that prompt to the front. "Gestione Pagine" and "About" bring
  // their window back when it is already shown.
  void CommandCheck();
  void CommandGestione();
  void CommandFrequenza();
  void CommandAbout();

  // A modal box or the filter editor is open (a handler waits in it).
  bool InModal() const { return modalDepth_ > 0; }

  // Shutdown: stops a running check (its prompt answers Cancel), and makes handlers that are
  // still waiting in a modal box skip their remaining steps. Idempotent.
  void Shutdown();
  bool ShutDown() const { return shutDown_; }

  // Runs when the last modal box closes after Shutdown (the owner then destroys the forms).
  void SetOnModalsEnded(std::function<void()> fn) { onModalsEnded_ = std::move(fn); }

  watch::TPageStore& Store() { return store_; }
  watch::TCheckCycle& Cycle() { return *cycle_; }
  TFormView& Form() { return *views_.Form; }
  TListBoxView& urllist() { return *views_.urllist; }
  platform::TTimer& chtim() { return *views_.chtim; }

  // watch::TRunHost
  void PostToWindowThread(std::function<void()> fn) override;
  void StopCheckTimer() override;
  void StartCheckTimer() override;
  platform::TAnswer AskUser(const std::string& text, const std::string& caption, platform::TAskKind kind,
                            platform::CancelToken& stop) override;
  void OpenAddress(const std::string& url) override;
  void OutcomeChanged(const std::string& key) override;

 private:
  // The mark and hint of list item `index`, for the page `key`.
  void ShowOutcome(int index, std::string_view key);
  class TModal;
  // Runs a handler body: an error stops it and shows the error box; nothing escapes.
  void Guard(const std::function<void()>& body);
  std::string InputBox(const std::string& caption, const std::string& prompt);
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text);
  bool Confirm(const std::string& caption, const std::string& question);
  void ShowError(const std::string& message);
  // Reports of the opener's failures from any thread, also from one that outlives the TMain.
  struct TOpenerReports;
  static void ReportOpenFailure(const std::shared_ptr<TOpenerReports>& reports,
                                const platform::TStatus& status);
  int IndexOfKey(std::string_view key) const;  // in PageList; -1 when not there

  TMainViews views_;
  watch::TPageStore store_;
  std::unique_ptr<watch::TCheckCycle> cycle_;
  TFFiltri* FFiltri_ = nullptr;
  TAboutBox* AboutBox_ = nullptr;
  int modalDepth_ = 0;
  bool shutDown_ = false;
  std::function<void()> onModalsEnded_;
  std::shared_ptr<TOpenerReports> openerReports_;
};

}  // namespace pv::ui
