// The filter editor: the filter words of one watched page, one per line.
#pragma once

#include <string>
#include <string_view>

#include "ui/Views.h"

namespace pv::platform {
class TDialogs;
}

namespace pv::ui {

// The editor's text for the bytes of a filter file: every lone CR and every lone LF becomes
// CR LF (CR LF pairs stay as they are).
std::string FilterFileToMemoText(std::string_view bytes);

class TFFiltri {
 public:
  TFFiltri(TFormView& form, TMemoView& memo, platform::TDialogs& dialogs);

  // The full path of the filter file being edited; the management window sets it.
  std::string FilterFileName;

  // Empties the memo and, when FilterFileName exists, loads it (filling rule above).
  // Throws std::runtime_error when the file exists but cannot be read.
  void Fill();
  // "&Salva": writes the memo's whole text to FilterFileName, replacing the file; a failure
  // shows the error box and leaves the old file whole.
  void BitBtn1Click();
  int ShowModal() { return form_.ShowModal(); }

  TFormView& Form() { return form_; }
  TMemoView& Memo1() { return memo_; }

 private:
  TFormView& form_;
  TMemoView& memo_;
  platform::TDialogs& dialogs_;
};

}  // namespace pv::ui
