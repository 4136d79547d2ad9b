// The host window, its menu and tray icon, and the calls into the plug-in.
#include "tools/plugdeck-host/PlugdeckHost.h"

#include <iconv.h>
#include <langinfo.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstring>

#include "platform/posix/Codeset.h"

namespace pv::host {

namespace {

// The host's own texts, in the user's language when the host's translation for it is loaded
// (InstallHostTranslations).
QString Tr(const char* text) {
  return QCoreApplication::translate("plugdeck-host", text);
}

}  // namespace

// Runs a loaded plug-in inside a Qt application: its commands become menu actions, a picked action
// calls the plug-in's procedure, and its text is converted to QString on the way to the screen.
// Loading comes first, then starting, which builds the menu, the window and perhaps a tray icon,
// then the event loop. Leaving the loop leads into the shutdown, which the destructor also runs
// for the paths that never reach the loop. The menu belongs to the host, and the window, the tool
// bar and the tray icon share it or its actions.
QString FromPluginText(const std::string& text, const char* codeset) {
  if (!codeset) codeset = nl_langinfo(CODESET);
  // The plug-in's own rule for the codesets it writes as UTF-8. One that iconv does not know is
  // read as UTF-8 too, as the plug-in writes UTF-8 when its converters do not know the name.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  if (codeset && !platform::CodesetMeansUtf8(codeset)) cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Leaves four bytes of UTF-8 for each input byte, where a replaced byte needs three. The extra
  // four keep the buffer usable for empty text.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv moves both pointers itself and stops at the byte it cannot convert, so the loop
    // replaces that one byte and resumes behind it. An unmapped byte between "a" and "b" gives 1 +
    // 3 + 1 = 5 bytes of output.
    if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
      if (outLeft < 3) break;
      std::memcpy(to, "\xEF\xBF\xBD", 3);  // U+FFFD for a byte the code page lacks
      to += 3;
      outLeft -= 3;
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  // The length comes from the write position, because the rest of the buffer is still zero bytes.
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(to - out.data()));
}

THostWindow::THostWindow(const TPluginIdentity& identity, const std::string& dataDir, QMenu* commands,
                         QAction* quit)
    : quit_(quit) {
  QString name = FromPluginText(identity.Name);
  setWindowTitle(QStringLiteral("plugdeck-host \u2014 %1").arg(name));
  menuBar()->addMenu(commands);
  // F10 opens the menu, as in the desktop's other programs (Alt and the menu's letter too).
  auto* openMenu = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(openMenu, &QShortcut::activated, this, [this] {
    if (menuBar()->actions().isEmpty()) return;
    menuBar()->setFocus(Qt::ShortcutFocusReason);
    menuBar()->setActiveAction(menuBar()->actions().first());
  });
  QToolBar* bar = addToolBar(name);
  bar->setMovable(false);
  for (QAction* action : commands->actions()) {
    if (action->isSeparator() || action == quit) continue;
    bar->addAction(action);
    // Tool buttons take no focus by default: Tab must reach every command.
    if (QWidget* button = bar->widgetForAction(action)) button->setFocusPolicy(Qt::StrongFocus);
  }

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* title = new QLabel(QStringLiteral("<b>%1</b> %2 (%3)")
                               .arg(name.toHtmlEscaped(), FromPluginText(identity.Version).toHtmlEscaped(),
                                    FromPluginText(identity.Id).toHtmlEscaped()),
                           central);
  auto* description = new QLabel(FromPluginText(identity.Description), central);
  description->setWordWrap(true);
  auto* folder = new QLabel(Tr("Data folder: %1").arg(QString::fromStdString(dataDir)), central);
  folder->setObjectName("pv_data_folder");
  folder_ = folder;
  folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* hint = new QLabel(Tr("Pick a command from the menu or the tool bar. The plug-in checks "
                             "its pages in the background while this window is open."),
                          central);
  hint->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(description);
  layout->addWidget(folder);
  layout->addWidget(hint);
  layout->addStretch(1);
  setCentralWidget(central);
  resize(520, 220);
}

void THostWindow::ShowDataFolderAs(const QString& text) {
  folder_->setText(Tr("Data folder: %1").arg(text));
}

void THostWindow::closeEvent(QCloseEvent* event) {
  // Closing the host's window ends the host; the plug-in's windows are closed by plugdeckfree.
  event->ignore();
  // Sends the close button down the same path as Quit. The event was refused above, so the window
  // still exists until the shutdown destroys it.
  quit_->trigger();
}

TPlugdeckHost::TPlugdeckHost() = default;

TPlugdeckHost::~TPlugdeckHost() {
  Shutdown();
}

