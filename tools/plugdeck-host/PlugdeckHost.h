// The host itself: a loaded plug-in, its identity and commands in a small main window's menu
// (and in a tray icon where the desktop has a tray), and the shutdown order: leave the event
// loop, then plugdeckfree, then dlclose, all while the QApplication still exists.
#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "tools/plugdeck-loader/PluginLibrary.h"

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace pv::host {

// Text from the plug-in's records, 8-bit in the code page `codeset` (an iconv name; by default
// the codeset of the process's locale), as a QString. The codesets the plug-in writes as UTF-8
// (platform/posix/Codeset.h), and those iconv does not know, are read as UTF-8. A byte the
// code page cannot map becomes U+FFFD.
QString FromPluginText(const std::string& text, const char* codeset = nullptr);

class THostWindow : public QMainWindow {
 public:
  THostWindow(const TPluginIdentity& identity, const std::string& dataDir, QMenu* commands, QAction* quit);

  // Shows `text` where the data folder's path stands.
  void ShowDataFolderAs(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* quit_;
  QLabel* folder_ = nullptr;
};

class TPlugdeckHost {
 public:
  TPlugdeckHost();
  ~TPlugdeckHost();  // Shutdown()
  TPlugdeckHost(const TPlugdeckHost&) = delete;
  TPlugdeckHost& operator=(const TPlugdeckHost&) = delete;

  bool Load(const std::string& pluginPath, std::string& error);
  // plugdeckquery, plugdeckinit with `dataDir`, plugdeckfunction 1 to 4, then the window and
  // its menu (not shown yet). Needs a QApplication. False with `error` set when plugdeckinit
  // returns 0; the library is then freed and unloaded.
  bool Start(const std::string& dataDir, std::string& error);

  const TPluginIdentity& Identity() const { return identity_; }
  const std::vector<TPluginCommandRow>& Commands() const { return commands_; }
  THostWindow* Window() const { return window_.get(); }
  QMenu* CommandMenu() const { return menu_; }
  QAction* CommandAction(int index) const;  // by the plug-in's command number, 1 to 4
  QAction* QuitAction() const { return quit_; }
  bool HasTrayIcon() const { return tray_ != nullptr; }

  // Runs the application's event loop until the quit action, then Shutdown(). The result is
  // the event loop's.
  int Exec();
  // plugdeckfree (the event loop must no longer be running), the plug-in's pending deferred
  // deletions, dlclose, then the window. Idempotent.
  void Shutdown();

  // What the host did at shutdown, in order: "event loop left", "plugdeckfree", "dlclose".
  const std::vector<std::string>& Trace() const { return trace_; }
  int LoopLevelAtFree() const { return loopLevelAtFree_; }

 private:
  void CallCommand(int index);

  TPluginLibrary library_;
  TPluginIdentity identity_;
  std::vector<TPluginCommandRow> commands_;
  bool started_ = false;
  std::unique_ptr<QMenu> menuOwner_;
  QMenu* menu_ = nullptr;
  QAction* quit_ = nullptr;
  std::vector<QAction*> actions_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<THostWindow> window_;
  std::vector<std::string> trace_;
  int loopLevelAtFree_ = -1;
};

}  // namespace pv::host
