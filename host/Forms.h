// The forms behind the exports, in the toolkit this library is built for (Qt on Linux, plain
// Win32 windows on Windows). Called by the exports only, in the host's user-interface thread.
#pragma once

#include <string>

namespace pv::ui {
class TMain;
}

namespace pv::host {

// Creates the three forms for `dataDir` unless they exist. False when they cannot be made in
// this thread (the reason has been written to stderr), and on Windows when the host could not
// give the folder's name in the ANSI code page (the error box has said so).
bool StartForms(const std::string& dataDir);

// The management window between StartForms and EndForms; null before, after, and when
// StartForms failed.
ui::TMain* FormsMain();

// Ends a running check first (its download cancelled, its prompt answered Cancel, its thread
// joined), then closes the forms and destroys them. Idempotent.
void EndForms();

}  // namespace pv::host
