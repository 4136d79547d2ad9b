// The host window and its quit order, with the stand-in plug-in, on offscreen Qt.
#include <dlfcn.h>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include "tests/plugdeck/QtEnvironment.h"
#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/plugdeck-host/HostMain.h"
#include "tools/plugdeck-host/PlugdeckHost.h"
#include "tools/plugdeck-host/UiDriver.h"

namespace fs = std::filesystem;
using pv::host::TPlugdeckHost;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;

namespace {

class HostWindow : public testing::Test {
 protected:
  // Returns void because ASSERT_TRUE leaves the function with a bare return.
  void Start(TPlugdeckHost& host) {
    std::string error;
    ASSERT_TRUE(host.Load(PV_FAKE_PLUGIN, error)) << error;
    ASSERT_TRUE(host.Start(data_.string(), error)) << error;
  }
  // Reads the file afresh on each call. The plug-in opens, appends and closes for every line, so
  // the log is complete at any moment, even after the library is gone.
  std::vector<std::string> Log() const { return ReadFileLines(log_); }

  // The order of these members matters: log_ and data_ are built from tmp_, and env_ from log_.
  TTempDir tmp_;
  fs::path log_ = fs::path(tmp_.Path()) / "calls.log";
  fs::path data_ = fs::path(tmp_.Path()) / "data";
  TEnvOverride env_{{{"PVFAKE_LOG", log_.string()}, {"PVFAKE_NESTED", std::nullopt}}};
};

TEST_F(HostWindow, ListsThePluginsCommandsInOrderAndCallsThePickedOne) {
  TPlugdeckHost host;
  Start(host);
  std::vector<std::string> started = {"query",      "init " + data_.string() + " loop=0 app=1",
                                      "function 1", "function 2",
                                      "function 3", "function 4"};
  EXPECT_EQ(Log(), started);

  QStringList captions;
  for (QAction* action : host.CommandMenu()->actions()) captions << action->text();
  // The empty text is the entry between the commands and Quit, which carries no caption.
  EXPECT_EQ(captions, QStringList({"Primo", "Secondo", "Terzo", "Quarto", "", "&Quit"}));
  EXPECT_EQ(host.CommandMenu()->title(), "&Fake Plug-in");  // Alt+F opens it
  // The menu is the window's, as a person finds it in its menu bar.
  ASSERT_EQ(host.Window()->menuBar()->actions().size(), 1);
  EXPECT_EQ(host.Window()->menuBar()->actions()[0]->menu(), host.CommandMenu());
  EXPECT_TRUE(host.Window()->windowTitle().contains("Fake Plug-in"));

  // Picked as 3 and then 1, so a host that ignored which action was triggered could not pass.
  // trigger() needs no event loop, hence loop=0 in both lines.
  host.CommandAction(3)->trigger();
  host.CommandAction(1)->trigger();
  std::vector<std::string> log = Log();
  ASSERT_EQ(log.size(), started.size() + 2);
  EXPECT_EQ(log[started.size()], "command 3 loop=0 app=1");
  EXPECT_EQ(log[started.size() + 1], "command 1 loop=0 app=1");
  EXPECT_EQ(host.CommandAction(5), nullptr);
}

// The order is checked from both sides: the host's trace names its steps, and the plug-in's last
// two lines show what it saw during them.
TEST_F(HostWindow, QuitLeavesTheLoopThenFreesThenUnloadsWhileTheApplicationLives) {
  {
    TPlugdeckHost host;
    Start(host);
    host.Window()->show();
    // The timer can fire only once Exec runs the loop, so the quit comes from inside it.
    QTimer::singleShot(0, host.QuitAction(), &QAction::trigger);
    EXPECT_EQ(host.Exec(), 0);
    EXPECT_EQ(host.Trace(), std::vector<std::string>({"event loop left", "plugdeckfree", "dlclose"}));
    // Level 0 means that no event loop was running on this thread when plugdeckfree was called.
    EXPECT_EQ(host.LoopLevelAtFree(), 0);
    EXPECT_EQ(host.Window(), nullptr);
    // RTLD_NOLOAD loads nothing and gives a handle only if the library is still resident, so null
    // proves that the last reference was dropped.
    EXPECT_EQ(dlopen(PV_FAKE_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "free loop=0 app=1");
  // This line is written by the library's destructor function, which runs while it is being
  // unloaded. app=1 shows that the QApplication still existed then.
  EXPECT_EQ(log.back(), "unload loop=0 app=1");
}

TEST_F(HostWindow, QuitDuringACommandsOwnLoopFreesOnlyAfterTheCommandReturned) {
  TEnvOverride nested(pv::testsupport::TEnvChanges{{"PVFAKE_NESTED", "1"}});
  TPlugdeckHost host;
  Start(host);
  // Command 2 runs a loop of its own, as a modal dialog does; quit is picked from inside it.
  QTimer::singleShot(0, host.CommandAction(2), &QAction::trigger);
  // By now command 2 sits in its own loop at level 2, called from the host's loop at level 1. The
  // action is therefore triggered with the command still on the stack.
  QTimer::singleShot(50, host.QuitAction(), &QAction::trigger);
  EXPECT_EQ(host.Exec(), 0);
  std::vector<std::string> log = Log();
  ASSERT_GE(log.size(), 4u);
  // Command 2 logs level 1 before its loop starts and level 1 again once it has ended, since the
  // host's loop is still below it. Only then may free appear, at level 0. A free line between the
  // two command lines would mean that the plug-in was released under its own running code.
  EXPECT_EQ(log[log.size() - 4], "command 2 loop=1 app=1");
  EXPECT_EQ(log[log.size() - 3], "command 2 returns loop=1 app=1");
  EXPECT_EQ(log[log.size() - 2], "free loop=0 app=1");
  EXPECT_EQ(log.back(), "unload loop=0 app=1");
}

TEST_F(HostWindow, ClosingTheHostWindowQuits) {
  TPlugdeckHost host;
  Start(host);
  host.Window()->show();
  // TQtEnvironment switches off Qt's quitting when the last window closes, so the test does not
  // count on that default to end Exec.
  QTimer::singleShot(0, host.Window(), [&] { host.Window()->close(); });
  EXPECT_EQ(host.Exec(), 0);
  EXPECT_EQ(host.Trace(), std::vector<std::string>({"event loop left", "plugdeckfree", "dlclose"}));
}

TEST_F(HostWindow, FailedInitIsReportedAndLeavesNothingLoaded) {
  TEnvOverride fail(pv::testsupport::TEnvChanges{{"PVFAKE_INIT_RESULT", "0"}});
  TPlugdeckHost host;
  std::string error;
  // Load succeeds even here, because plugdeckinit is called only by Start.
  ASSERT_TRUE(host.Load(PV_FAKE_PLUGIN, error)) << error;
  EXPECT_FALSE(host.Start(data_.string(), error));
  EXPECT_NE(error.find("plugdeckinit returned 0"), std::string::npos) << error;
  EXPECT_EQ(host.Window(), nullptr);
  EXPECT_EQ(host.CommandAction(1), nullptr);
  EXPECT_EQ(dlopen(PV_FAKE_PLUGIN, RTLD_NOW | RTLD_NOLOAD), nullptr);
  std::vector<std::string> log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "unload loop=0 app=1");
  // rfind with position 0 can match only at the start of the line, so this says that no line
  // begins with "function": after a failed init the commands are not asked for.
  for (const std::string& line : log) EXPECT_EQ(line.rfind("function", 0), std::string::npos) << line;
}

// The codeset is passed as an argument, so code pages can be tried without changing the locale of
// the process.
TEST(PluginText, IsReadInTheCodePageOfTheLocale) {
  struct {
    std::string Bytes;
    const char* Codeset;
    QString Expected;
  } cases[] = {
      {"Gestione Pagine", "UTF-8", "Gestione Pagine"},
      {"caf\xc3\xa9", "UTF-8", QString::fromUtf8("caf\xc3\xa9")},
      // The C locale's ASCII under each of its names, as the plug-in writes it: UTF-8.
      {"caf\xc3\xa9", "ANSI_X3.4-1968", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xc3\xa9", "", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xc3\xa9", "ASCII", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xc3\xa9", "US-ASCII", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xc3\xa9", "646", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xc3\xa9", "no-such-codeset", QString::fromUtf8("caf\xc3\xa9")},
      {"caf\xe9", "ISO-8859-1", QString::fromUtf8("caf\xc3\xa9")},
      {"\x80 5", "WINDOWS-1252", QString::fromUtf8("\xe2\x82\xac 5")},
      {"a\x81"
       "b",
       "WINDOWS-1252",
       QString::fromUtf8("a\xef\xbf\xbd"
                         "b")},  // 0x81 is unassigned
      {"", "WINDOWS-1252", ""},
  };
  // The rows differ in how the same letter is stored: é is the two bytes C3 A9 in UTF-8 but the
  // single byte E9 in ISO-8859-1, and both must give the same QString. An unknown codeset is read
  // as UTF-8, and a byte without a meaning becomes U+FFFD while the text around it survives.
  for (const auto& c : cases) {
    EXPECT_EQ(pv::host::FromPluginText(c.Bytes, c.Codeset), c.Expected) << c.Codeset << " " << c.Bytes;
  }
}

// The host loads Qt's own translations for the user's language: standard buttons in Italian.
TEST(HostTranslations, StandardButtonsSpeakTheUsersLanguage) {
  // The caller owns the translator it gets back, and has to remove and delete it.
  QTranslator* italian = pv::host::InstallQtTranslations(QLocale(QLocale::Italian, QLocale::Italy));
  ASSERT_NE(italian, nullptr) << "no Qt translations for Italian (qt6-translations-l10n)";
  QDialogButtonBox buttons(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel |
                           QDialogButtonBox::Ok);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Annulla");
  // The ampersand marks the accelerator, and C3 AC is ì in UTF-8.
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text().toStdString(), "&S\xC3\xAC");
  // Later tests share this QApplication and expect English texts. The new box below also shows
  // that the Italian came from this translator.
  QCoreApplication::removeTranslator(italian);
  delete italian;
  QDialogButtonBox english(QDialogButtonBox::Cancel);
  EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancel");
}

// The host's own texts follow the locale: Italian with its translation, English (their own) without.
TEST_F(HostWindow, SpeaksItalianWithItsTranslationAndEnglishWithout) {
  // Joins the quit action's text and every label in the window, at any depth, so one search covers
  // them whichever label holds the words.
  auto texts = [](TPlugdeckHost& host) {
    QStringList all{host.QuitAction()->text()};
    for (QLabel* label : host.Window()->findChildren<QLabel*>()) all << label->text();
    return all.join('\n');
  };
  // Installed before the host is made, so that its window is built with the translation in place.
  QTranslator* italian = pv::host::InstallHostTranslations(QLocale(QLocale::Italian, QLocale::Italy));
  ASSERT_NE(italian, nullptr) << "the host's Italian translation is not built in";
  {
    TPlugdeckHost host;
    Start(host);
    QString shown = texts(host);
    EXPECT_EQ(host.QuitAction()->text(), "&Esci");
    EXPECT_TRUE(shown.contains("Cartella dei dati: " + QString::fromStdString(data_.string())))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Scegli un comando")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Data folder")) << shown.toStdString();
    // The Italian host is shut down and destroyed before its translator is taken away; the English
    // one below starts from nothing.
    host.Shutdown();
  }
  QCoreApplication::removeTranslator(italian);
  delete italian;
  EXPECT_EQ(pv::host::InstallHostTranslations(QLocale(QLocale::English, QLocale::UnitedKingdom)), nullptr);
  TPlugdeckHost host;
  Start(host);
  EXPECT_EQ(host.QuitAction()->text(), "&Quit");
  EXPECT_TRUE(texts(host).contains("Data folder: ")) << texts(host).toStdString();
}

