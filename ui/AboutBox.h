// The About box: the plug-in's name and version.
#pragma once

#include "ui/Views.h"

namespace pv::ui {

inline constexpr const char* kAboutProductName = "Pagevigil";
inline constexpr const char* kAboutVersion = "2.0 beta 6";

class TAboutBox {
 public:
  explicit TAboutBox(TFormView& form) : form_(form) {}

  // Shows the box (not modal); showing it while visible only brings it to the front.
  void Show() {
    form_.Show();
    FormShow();
  }
  void FormShow() { form_.BringToFront(); }
  void OKButtonClick() { form_.Hide(); }

  TFormView& Form() { return form_; }

 private:
  TFormView& form_;
};

}  // namespace pv::ui
