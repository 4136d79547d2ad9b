// Driving the plug-in's windows as a user would, for the scripted tour: find a window by its
// caption among the top-level widgets, type into it, press its buttons, take its picture.
#pragma once

#include <QDialogButtonBox>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace pv::host {

QString StripAccelerator(const QString& caption);  // "&Aggiungi" -> "Aggiungi", "&&" -> "&"

// The visible top-level widget whose caption is `title`, or null.
QWidget* FindWindow(const QString& title);
// A visible, enabled button below `root` whose caption without its accelerator is `caption`
// (compared without the "&"), or null.
QAbstractButton* FindButton(QWidget* root, const QString& caption);

// Processes events until `done` holds or `timeoutMs` passed; true when it holds.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// Runs `act` with the window captioned `title` as soon as it is visible, from a timer of the
// event loop, so that it also runs inside a modal dialog's own loop. The flag turns true once
// `act` has run; after `timeoutMs` the watch ends without running it and closes the active
// modal dialog, if any, so that a dialog other than the awaited one cannot block for ever.
std::shared_ptr<bool> WhenShown(const QString& title, std::function<void(QWidget*)> act, int timeoutMs);

// Presses the dialog's standard button (OK, Yes, No, Cancel…), found in its button box, or by
// the button's usual caption when the dialog has no button box. False when there is none.
bool PressStandardButton(QWidget* dialog, QDialogButtonBox::StandardButton which);

// Replaces the text of the first line edit or text editor below `root`, as typing would.
bool TypeText(QWidget* root, const QString& text);
// The message a dialog shows: a message box's text, else the texts of its read-only text
// views and of its labels, one a line.
QString DialogText(QWidget* dialog);

// The window as the user sees it, with `over` (a menu pulled down over it) when given: on a
// display, the screen's pixels of its frame; offscreen, where windows have no frame, its
// contents under a drawn caption bar with its title.
QImage Picture(QWidget* window, QWidget* over = nullptr);

}  // namespace pv::host
