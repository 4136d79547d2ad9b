/*
 * The closing order that every toolkit's forms share.
 */
#include "ui/Forms.h"

#include "ui/Main.h"

namespace pv::ui {

void TForms::Close() {
  if (closed_) return;
  // Set first, so a nested Close returns.
  closed_ = true;
  Main().Shutdown();
  CloseBoxes();
}

}  // namespace pv::ui
