#include "ui/FFiltri.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/Dialogs.h"
#include "watch/PageStore.h"

namespace pv::ui {

std::string FilterFileToMemoText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r') {
      text += "\r\n";
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

TFFiltri::TFFiltri(TFormView& form, TMemoView& memo, platform::TDialogs& dialogs)
    : form_(form), memo_(memo), dialogs_(dialogs) {}

void TFFiltri::Fill() {
  if (unsaved_ && unsavedPage_ == page_) {
    // The words typed before a save that failed: the user tries again with them.
    memo_.SetText(*unsaved_);
    unsaved_.reset();
    return;
  }
  memo_.SetText(std::string());
  std::string bytes;
  if (watch::ReadFilterText(FilterFileName, bytes)) memo_.SetText(FilterFileToMemoText(bytes));
}

void TFFiltri::Open(watch::TPageStore& store, watch::TPageEntry page) {
  store_ = &store;
  FilterFileName = store.FilterFile(page.Key);
  page_ = std::move(page);
}

void TFFiltri::BitBtn1Click() {
  try {
    if (!store_)
      throw std::runtime_error("Unable to write to " + FilterFileName + ": no page is being edited");
    store_->WriteFilterWords(page_.Key, page_.Address, memo_.Text());
    unsaved_.reset();
    return;
  } catch (const watch::StoreWaitEnded&) {
    // The host quits while the save waits for the folder's lock: nobody is left to tell.
    return;
  } catch (const std::exception& e) {
    Refused(e.what());
  } catch (...) {
    Refused("Unable to write to " + FilterFileName);
  }
}

// The editor closes after a failed save as after a good one; what was typed must not go with it.
void TFFiltri::Refused(const std::string& why) {
  unsaved_ = memo_.Text();
  unsavedPage_ = page_;
  dialogs_.ShowError(why + "\n\n" + kUnsavedKept);
}

}  // namespace pv::ui
