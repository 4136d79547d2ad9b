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
  memo_.SetText(std::string());
  std::string bytes;
  if (watch::ReadFilterText(FilterFileName, bytes)) memo_.SetText(FilterFileToMemoText(bytes));
}

void TFFiltri::Open(watch::TPageStore& store, std::string key, std::string address) {
  store_ = &store;
  FilterFileName = store.FilterFile(key);
  key_ = std::move(key);
  address_ = std::move(address);
}

void TFFiltri::BitBtn1Click() {
  try {
    if (!store_)
      throw std::runtime_error("Unable to write to " + FilterFileName + ": no page is being edited");
    store_->WriteFilterWords(key_, address_, memo_.Text());
  } catch (const watch::StoreWaitEnded&) {
    // The host quits while the save waits for the folder's lock: nobody is left to tell.
  } catch (const std::exception& e) {
    dialogs_.ShowError(e.what());
  } catch (...) {
    dialogs_.ShowError("Unable to write to " + FilterFileName);
  }
}

}  // namespace pv::ui
