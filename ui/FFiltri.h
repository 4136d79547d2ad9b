// The filter editor: the filter words of one watched page, one per line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/Views.h"
#include "watch/PageEntry.h"

namespace pv::platform {
class TDialogs;
}
namespace pv::watch {
class TPageStore;
}

namespace pv::ui {

// The editor's text for the bytes of a filter file: every lone CR and every lone LF becomes
// CR LF (CR LF pairs stay as they are).
std::string FilterFileToMemoText(std::string_view bytes);

// What the error box of a failed save adds after the reason.
inline constexpr const char* kUnsavedKept =
    "Le parole scritte non sono andate perse: riaprendo l'editor di questa pagina si ritrovano.";

class TFFiltri {
 public:
  TFFiltri(TFormView& form, TMemoView& memo, platform::TDialogs& dialogs);

  // The full path of the filter file being edited; the management window sets it through Open.
  std::string FilterFileName;

  // The page whose words are edited: its key and address in `store`, which saves them and
  // must outlive the editor's use; sets FilterFileName.
  void Open(watch::TPageStore& store, watch::TPageEntry page);

  // Empties the memo and, when FilterFileName exists, loads it (filling rule above); the text
  // of a save that failed for this same page comes back instead, once.
  // Throws std::runtime_error when the file exists but cannot be read.
  void Fill();
  // "&Salva": writes the memo's whole text to FilterFileName, replacing the file, holding the
  // data folder's lock as every change of the settings does; a failure (the lock held by
  // another program, the page removed by another, the write) shows the error box with why and
  // leaves the old file whole. The editor closes all the same, so the text is kept for the
  // next Fill of the page (the box says so). With no page opened it writes nothing and says so.
  void BitBtn1Click();
  int ShowModal() { return form_.ShowModal(); }

  TFormView& Form() { return form_; }
  TMemoView& Memo1() { return memo_; }

 private:
  TFormView& form_;
  TMemoView& memo_;
  platform::TDialogs& dialogs_;
  void Refused(const std::string& why);

  watch::TPageStore* store_ = nullptr;
  watch::TPageEntry page_;
  // The text of the last save that failed, and the page it was for.
  std::optional<std::string> unsaved_;
  watch::TPageEntry unsavedPage_;
};

}  // namespace pv::ui