// The host at the keyboard alone: F10 opens its menu, Tab reaches every command's button.
TEST_F(HostWindow, F10OpensTheMenuAndTabReachesEveryCommand) {
  TPlugdeckHost host;
  Start(host);
  host.Window()->show();
  host.Window()->activateWindow();
  // Keys and focus go to the active window, so the test waits until this window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.Window()));
  EXPECT_EQ(host.Window()->menuBar()->activeAction(), nullptr);
  QTest::keyClick(host.Window(), Qt::Key_F10);
  ASSERT_NE(host.Window()->menuBar()->activeAction(), nullptr);
  EXPECT_EQ(host.Window()->menuBar()->activeAction()->menu(), host.CommandMenu());
  // One Escape goes to the open menu and one to the menu bar, so that neither holds the keyboard
  // when the Tab walk starts.
  QTest::keyClick(host.CommandMenu(), Qt::Key_Escape);
  QTest::keyClick(host.Window()->menuBar(), Qt::Key_Escape);

  QToolBar* bar = host.Window()->findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList reached;
  // The toolbar makes a widget for each action, and it is this widget, not the action, that takes
  // focus.
  QWidget* first = bar->widgetForAction(host.CommandAction(1));
  ASSERT_NE(first, nullptr);
  first->setFocus(Qt::TabFocusReason);
  // Eight presses for four buttons leave room for other stops on the way. The walk may come round
  // to the same button twice, which is why duplicates are removed before counting.
  for (int i = 0; i < 8; ++i) {
    QWidget* focused = QApplication::focusWidget();
    for (int index = 1; index <= 4; ++index) {
      if (focused && focused == bar->widgetForAction(host.CommandAction(index)))
        reached << host.CommandAction(index)->text();
    }
    // With no focused widget the key goes to the window, so that the walk can still begin.
    QTest::keyClick(focused ? focused : host.Window(), Qt::Key_Tab);
  }
  reached.removeDuplicates();
  EXPECT_EQ(reached.size(), 4) << reached.join(", ").toStdString();
  host.Shutdown();
}