bool TPlugdeckHost::Load(const std::string& pluginPath, std::string& error) {
  return library_.Load(pluginPath, error);
}

bool TPlugdeckHost::Start(const std::string& dataDir, std::string& error) {
  if (!library_.Loaded()) {
    error = "no plug-in library is loaded";
    return false;
  }
  identity_ = library_.Query();
  if (library_.Init(dataDir) == 0) {
    error = "the plug-in " + library_.Path() + " could not start: plugdeckinit returned 0";
    library_.Free();
    library_.Unload();
    return false;
  }
  started_ = true;
  unsigned count = identity_.CommandCount;
  for (unsigned i = 1; i <= count; ++i) {
    TPluginCommandRow row;
    if (library_.Function(static_cast<int>(i), row)) commands_.push_back(row);
  }

  // The menu's first letter opens it with Alt (an ampersand of the name itself is kept as one).
  menuOwner_ = std::make_unique<QMenu>(
      QLatin1Char('&') + FromPluginText(identity_.Name).replace(QLatin1Char('&'), QLatin1String("&&")));
  menu_ = menuOwner_.get();
  for (const TPluginCommandRow& row : commands_) {
    QAction* action = menu_->addAction(FromPluginText(row.Caption));
    action->setObjectName(QString::fromStdString(row.CommandName));
    int index = row.Index;
    QObject::connect(action, &QAction::triggered, menu_, [this, index] { CallCommand(index); });
    actions_.push_back(action);
  }
  menu_->addSeparator();
  quit_ = menu_->addAction(Tr("&Quit"));
  quit_->setObjectName(QStringLiteral("quit"));
  quit_->setShortcut(QKeySequence::Quit);
  // exit() leaves every running event loop, nested modal ones included, without closing any
  // window first: the plug-in's windows are closed by plugdeckfree, after the loop is left.
  QObject::connect(quit_, &QAction::triggered, menu_, [] { QCoreApplication::exit(0); });

  window_ = std::make_unique<THostWindow>(identity_, dataDir, menu_, quit_);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ =
        std::make_unique<QSystemTrayIcon>(window_->style()->standardIcon(QStyle::SP_FileDialogContentsView));
    tray_->setToolTip(FromPluginText(identity_.Name));
    tray_->setContextMenu(menu_);
    // A click on the icon brings the host's window back to the front.
    THostWindow* window = window_.get();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, window,
                     [window](QSystemTrayIcon::ActivationReason why) {
                       if (why != QSystemTrayIcon::Trigger) return;
                       window->showNormal();
                       window->raise();
                       window->activateWindow();
                     });
    tray_->show();
  }
  return true;
}

// Null when the plug-in offered no such command, so callers have to check.
QAction* TPlugdeckHost::CommandAction(int index) const {
  for (std::size_t i = 0; i < commands_.size(); ++i) {
    if (commands_[i].Index == index) return actions_[i];
  }
  return nullptr;
}

void TPlugdeckHost::CallCommand(int index) {
  // The rows keep their procedure pointers after the library is unloaded. This flag is what
  // prevents a call into unmapped code.
  if (!started_) return;
  for (const TPluginCommandRow& row : commands_) {
    if (row.Index == index && row.Proc) {
      row.Proc(0);
      return;
    }
  }
}

int TPlugdeckHost::Exec() {
  int result = QApplication::exec();
  trace_.push_back("event loop left");
  // Runs once the loop has returned, so the plug-in is not freed from inside one of its own event
  // handlers.
  Shutdown();
  return result;
}

void TPlugdeckHost::Shutdown() {
  if (started_) {
    // Cleared before anything else, so a command or a second shutdown arriving during the free
    // call does nothing.
    started_ = false;
    for (QAction* action : actions_) action->setEnabled(false);
    // Recorded for callers to inspect: 0 means that no event loop was running on this thread when
    // the plug-in was freed.
    loopLevelAtFree_ = QThread::currentThread()->loopLevel();
    trace_.push_back("plugdeckfree");
    library_.Free();
    // Objects the plug-in handed to deleteLater are deleted while its code is still mapped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Separate from the block above because a library can be loaded without having been started; it
  // is then closed without a free call.
  if (library_.Loaded()) {
    trace_.push_back("dlclose");
    library_.Unload();
  }
  // The tray icon goes first because it refers to the window and the menu. The menu goes last
  // because the window's menu bar shows it, and the raw pointers to its actions are dropped before
  // it deletes them.
  tray_.reset();
  window_.reset();
  actions_.clear();
  menu_ = nullptr;
  quit_ = nullptr;
  menuOwner_.reset();
}

}  // namespace pv::host
