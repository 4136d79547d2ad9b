// The forms behind the exports, in the toolkit this library is built for (Qt on Linux, plain
// Win32 windows on Windows). Called by the exports only, in the host's user-interface thread.
// Forms.cpp starts and ends them the same way on both; PluginQt.cpp and PluginWin32.cpp give it
// what only their toolkit knows (the functions in `toolkit`).
#pragma once

#include <memory>
#include <string>

namespace pv::ui {
class TForms;
class TMain;
}  // namespace pv::ui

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

namespace toolkit {

// Whether forms may be made or used from this thread; when not, the reason has been said.
bool FormsMayRunHere();
// The forms for `dataDir`; null when they cannot be made (the reason has been said).
std::unique_ptr<ui::TForms> MakeForms(const std::string& dataDir);
// Called when closed forms must outlive plugdeckfree because a handler still waits in one of
// their boxes: keeps this library's code loaded until DeleteFromEventLoop has run.
void HoldLibrary();
// Deletes `forms` from the event loop, after the frames of the handler that waited.
void DeleteFromEventLoop(ui::TForms* forms);

}  // namespace toolkit

}  // namespace pv::host