// One ampersand marks an accelerator and is dropped, while a doubled one stands for a real
// ampersand: "A && B" reads "A & B".
TEST(UiDriver, StripsAcceleratorsAndFindsButtonsByWhatTheySay) {
  struct {
    const char* In;
    const char* Out;
  } cases[] = {{"&Aggiungi", "Aggiungi"},
               {"&Filtri Parole", "Filtri Parole"},
               {"A && B", "A & B"},
               {"OK", "OK"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(pv::host::StripAccelerator(c.In), c.Out) << c.In;

  QWidget window;
  window.setWindowTitle("Finestra");
  // The window is the parent of both buttons and deletes them when it goes out of scope.
  auto* save = new QPushButton("&Salva", &window);
  auto* close = new QPushButton("&Chiudi", &window);
  close->setEnabled(false);
  EXPECT_EQ(pv::host::FindWindow("Finestra"), nullptr);  // not shown yet
  window.show();
  EXPECT_EQ(pv::host::FindWindow("Finestra"), &window);
  // The name may be given with or without its accelerator, but it has to be the whole caption:
  // "Salv" does not find "Salva".
  EXPECT_EQ(pv::host::FindButton(&window, "Salva"), save);
  EXPECT_EQ(pv::host::FindButton(&window, "&Salva"), save);
  EXPECT_EQ(pv::host::FindButton(&window, "&Chiudi"), nullptr);  // a disabled button cannot be pressed
  EXPECT_EQ(pv::host::FindButton(&window, "Salv"), nullptr);
}

TEST(UiDriver, AnswersADialogInsideItsOwnLoopAndEndsAWaitForOneThatNeverComes) {
  QDialog asked;
  asked.setWindowTitle("Domanda");
  // The watch has to be set before exec, which does not return until the dialog is closed. The
  // callback then runs inside the dialog's loop, and the result is read after it.
  auto answered = pv::host::WhenShown(
      "Domanda", [](QWidget* w) { static_cast<QDialog*>(w)->accept(); }, 5000);
  EXPECT_EQ(asked.exec(), QDialog::Accepted);
  EXPECT_TRUE(*answered);

  QDialog other;
  other.setWindowTitle("Altro");
  // No window has this title, so the callback never runs. If the open dialog were left alone, exec
  // below would block for good; the short limit keeps the test quick.
  auto never = pv::host::WhenShown(
      "Nessuna", [](QWidget*) {}, 200);
  EXPECT_EQ(other.exec(), QDialog::Rejected);  // closed when the watch gave up
  EXPECT_FALSE(*never);
}

// The variable exists only so that its initializer registers the environment before the tests are
// run. GoogleTest takes ownership of the object, so nothing here deletes it.
const testing::Environment* const kQt =
    testing::AddGlobalTestEnvironment(new pv::testsupport::TQtEnvironment);

}  // namespace
