// The management window, the filter editor and the About box as the user meets them: real Qt
// widgets, a real data folder; only the input boxes' answers and the browser are stand-ins.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/Cancel.h"
#include "platform/FileAccess.h"
#include "platform/posix/ShellTesting.h"
#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtWindowThread.h"
#include "tests/support/Process.h"
#include "tests/ui/UiTestSupport.h"
#include "tools/testserver/TestServer.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "ui/FormDesign.h"
#include "ui/Main.h"
#include "ui/qt/QtForms.h"

namespace pv::ui {
namespace {

using testsupport::kThreePages;
using testsupport::PagineKeys;
using testsupport::ReadBytes;
using testsupport::TScriptedDialogs;
using testsupport::TTempDir;
using testsupport::WhenModal;
using testsupport::WriteBytes;

class FormsTest : public ::testing::Test {
 protected:
  // The forms hold a pointer to dialogs_ and a callback that captures the fixture, so they go
  // first, while both still exist.
  void TearDown() override { forms_.reset(); }

  std::string Ini() const { return dir_.Path() + "/Pagevigil.ini"; }
  // The doubled slash matters: FilterEditorLoadsAndSaves compares FilterFileName with a path
  // spelled this way as text, though the file system treats both spellings alike.
  std::string PagesDir() const { return dir_.Path() + "//PagevigilPages/"; }

  void Create(const std::string& dataDir) {
    TFormsOptions options;
    options.Dialogs = &dialogs_;
    options.OpenAddress = [this](const std::string& url) { opened_.push_back(url); };
    forms_ = std::make_unique<TQtForms>(dataDir, options);
  }
  void Create() { Create(dir_.Path()); }

  QListWidget* urllist() { return forms_->MainWidget()->findChild<QListWidget*>("urllist"); }
  QPushButton* MainButton(const char* name) { return forms_->MainWidget()->findChild<QPushButton*>(name); }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < urllist()->count(); ++i) lines.push_back(urllist()->item(i)->text().toStdString());
    return lines;
  }
  int Selected() {
    auto items = urllist()->selectedItems();
    return items.isEmpty() ? -1 : urllist()->row(items.front());
  }
  // As the mouse makes it: the second press arrives as the double click, then the button is let
  // go. QTest's double click alone leaves the button down for the tests after it.
  void DoubleClickList(QPoint at = QPoint(20, 5)) {
    QTest::mouseDClick(urllist()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(urllist()->viewport(), Qt::LeftButton, {}, at);
  }
  QPoint ItemCentre(int row) { return urllist()->visualItemRect(urllist()->item(row)).center(); }
  // The row is selected and wholly inside the list's visible part.
  bool SelectedInView(int row) {
    return Selected() == row &&
           urllist()->viewport()->rect().contains(urllist()->visualItemRect(urllist()->item(row)));
  }

  TTempDir dir_;
  TScriptedDialogs dialogs_;
  std::vector<std::string> opened_;
  std::unique_ptr<TQtForms> forms_;
};

TEST_F(FormsTest, EmptyPageListLeavesTheButtonsWithNothingToDo) {
  Create();
  forms_->Main().CommandGestione();
  ASSERT_TRUE(forms_->MainWidget()->isVisible());
  EXPECT_EQ(urllist()->count(), 0);
  EXPECT_EQ(Selected(), -1);

  MainButton("BitBtn1")->click();
  MainButton("Filtri")->click();
  DoubleClickList();

  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(dialogs_.Errors.empty());
  // Neither showing the window nor the idle buttons may create a settings file.
  EXPECT_FALSE(ReadBytes(Ini()).has_value());
}

TEST_F(FormsTest, ShowingTheWindowListsTheAddressesInFileOrderAndSelectsTheFirst) {
  WriteBytes(Ini(), kThreePages);
  Create();
  // Switched on beforehand, so that finding it off below proves that showing the window stopped
  // it.
  forms_->chtim().SetEnabled(true);
  forms_->Main().CommandGestione();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://seven.example/", "http://three.example/a|b",
                                               "http://nine.example/"}));
  EXPECT_EQ(Selected(), 0);
  EXPECT_FALSE(forms_->chtim().Enabled());
}

TEST_F(FormsTest, AddingPutsTheAddressWhereTheSettingsFileOrderGivesItAndSelectsIt) {
  // An emptied key before the others: the new page takes it, so it comes first in the list.
  WriteBytes(Ini(), std::string("[PAGINE]\r\nURL0=\r\n") + (kThreePages + 10));
  Create();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(2);
  dialogs_.Answers = {std::string("  New.Example/a b ")};
  MainButton("Aggiungi")->click();

  ASSERT_EQ(dialogs_.Inputs.size(), 1u);
  EXPECT_EQ(dialogs_.Inputs[0].Caption, "Nuovo URL");
  EXPECT_EQ(dialogs_.Inputs[0].Prompt, "Inserisci l'URL");
  EXPECT_EQ(dialogs_.Inputs[0].Shown, "");
  // The list follows the section's key order (after a fresh load the new page takes URL0, the
  // first); the address is trimmed and completed as a browser completes a typed host name.
  // (Later in the same process the generator has moved on and URL0 stays empty.)
  std::vector<std::string> keys = PagineKeys(Ini());
  ASSERT_TRUE(keys.size() == 4u || keys.size() == 5u) << keys.size();
  std::vector<std::string> expected;
  int added = -1;
  for (const std::string& key : keys) {
    if (key == "URL7") {
      expected.push_back("http://seven.example/");
    } else if (key == "URL3") {
      expected.push_back("http://three.example/a|b");
    } else if (key == "URL9") {
      expected.push_back("http://nine.example/");
    } else if (key == "URL0" && keys.size() == 5u) {
      expected.push_back("");
    } else {
      added = static_cast<int>(expected.size());
      expected.push_back("https://New.Example/a b");
    }
  }
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(Selected(), added);
  EXPECT_TRUE(dialogs_.Errors.empty());

  dialogs_.Answers = {std::string("ftp://files.example/pub/")};
  MainButton("Aggiungi")->click();
  EXPECT_EQ(Lines().back(), "ftp://files.example/pub/");
  EXPECT_EQ(Selected(), static_cast<int>(Lines().size()) - 1);
}

// A refused address shows why and what an address looks like, then the box comes again with
// the text as typed; Cancel there adds nothing, a mended text is added.
TEST_F(FormsTest, RefusedAddressReopensTheBoxWithTheTextAsTyped) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  const std::string typed = " htp://x.example/ ";
  dialogs_.Answers = {typed, std::nullopt};
  MainButton("Aggiungi")->click();
  ASSERT_EQ(dialogs_.Inputs.size(), 2u);
  EXPECT_EQ(dialogs_.Inputs[1].Caption, "Nuovo URL");
  EXPECT_EQ(dialogs_.Inputs[1].Shown, typed);
  ASSERT_EQ(dialogs_.Errors.size(), 1u);
  const std::string& message = dialogs_.Errors[0];
  EXPECT_NE(message.find(typed), std::string::npos) << message;
  EXPECT_NE(message.find("\"htp\""), std::string::npos) << message;
  EXPECT_NE(message.find("https://www.esempio.it/pagina.html"), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(Ini()).value(), kThreePages);

  dialogs_ = TScriptedDialogs();
  dialogs_.Answers = {std::string("http://exa mple/"), std::string("http://example.org:99999/"),
                      std::string("http://example.org/")};
  MainButton("Aggiungi")->click();
  ASSERT_EQ(dialogs_.Inputs.size(), 3u);
  EXPECT_EQ(dialogs_.Inputs[1].Shown, "http://exa mple/");
  EXPECT_EQ(dialogs_.Inputs[2].Shown, "http://example.org:99999/");
  EXPECT_EQ(dialogs_.Errors.size(), 2u);
  EXPECT_EQ(Lines().size(), 4u);
  EXPECT_EQ(Lines()[Selected()], "http://example.org/");
}

TEST_F(FormsTest, AnAddressAlreadyListedIsRefusedAndItsPageSelected) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  dialogs_.Answers = {std::string(" HTTP://Nine.EXAMPLE/ ")};
  MainButton("Aggiungi")->click();
  EXPECT_EQ(dialogs_.Inputs.size(), 1u);  // not asked again
  ASSERT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_NE(dialogs_.Errors[0].find("http://nine.example/"), std::string::npos) << dialogs_.Errors[0];
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(ReadBytes(Ini()).value(), kThreePages);

  // Only scheme and host name are compared in any case.
  dialogs_.Answers = {std::string("http://three.example/A|b")};
  MainButton("Aggiungi")->click();
  EXPECT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_EQ(Lines().size(), 4u);
}

// Fifty pages, more than the list shows: the page just added, and the one that takes a removed
// page's row, are selected and in view.
TEST_F(FormsTest, SelectionKeepsTheUsersPlaceOnALongList) {
  std::string ini = "[PAGINE]\r\n";
  for (int i = 0; i < 50; ++i)
    ini += "URL" + std::to_string(1000 + i) + "=http://p" + std::to_string(i) + ".example/\r\n";
  WriteBytes(Ini(), ini);
  Create();
  forms_->Main().CommandGestione();
  ASSERT_EQ(urllist()->count(), 50);
  ASSERT_LT(urllist()->viewport()->height(), 50 * 13);

  dialogs_.Answers = {std::string("http://new.example/")};
  MainButton("Aggiungi")->click();
  ASSERT_EQ(Lines().size(), 51u);
  EXPECT_EQ(Lines()[50], "http://new.example/");
  EXPECT_TRUE(SelectedInView(50)) << Selected();

  urllist()->setCurrentRow(5);
  dialogs_.Confirms = {true};
  MainButton("BitBtn1")->click();
  EXPECT_EQ(Lines()[5], "http://p6.example/");
  EXPECT_TRUE(SelectedInView(5)) << Selected();

  urllist()->setCurrentRow(49);
  dialogs_.Confirms = {true};
  MainButton("BitBtn1")->click();
  ASSERT_EQ(Lines().size(), 49u);
  EXPECT_EQ(Lines()[48], "http://p49.example/");
  EXPECT_TRUE(SelectedInView(48)) << Selected();
}

TEST_F(FormsTest, EnterOnAPageOpensItAndOnAButtonPressesIt) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(1);
  QTest::keyClick(urllist(), Qt::Key_Return);
  EXPECT_TRUE(dialogs_.Inputs.empty());
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://three.example/a|b"}));
  urllist()->clearSelection();
  QTest::keyClick(urllist(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(opened_.size(), 1u);

  QPushButton* aggiungi = MainButton("Aggiungi");
  aggiungi->setFocus(Qt::TabFocusReason);
  QTest::keyClick(aggiungi, Qt::Key_Return);
  EXPECT_EQ(dialogs_.Inputs.size(), 1u);
  QTest::keyClick(urllist(), Qt::Key_Return);
  EXPECT_EQ(dialogs_.Inputs.size(), 1u);

  urllist()->setCurrentRow(0);
  QPushButton* rimuovi = MainButton("BitBtn1");
  rimuovi->setFocus(Qt::TabFocusReason);
  dialogs_.Confirms = {true};
  QTest::keyClick(rimuovi, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://three.example/a|b", "http://nine.example/"}));
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(FormsTest, EmptyOrCancelledAddressChangesNothing) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(1);
  // Two different answers with the same outcome: an empty text confirmed, and a cancelled box
  // (nullopt).
  dialogs_.Answers = {std::string(), std::nullopt};
  MainButton("Aggiungi")->click();
  MainButton("Aggiungi")->click();
  EXPECT_EQ(dialogs_.Inputs.size(), 2u);
  // Compares whole contents, so rewriting the file with the same entries in another layout would
  // also fail.
  EXPECT_EQ(ReadBytes(Ini()).value(), kThreePages);
  EXPECT_EQ(Selected(), 1);  // not refilled
}

// "Rimuovi" asks first, naming the page and what goes with it; No, the default, keeps it, so a
// second click (of a double click) asks again instead of removing another page.
TEST_F(FormsTest, RemovingAsksFirstThenForgetsTheKeyAndTheFilterFile) {
  WriteBytes(Ini(), kThreePages);
  std::filesystem::create_directories(PagesDir());
  WriteBytes(PagesDir() + "URL3.flt", "word");
  Create();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(1);
  MainButton("BitBtn1")->click();
  MainButton("BitBtn1")->click();
  ASSERT_EQ(dialogs_.Questions.size(), 2u);
  EXPECT_EQ(dialogs_.Questions[0].Caption, "Rimuovi pagina");
  const std::string& question = dialogs_.Questions[0].Text;
  for (const char* part : {"http://three.example/a|b", "righe memorizzate", "parole filtro"})
    EXPECT_NE(question.find(part), std::string::npos) << part << " in " << question;
  EXPECT_EQ(ReadBytes(Ini()).value(), kThreePages);
  EXPECT_TRUE(std::filesystem::exists(PagesDir() + "URL3.flt"));
  EXPECT_EQ(Selected(), 1);

  dialogs_.Confirms = {true};
  MainButton("BitBtn1")->click();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://seven.example/", "http://nine.example/"}));
  EXPECT_EQ(Selected(), 1);  // the page that took its row
  EXPECT_EQ(PagineKeys(Ini()), (std::vector<std::string>{"URL7", "URL9"}));
  EXPECT_FALSE(std::filesystem::exists(PagesDir() + "URL3.flt"));
}

TEST_F(FormsTest, WithoutASelectionRemoveFilterAndDoubleClickDoNothing) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  // The current row survives this call, so a handler that went by the current row would still act
  // on a page.
  urllist()->clearSelection();
  MainButton("BitBtn1")->click();
  MainButton("Filtri")->click();
  DoubleClickList();
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(ReadBytes(Ini()).value(), kThreePages);
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
}

TEST_F(FormsTest, ClicksBesideTheItemsOrOnTheSelectedOneKeepTheSelection) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  QWidget* viewport = urllist()->viewport();
  QPoint second = urllist()->visualItemRect(urllist()->item(1)).center();
  QPoint below(20, urllist()->visualItemRect(urllist()->item(2)).bottom() + 20);
  ASSERT_LT(below.y(), viewport->height());

  QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
  EXPECT_EQ(Selected(), 1);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
  EXPECT_EQ(Selected(), 1);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, second);
  EXPECT_EQ(Selected(), 1);
  QTest::keyClick(urllist(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(Selected(), 1);

  dialogs_.Confirms = {true};
  MainButton("BitBtn1")->click();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"http://seven.example/", "http://nine.example/"}));
}

TEST_F(FormsTest, DoubleClickOnAPageOpensItAndBesideThePagesNothing) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(1);
  QPoint below(20, urllist()->visualItemRect(urllist()->item(2)).bottom() + 20);
  ASSERT_LT(below.y(), urllist()->viewport()->height());
  DoubleClickList(below);
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(Selected(), 1);
  DoubleClickList(ItemCentre(1));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://three.example/a|b"}));
}

// The opener cannot be started (xdg-open missing from PATH): a double click, and Yes in a run's
// prompt (the worker opens the page), each end in the error box with the system's reason.
TEST_F(FormsTest, AnOpenerThatCannotStartIsReportedWithTheSystemsReason) {
  WriteBytes(Ini(), kThreePages);
  TFormsOptions options;
  options.Dialogs = &dialogs_;
  forms_ = std::make_unique<TQtForms>(dir_.Path(), options);  // the real opener
  testsupport::TEnvOverride path({{"PATH", dir_.Path() + "/no-programs-here"}});
  forms_->Main().CommandGestione();
  const std::string expected = "Impossibile aprire nel browser:\nhttp://three.example/a|b\n\nxdg-open: " +
                               std::string(std::strerror(ENOENT));
  urllist()->setCurrentRow(1);
  DoubleClickList(ItemCentre(1));
  ASSERT_TRUE(testsupport::SpinUntil([&] { return dialogs_.Errors.size() == 1; }));
  EXPECT_EQ(dialogs_.Errors[0], expected);
  std::thread worker([&] { forms_->Main().OpenAddress("http://three.example/a|b"); });
  worker.join();
  ASSERT_TRUE(testsupport::SpinUntil([&] { return dialogs_.Errors.size() == 2; }));
  EXPECT_EQ(dialogs_.Errors[1], expected);
}

// The opener starts, then fails by itself (here: "a required tool could not be found"): the
// user is told as for a failed start, with xdg-open's code in words. A clean end, or one after
// the bound (the browser run in the foreground, then closed), tells nothing; nor does a failure
// that comes after the forms ended.
TEST_F(FormsTest, AnOpenerThatFailsByItselfIsReportedWithItsExitCode) {
  WriteBytes(Ini(), kThreePages);
  platform::SetOpenerEarlyEndForTests(std::chrono::milliseconds(1000));
  struct ResetBound {
    ~ResetBound() { platform::SetOpenerEarlyEndForTests(platform::kOpenerEarlyEnd); }
  } resetBound;
  const std::string bin = dir_.Path() + "/bin";
  const std::string pidFile = dir_.Path() + "/pid";
  const char* oldPath = std::getenv("PATH");
  testsupport::TEnvOverride path({{"PATH", bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin")}});
  std::filesystem::create_directories(bin);
  // Each fake opener records its pid first, so that the test knows when it has been reaped.
  auto opener = [&](const std::string& body) {
    std::filesystem::remove(pidFile);
    WriteBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$$\" > \"" + pidFile + ".tmp\"\nmv \"" + pidFile +
                                      ".tmp\" \"" + pidFile + "\"\n" + body + "\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  };
  auto reaped = [&] {
    if (!testsupport::SpinUntil([&] { return std::filesystem::exists(pidFile); })) return false;
    const std::string pid = ReadBytes(pidFile).value_or("");
    if (pid.empty() || !testsupport::SpinUntil([&] { return !std::filesystem::exists("/proc/" + pid); }))
      return false;
    // The report is posted right after the reaping: it would be shown by now.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    testsupport::SpinUntil([&] { return std::chrono::steady_clock::now() > end; });
    return true;
  };
  TFormsOptions options;
  options.Dialogs = &dialogs_;
  forms_ = std::make_unique<TQtForms>(dir_.Path(), options);  // the real opener
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(1);

  opener("exit 3");
  DoubleClickList(ItemCentre(1));
  ASSERT_TRUE(testsupport::SpinUntil([&] { return dialogs_.Errors.size() == 1; }));
  EXPECT_EQ(dialogs_.Errors[0],
            "Impossibile aprire nel browser:\nhttp://three.example/a|b\n\n"
            "xdg-open ha restituito il codice 3 (strumento necessario non trovato)");
  // Yes in a run's prompt: the worker opens the page.
  opener("exit 4");
  std::thread([&] { forms_->Main().OpenAddress("http://nine.example/"); }).join();
  ASSERT_TRUE(testsupport::SpinUntil([&] { return dialogs_.Errors.size() == 2; }));
  EXPECT_EQ(dialogs_.Errors[1],
            "Impossibile aprire nel browser:\nhttp://nine.example/\n\n"
            "xdg-open ha restituito il codice 4 (apertura non riuscita)");

  for (const char* quiet : {"exit 0", "sleep 1.5; exit 4"}) {
    SCOPED_TRACE(quiet);
    opener(quiet);
    DoubleClickList(ItemCentre(1));
    ASSERT_TRUE(reaped());
    EXPECT_EQ(dialogs_.Errors.size(), 2u) << dialogs_.Errors.back();
  }

  // Fails within the bound, but after the forms were closed and destroyed.
  opener("sleep 0.3; exit 3");
  DoubleClickList(ItemCentre(1));
  ASSERT_TRUE(testsupport::SpinUntil([&] { return std::filesystem::exists(pidFile); }));
  forms_.reset();
  ASSERT_TRUE(reaped());
  EXPECT_EQ(dialogs_.Errors.size(), 2u) << dialogs_.Errors.back();
}

// Pages stored before addresses were checked: what the browser cannot open, or what the opener
// would take for an option, is not handed on, and the user is told why.
TEST_F(FormsTest, AStoredAddressNoBrowserCanOpenIsNotHandedOn) {
  WriteBytes(Ini(), "[PAGINE]\r\nURL1=127.0.0.1:8765/c.html\r\nURL2=--help\r\nURL3=http://ok.example/\r\n");
  Create();
  forms_->Main().CommandGestione();
  DoubleClickList(ItemCentre(0));
  urllist()->setCurrentRow(1);
  QTest::keyClick(urllist(), Qt::Key_Return);
  EXPECT_TRUE(opened_.empty());
  ASSERT_EQ(dialogs_.Errors.size(), 2u);
  EXPECT_NE(dialogs_.Errors[0].find("127.0.0.1:8765/c.html"), std::string::npos) << dialogs_.Errors[0];
  EXPECT_NE(dialogs_.Errors[1].find("https://www.esempio.it/pagina.html"), std::string::npos);
  urllist()->setCurrentRow(2);
  DoubleClickList(ItemCentre(2));
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://ok.example/"}));
}

TEST_F(FormsTest, IntervalPromptAndAnswers) {
  // One round of the interval box. Intervals are in milliseconds, while prompt and answer are in
  // seconds, rounded down: 90500 is shown as 90, and the answer 30 becomes 30000.
  struct Case {
    const char* stored;  // INTERVAL in the settings file
    // nullopt cancels the box; an empty text counts as a cancel too, and neither touches the file.
    std::optional<std::string> answer;
    const char* prompt;
    uint32_t interval;
    const char* written;  // INTERVAL afterwards; null: the file is untouched
  };
  // The first row shows that an answer that is no number keeps the current 600000 but still writes
  // it, unlike a cancel. The third shows that 0 is accepted and stored.
  const Case cases[] = {
      {"600000", std::string("abc"), "Inserisci tempo in secondi (corrente: 600)", 600000, "600000"},
      {"600000", std::string("30"), "Inserisci tempo in secondi (corrente: 600)", 30000, "30000"},
      {"90500", std::string("0"), "Inserisci tempo in secondi (corrente: 90)", 0, "0"},
      {"600000", std::nullopt, "Inserisci tempo in secondi (corrente: 600)", 600000, nullptr},
      {"300000", std::string(), "Inserisci tempo in secondi (corrente: 300)", 300000, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt + std::string(" / ") + c.answer.value_or("<cancel>"));
    TTempDir dir;
    std::string ini = dir.Path() + "/Pagevigil.ini";
    std::string before = std::string("[SETTINGS]\r\nINTERVAL=") + c.stored + "\r\n";
    WriteBytes(ini, before);
    // Clears answers and records of the previous round. The object is assigned to, not replaced,
    // so its address stays valid for the forms built next.
    dialogs_ = TScriptedDialogs();
    dialogs_.Answers = {c.answer};
    Create(dir.Path());
    forms_->Main().CommandFrequenza();
    ASSERT_EQ(dialogs_.Inputs.size(), 1u);
    EXPECT_EQ(dialogs_.Inputs[0].Caption, "Tempo di controllo");
    EXPECT_EQ(dialogs_.Inputs[0].Prompt, c.prompt);
    EXPECT_EQ(forms_->chtim().Interval(), c.interval);
    // Armed differs from enabled: with interval 0 the timer cannot tick, so it is not armed.
    EXPECT_EQ(forms_->chtim().Armed(), c.interval != 0);
    std::string after = ReadBytes(ini).value();
    if (c.written) {
      EXPECT_NE(after.find(std::string("INTERVAL=") + c.written), std::string::npos) << after;
    } else {
      EXPECT_EQ(after, before);
    }
    // The forms use files in this round's folder, so they go before dir leaves scope.
    forms_.reset();
  }
}

TEST_F(FormsTest, BoxesComeUpCentredOnTheScreenWhileTheWindowWasNeverShown) {
  // No options are passed, so a real input box opens and its position can be measured.
  forms_ = std::make_unique<TQtForms>(dir_.Path());  // the Qt dialogs throughout
  QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  QPoint boxCentre;
  // Has to be set up before the command, which does not return until the box is closed. The
  // callback runs inside the box's own event loop.
  WhenModal([&](QWidget* modal) {
    boxCentre = modal->frameGeometry().center();
    // Ends the box; without it CommandFrequenza would wait for a user.
    qobject_cast<QDialog*>(modal)->reject();
  });
  forms_->Main().CommandFrequenza();
  EXPECT_FALSE(forms_->MainWidget()->isVisible());
  // manhattanLength adds the horizontal and vertical distance, so 4 leaves a few pixels for
  // rounding and the window frame.
  EXPECT_LE((boxCentre - centre).manhattanLength(), 4) << boxCentre.x() << "," << boxCentre.y();
}

TEST_F(FormsTest, EscAndChiudiHideTheWindowAndStartTheTimer) {
  // Both ways out must have the same effect, so each is tried on freshly built forms.
  for (bool useEsc : {true, false}) {
    SCOPED_TRACE(useEsc ? "Esc" : "Chiudi");
    Create();
    forms_->Main().CommandGestione();
    ASSERT_TRUE(forms_->MainWidget()->isVisible());
    ASSERT_FALSE(forms_->chtim().Enabled());
    if (useEsc) {
      QTest::keyClick(forms_->MainWidget(), Qt::Key_Escape);
    } else {
      MainButton("BitBtn2")->click();
    }
    EXPECT_FALSE(forms_->MainWidget()->isVisible());
    EXPECT_TRUE(forms_->chtim().Enabled());
    // No settings file exists here, so this also shows that the default interval is not zero.
    EXPECT_TRUE(forms_->chtim().Armed());
    forms_.reset();
  }
}

// "Gestione Pagine" on the open window brings it back as it is; minimised, the window lets the
// checks run, and restored it pauses them again.
TEST_F(FormsTest, GestioneWhileVisibleBringsTheWindowBackAsItIs) {
  WriteBytes(Ini(), kThreePages);
  Create();
  QWidget* window = forms_->MainWidget();
  forms_->Main().CommandGestione();
  urllist()->setCurrentRow(2);
  forms_->chtim().SetEnabled(true);  // as a run's end does
  forms_->Main().CommandGestione();
  EXPECT_EQ(Selected(), 2);  // not refilled
  EXPECT_TRUE(forms_->chtim().Enabled());

  forms_->chtim().SetEnabled(false);
  window->showMinimized();
  ASSERT_TRUE(testsupport::SpinUntil([&] { return window->isMinimized(); }));
  EXPECT_TRUE(forms_->chtim().Enabled());
  forms_->Main().CommandGestione();
  EXPECT_TRUE(testsupport::SpinUntil([&] { return !window->isMinimized() && window->isActiveWindow(); }));
  EXPECT_FALSE(forms_->chtim().Enabled());
  EXPECT_EQ(Selected(), 2);
}

// "Check" while a prompt waits brings the prompt back to the front and starts nothing.
TEST_F(FormsTest, CheckWhileAPromptWaitsBringsItToTheFront) {
  WriteBytes(Ini(), kThreePages);
  Create();
  dialogs_.Real = &forms_->QtDialogs();
  platform::CancelToken stop;
  std::optional<platform::TAnswer> answer;
  std::thread worker([&] {
    answer = forms_->Main().AskUser("E' stato modificato", "ATTENZIONE", platform::TAskKind::Prompt, stop);
  });
  QDialog* box = nullptr;
  ASSERT_TRUE(
      testsupport::SpinUntil([&] { return (box = testsupport::OpenPrompt("ATTENZIONE")) != nullptr; }));
  box->showMinimized();
  ASSERT_TRUE(testsupport::SpinUntil([&] { return box->isMinimized(); }));
  forms_->Main().CommandCheck();
  EXPECT_TRUE(testsupport::SpinUntil([&] { return !box->isMinimized() && box->isActiveWindow(); }));
  EXPECT_FALSE(forms_->Main().Cycle().Running()) << "Check started a run";
  EXPECT_FALSE(answer.has_value());
  stop.Cancel();
  worker.join();
  EXPECT_EQ(answer, platform::TAnswer::Cancel);
}

TEST_F(FormsTest, CommandsWaitWhileABoxIsOpenButCheckStillRuns) {
  WriteBytes(Ini(), kThreePages);
  Create();
  bool runEnded = false;
  // Plays the user who picks other menu commands while the interval box is still open.
  dialogs_.WhileOpen = [&] {
    dialogs_.WhileOpen = nullptr;
    forms_->Main().CommandGestione();
    forms_->Main().CommandAbout();
    forms_->Main().CommandFrequenza();
    // Only a run's closing step starts the stopped timer again.
    forms_->chtim().SetEnabled(false);
    forms_->Main().CommandCheck();
    // Waits inside the open box, so a check merely queued until the box closes would fail. Both
    // conditions are needed: the run is over and its closing step has started the timer.
    runEnded = testsupport::SpinUntil(
        [&] { return forms_->chtim().Enabled() && !forms_->Main().Cycle().Running(); });
  };
  dialogs_.Answers = {std::nullopt};
  forms_->Main().CommandFrequenza();
  EXPECT_EQ(dialogs_.Inputs.size(), 1u);  // no second interval box inside the first
  EXPECT_FALSE(forms_->MainWidget()->isVisible());
  EXPECT_FALSE(forms_->AboutWidget()->isVisible());
  EXPECT_TRUE(runEnded);
}

TEST_F(FormsTest, FailingAddShowsTheErrorAndLeavesTheListAlone) {
  std::string missing = dir_.Path() + "/missing";
  Create(missing);
  forms_->Main().CommandGestione();
  dialogs_.Answers = {std::string("http://a.example/")};
  MainButton("Aggiungi")->click();
  ASSERT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_EQ(dialogs_.Errors[0], "Unable to write to " + missing + "/Pagevigil.ini: cannot lock " + missing +
                                    "/Pagevigil.lock: " + std::strerror(ENOENT));
  EXPECT_EQ(urllist()->count(), 0);
}

// Another program holds the folder's lock: the window keeps running its events while "Aggiungi"
// waits, then the box says why and nothing is written.
TEST_F(FormsTest, AddingWhileAnotherProgramHoldsTheLockKeepsTheWindowAnsweringAndSaysWhy) {
  Create();
  platform::TFileLock other(dir_.Path() + "/Pagevigil.lock");
  ASSERT_EQ(other.TryLock(), platform::TLockTry::kHeld);
  forms_->Main().Store().SetLockWait(std::chrono::milliseconds(400));
  forms_->Main().CommandGestione();
  bool answered = false;
  QTimer::singleShot(50, [&] { answered = true; });
  dialogs_.Answers = {std::string("http://a.example/")};
  MainButton("Aggiungi")->click();
  EXPECT_TRUE(answered);
  ASSERT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_EQ(dialogs_.Errors[0],
            "Unable to write to " + Ini() + ": un altro programma sta usando la cartella " + dir_.Path());
  EXPECT_FALSE(ReadBytes(Ini()).has_value());
  EXPECT_EQ(urllist()->count(), 0);
}

TEST(QtWindowThread, RunningEventsForAWhileRunsPostedCallsAndTimers) {
  platform::TQtWindowThread thread;
  bool posted = false, timed = false;
  thread.Post([&] { posted = true; });
  QTimer::singleShot(10, [&] { timed = true; });
  EXPECT_TRUE(thread.RunEventsFor(std::chrono::milliseconds(200)));
  EXPECT_TRUE(posted);
  EXPECT_TRUE(timed);
}

TEST_F(FormsTest, FailingIntervalSaveShowsTheErrorButKeepsTheInterval) {
  std::string missing = dir_.Path() + "/missing";
  Create(missing);
  dialogs_.Answers = {std::string("45")};
  forms_->Main().CommandFrequenza();
  ASSERT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_EQ(dialogs_.Errors[0], "Unable to write to " + missing + "/Pagevigil.ini: cannot lock " + missing +
                                    "/Pagevigil.lock: " + std::strerror(ENOENT));
  EXPECT_EQ(forms_->chtim().Interval(), 45000u);
}

// The filter editor, opened on the second page: what the file holds, what the user does, what
// the file holds afterwards (nullopt: no file).
TEST_F(FormsTest, FilterEditorLoadsAndSaves) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    // Text as the memo splits it. An empty text is one empty line, and a line end at the very end
    // opens one more, so "a\nb\rc\r\nd\n" gives five lines.
    std::vector<std::string> shownLines;
    std::string typed;  // '\n' is the Enter key
    bool save;          // "&Salva", otherwise "&Chiudi"
    // An empty string means a file of zero bytes, which differs from no file: saving an untouched
    // empty memo creates one.
    std::optional<std::string> after;
  };
  // All line ends are saved as CR LF, whatever the file had. The last row guards characters that
  // look like blanks or line breaks but are neither here: they stay inside their line and are
  // saved byte for byte.
  const Case cases[] = {
      {"no file, Chiudi", std::nullopt, {""}, "", false, std::nullopt},
      {"no file, Salva", std::nullopt, {""}, "", true, std::string()},
      {"typed lines", std::nullopt, {""}, "foo\nbar", true, std::string("foo\r\nbar")},
      {"LF and CR ends",
       std::string("a\nb\rc\r\nd\n"),
       {"a", "b", "c", "d", ""},
       "",
       true,
       std::string("a\r\nb\r\nc\r\nd\r\n")},
      {"Chiudi keeps the file", std::string("old"), {"old"}, "new", false, std::string("old")},
      {"no-break space and line separator kept",
       std::string("a\xC2\xA0"
                   "b\r\nc\xE2\x80\xA8"
                   "d"),
       {"a\xC2\xA0"
        "b",
        "c\xE2\x80\xA8"
        "d"},
       "",
       true,
       std::string("a\xC2\xA0"
                   "b\r\nc\xE2\x80\xA8"
                   "d")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempDir dir;
    WriteBytes(dir.Path() + "/Pagevigil.ini", kThreePages);
    std::string pages = dir.Path() + "//PagevigilPages/";
    std::filesystem::create_directories(pages);
    std::string flt = pages + "URL3.flt";
    if (c.file) WriteBytes(flt, *c.file);
    Create(dir.Path());
    forms_->Main().CommandGestione();
    // Row 1 is the page with key URL3, which is why flt names that file.
    urllist()->setCurrentRow(1);

    std::vector<std::string> shown;
    Qt::WindowModality modality = Qt::NonModal;
    // Set up before the click on "Filtri", since that click returns only once the editor has
    // closed.
    WhenModal([&](QWidget* modal) {
      modality = modal->windowModality();
      auto* memo = modal->findChild<QPlainTextEdit*>("Memo1");
      shown.clear();
      // toPlainText() would turn no-break spaces into blanks and line separators into line feeds,
      // hiding the very difference under test. The raw text keeps them and marks paragraph ends
      // with ParagraphSeparator.
      for (const QString& line : memo->document()->toRawText().split(QChar::ParagraphSeparator))
        shown.push_back(line.toStdString());
      // Typed text goes after the loaded text, wherever the editor put the cursor.
      memo->moveCursor(QTextCursor::End);
      for (char ch : c.typed) {
        if (ch == '\n') {
          QTest::keyClick(memo, Qt::Key_Return);
        } else {
          QTest::keyClick(memo, ch);
        }
      }
      // "&Salva" is the default button, so Enter in the memo has to be taken as a new line and not
      // reach the dialog.
      ASSERT_TRUE(modal->isVisible()) << "Enter in the text closed the editor";
      modal->findChild<QPushButton*>(c.save ? "BitBtn1" : "BitBtn2")->click();
    });
    MainButton("Filtri")->click();

    EXPECT_EQ(forms_->FFiltri().FilterFileName, flt);
    EXPECT_EQ(shown, c.shownLines);
    // Window modality blocks the management window but leaves unrelated windows, such as a run's
    // prompt, open to input.
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
    // Both sides are optional, so this also checks that the file is absent where nullopt is
    // expected.
    EXPECT_EQ(ReadBytes(flt), c.after);
    forms_.reset();
  }
}

TEST_F(FormsTest, EscOrEnterOnChiudiClosesTheFilterEditorWithoutSaving) {
  for (bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "Enter on Chiudi");
    TTempDir dir;
    WriteBytes(dir.Path() + "/Pagevigil.ini", kThreePages);
    Create(dir.Path());
    forms_->Main().CommandGestione();
    bool closedByKey = false;
    WhenModal([&](QWidget* modal) {
      // Changes the text first, so that a wrong save would leave a file behind.
      QTest::keyClicks(modal->findChild<QPlainTextEdit*>("Memo1"), "x");
      if (esc) {
        QTest::keyClick(modal, Qt::Key_Escape);
      } else {
        auto* chiudi = modal->findChild<QPushButton*>("BitBtn2");
        // With the focus here, Return must press this button and not the default one, "&Salva".
        chiudi->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chiudi, Qt::Key_Return);
      }
      closedByKey = !modal->isVisible();
      // If the key did nothing, the editor is closed by hand; otherwise the click on "Filtri"
      // would not return and the test would hang instead of failing.
      if (!closedByKey) qobject_cast<QDialog*>(modal)->reject();
    });
    MainButton("Filtri")->click();
    EXPECT_TRUE(closedByKey);
    EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
    // The first page is selected after showing the window, so a save would have gone to URL7.flt.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "//PagevigilPages/URL7.flt"));
    forms_.reset();
  }
}

// "&Salva" is a change of the data folder like the others: it holds the folder's lock, and
// another host that holds it, or that removed the page and gave its key to another meanwhile,
// makes it refuse with why and write nothing.
TEST_F(FormsTest, SavingFilterWordsTakesTheFoldersLockAndRefusesWithTheReason) {
  struct Case {
    const char* what;
    bool lockHeld;
    const char* settingsMeanwhile;  // what the other host leaves in the settings file, or null
    std::string reason;
  };
  const Case cases[] = {
      {"lock held by another program", true, nullptr,
       "un altro programma sta usando la cartella " + dir_.Path()},
      {"page removed meanwhile", false, "[PAGINE]\r\nURL7=http://seven.example/\r\n",
       "la pagina http://three.example/a|b non \u00e8 pi\u00f9 nella lista"},
      {"key given to another page", false, "[PAGINE]\r\nURL3=http://other.example/\r\n",
       "la pagina http://three.example/a|b non \u00e8 pi\u00f9 nella lista"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.Errors.clear();
    WriteBytes(Ini(), kThreePages);
    Create();
    forms_->Main().Store().SetLockWait(std::chrono::milliseconds(200));
    forms_->Main().CommandGestione();
    urllist()->setCurrentRow(1);
    const std::string flt = PagesDir() + "URL3.flt";
    WriteBytes(flt, "old");
    std::optional<platform::TFileLock> other;
    WhenModal([&](QWidget* modal) {
      QTest::keyClicks(modal->findChild<QPlainTextEdit*>("Memo1"), "new");
      if (c.lockHeld) {
        other.emplace(dir_.Path() + "/Pagevigil.lock");
        ASSERT_EQ(other->TryLock(), platform::TLockTry::kHeld);
      }
      if (c.settingsMeanwhile) WriteBytes(Ini(), c.settingsMeanwhile);
      modal->findChild<QPushButton*>("BitBtn1")->click();
    });
    MainButton("Filtri")->click();
    ASSERT_EQ(dialogs_.Errors.size(), 1u);
    EXPECT_EQ(dialogs_.Errors[0], "Unable to write to " + flt + ": " + c.reason + "\n\n" + kUnsavedKept);
    EXPECT_EQ(ReadBytes(flt), std::string("old"));
    other.reset();
    forms_.reset();
  }
  // The plug-in is freed while the save waits for the lock: the wait ends, and no box comes.
  dialogs_.Errors.clear();
  Create();
  forms_->Main().CommandGestione();
  platform::TFileLock other(dir_.Path() + "/Pagevigil.lock");
  ASSERT_EQ(other.TryLock(), platform::TLockTry::kHeld);
  WhenModal([&](QWidget* modal) {
    QTimer::singleShot(100, [&] { forms_->Close(); });
    modal->findChild<QPushButton*>("BitBtn1")->click();
  });
  MainButton("Filtri")->click();
  EXPECT_TRUE(dialogs_.Errors.empty()) << dialogs_.Errors[0];
}

TEST_F(FormsTest, FilterSaveFailureShowsTheErrorAndKeepsWhatWasTyped) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  std::filesystem::remove_all(PagesDir());
  WhenModal([&](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QPlainTextEdit*>("Memo1"), "w");
    modal->findChild<QPushButton*>("BitBtn1")->click();
  });
  MainButton("Filtri")->click();
  EXPECT_EQ(dialogs_.Errors.size(), 1u);
  EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
  EXPECT_FALSE(std::filesystem::exists(PagesDir() + "URL7.flt"));
  // What was typed comes back when the editor is opened again for that page, once, and saves.
  std::filesystem::create_directories(PagesDir());
  auto memoText = [](QWidget* editor) {
    return editor->findChild<QPlainTextEdit*>("Memo1")->toPlainText().toStdString();
  };
  std::vector<std::string> shown;
  for (int row : {1, 0}) {  // another page first: its own words
    urllist()->setCurrentRow(row);
    WhenModal([&](QWidget* modal) {
      shown.push_back(memoText(modal));
      modal->findChild<QPushButton*>("BitBtn2")->click();
    });
    MainButton("Filtri")->click();
  }
  WhenModal([&](QWidget* modal) {
    shown.push_back(memoText(modal));
    QTest::keyClicks(modal->findChild<QPlainTextEdit*>("Memo1"), "z");
    modal->findChild<QPushButton*>("BitBtn1")->click();
  });
  MainButton("Filtri")->click();
  EXPECT_EQ(shown, (std::vector<std::string>{"", "w", ""}));
  EXPECT_EQ(ReadBytes(PagesDir() + "URL7.flt"), std::string("z"));
}

TEST_F(FormsTest, ThePromptStaysUsableWhileTheFilterEditorIsOpen) {
  WriteBytes(Ini(), kThreePages);
  platform::TQtDialogs real;
  dialogs_.Real = &real;
  Create();
  forms_->Main().CommandGestione();
  std::optional<platform::TAnswer> answer;
  std::thread worker;
  platform::CancelToken stop;
  QString shownText;
  bool boxWasModal = true;
  QWidget* editorDuringPrompt = nullptr;
  WhenModal([&](QWidget* editor) {
    worker = std::thread([&] {
      answer = forms_->Main().AskUser("E' stato modificato\n\rhttp://u/\n\r\r\nA\r\nB\r\nVISITARE?",
                                      "ATTENZIONE", platform::TAskKind::Prompt, stop);
    });
    QDialog* box = nullptr;
    testsupport::SpinUntil([&] { return (box = testsupport::OpenPrompt("ATTENZIONE")) != nullptr; });
    ASSERT_NE(box, nullptr);
    shownText = testsupport::PromptText(box);
    boxWasModal = box->isModal() || box->parentWidget() != nullptr;
    editorDuringPrompt = QApplication::activeModalWidget();
    testsupport::PromptButton(box, QDialogButtonBox::No)->click();
    testsupport::SpinUntil([&] { return answer.has_value(); });
    editor->findChild<QPushButton*>("BitBtn2")->click();
  });
  MainButton("Filtri")->click();
  worker.join();
  EXPECT_EQ(answer, platform::TAnswer::No);
  EXPECT_FALSE(boxWasModal);
  EXPECT_EQ(editorDuringPrompt, forms_->FFiltriWidget());
  EXPECT_EQ(shownText.toStdString(), "E' stato modificato\nhttp://u/\n\nA\nB\nVISITARE?");
}

// A real run against a local server: its prompt comes up and is answered while the filter
// editor waits modally, and the run's end starts the timer that showing the window stopped.
TEST_F(FormsTest, ARunsPromptIsAnsweredWhileTheFilterEditorIsOpen) {
  testserver::TestServer server;
  server.SetPage("/page", "<p>first line</p>");
  std::string url = server.Url("/page");
  WriteBytes(Ini(), "[PAGINE]\r\nURL1=" + url + "\r\n");
  platform::TQtDialogs real;
  dialogs_.Real = &real;
  Create();
  auto runOver = [&] { return !forms_->Main().Cycle().Running(); };

  forms_->Main().CommandCheck();  // first check: snapshot only
  // An idle cycle alone would not prove that anything was checked; the snapshot on disk does.
  ASSERT_TRUE(
      testsupport::SpinUntil([&] { return runOver() && std::filesystem::exists(PagesDir() + "URL1.txt"); }));
  EXPECT_EQ(ReadBytes(PagesDir() + "URL1.txt"), std::string("first line\r\n"));

  server.SetPage("/page", "<p>first line</p><p>second line</p>");
  forms_->Main().CommandGestione();
  // Confirms the starting point for the last check: the timer is off because the window was shown.
  ASSERT_FALSE(forms_->chtim().Enabled());
  QString prompt;
  WhenModal([&](QWidget* editor) {
    // The run starts while the editor is open, so its prompt has to get through next to a modal
    // window.
    forms_->Main().CommandCheck();
    QDialog* box = nullptr;
    testsupport::SpinUntil([&] { return (box = testsupport::OpenPrompt("ATTENZIONE")) != nullptr; });
    ASSERT_NE(box, nullptr);
    prompt = testsupport::PromptText(box);
    testsupport::PromptButton(box, QDialogButtonBox::Yes)->click();
    testsupport::SpinUntil(runOver);
    editor->findChild<QPushButton*>("BitBtn2")->click();
  });
  MainButton("Filtri")->click();

  // The prompt lists just what is new: "first line" is in the old snapshot too, so "second line"
  // alone remains.
  EXPECT_EQ(prompt.toStdString(), "E' stato modificato\n" + url + "\n\nsecond line\nVISITARE?");
  EXPECT_EQ(opened_, (std::vector<std::string>{url}));
  // The snapshot now holds the new page, so the next check compares against both lines.
  EXPECT_EQ(ReadBytes(PagesDir() + "URL1.txt"), std::string("first line\r\nsecond line\r\n"));
  // Polled, because the closing step that starts the timer may come after Running() has turned
  // false.
  EXPECT_TRUE(testsupport::SpinUntil([&] { return forms_->chtim().Enabled(); }));
}

// The list marks the page whose last check failed and gives each page its hint: the reason
// and the times when pointed at or selected; a check that changes an outcome while the
// window is open changes the mark at once. The window and its controls keep their places.
TEST_F(FormsTest, FailingPagesAreMarkedWithTheirReason) {
  testserver::TestServer server;
  server.SetPage("/ok", "<p>fine</p>");
  server.SetPage("/moved", "<p>gone</p>", 404);
  WriteBytes(Ini(), "[PAGINE]\r\nURL1=" + server.Url("/ok") + "\r\nURL2=" + server.Url("/moved") +
                        "\r\nURL3=http://127.0.0.1:1/\r\n");
  Create();
  forms_->Main().CommandGestione();
  const QRect listPlace = urllist()->geometry();
  const QSize windowSize = forms_->MainWidget()->size();
  // The mark as drawn: the icon's disc has the design's red beside its white "!", and the
  // failing address its colour.
  const design::TPicture& picture = design::FailingMark();
  const design::TColour red = picture.Figures.front().Fill;
  auto marked = [&](int row) {
    const QImage mark = urllist()->item(row)->icon().pixmap(picture.Width, picture.Height).toImage();
    // The disc's red left of the middle; each figure of the "!" white where it starts and ends.
    bool disc = !mark.isNull() && mark.pixelColor(3, 5) == QColor(red.R, red.G, red.B);
    for (const design::TFigure& bang : picture.Figures.subspan(1))
      for (const design::TPoint at : {bang.Points[0], design::TPoint{bang.Points[0].X, bang.Points[1].Y - 1}})
        disc = disc && mark.pixelColor(static_cast<int>(at.X), static_cast<int>(at.Y)) == QColor(Qt::white);
    const QColor text = urllist()->item(row)->foreground().color();
    EXPECT_EQ(text == QColor(design::kFailingText.R, design::kFailingText.G, design::kFailingText.B), disc);
    return disc;
  };
  auto hint = [&](int row) { return urllist()->item(row)->toolTip().toStdString(); };
  EXPECT_EQ(hint(1), "Non ancora controllata");
  EXPECT_FALSE(marked(1));

  forms_->Main().CommandCheck();
  ASSERT_TRUE(testsupport::SpinUntil([&] { return !forms_->Main().Cycle().Running() && marked(2); }));
  EXPECT_FALSE(marked(0));
  EXPECT_TRUE(marked(1));
  EXPECT_EQ(hint(0).rfind("Funziona\nUltimo controllo: ", 0), 0u) << hint(0);
  EXPECT_EQ(hint(1).rfind("Non funziona: la pagina ha risposto 404\nNon funziona dal ", 0), 0u) << hint(1);
  EXPECT_NE(hint(1).find("\nUltimo controllo: "), std::string::npos) << hint(1);
  EXPECT_EQ(hint(2).rfind("Non funziona: connessione rifiutata\n", 0), 0u) << hint(2);
  {
    // As painted: the disc at the design's place in its row, the address the design's gap after it.
    const QRect row = urllist()->visualItemRect(urllist()->item(1));
    const QImage shown = urllist()->viewport()->grab().toImage();
    const int top = row.top() + (row.height() - picture.Height) / 2;
    EXPECT_EQ(shown.pixelColor(row.left() + design::kMarkLeft + 3, top + 5), QColor(red.R, red.G, red.B));
    const QColor background = shown.pixelColor(row.right() - 1, row.top() + 1);
    const int textLeft = row.left() + design::kMarkLeft + picture.Width + design::kMarkGap;
    int ink = -1;
    for (int x = row.left() + design::kMarkLeft + picture.Width; x < row.right() && ink < 0; ++x)
      for (int y = row.top(); y <= row.bottom() && ink < 0; ++y)
        if (shown.pixelColor(x, y) != background) ink = x;
    EXPECT_GE(ink, textLeft);
    EXPECT_LE(ink, textLeft + 2);
  }
  // The keyboard moves the selection: the selected page's hint shows.
  urllist()->setFocus();
  QTest::keyClick(urllist(), Qt::Key_Down);
  EXPECT_TRUE(testsupport::SpinUntil(
      [&] { return QToolTip::isVisible() && QToolTip::text().toStdString() == hint(1); }));

  server.SetPage("/moved", "<p>back</p>");
  forms_->Main().CommandCheck();
  EXPECT_TRUE(testsupport::SpinUntil([&] { return !forms_->Main().Cycle().Running() && !marked(1); }));
  EXPECT_EQ(urllist()->geometry(), listPlace);
  EXPECT_EQ(forms_->MainWidget()->size(), windowSize);
  // After a restart the list shows what the files kept.
  forms_.reset();
  Create();
  forms_->Main().CommandGestione();
  EXPECT_FALSE(marked(1));
  EXPECT_TRUE(marked(2));
  EXPECT_EQ(hint(2).rfind("Non funziona: connessione rifiutata\n", 0), 0u) << hint(2);
}

TEST_F(FormsTest, ClosingTheFormsAnswersAnOpenPromptCancel) {
  forms_ = std::make_unique<TQtForms>(dir_.Path());  // the Qt dialogs throughout
  platform::CancelToken stop;
  std::optional<platform::TAnswer> answer;
  std::thread worker(
      [&] { answer = forms_->Main().AskUser("text", "ATTENZIONE", platform::TAskKind::Prompt, stop); });
  auto promptUp = [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == "ATTENZIONE") return true;
    }
    return false;
  };
  ASSERT_TRUE(testsupport::SpinUntil(promptUp));
  forms_->Close();
  worker.join();
  EXPECT_EQ(answer, platform::TAnswer::Cancel);
  EXPECT_TRUE(testsupport::SpinUntil([&] { return !promptUp(); }));
}

TEST_F(FormsTest, ClosingTheFormsEndsAnOpenFilterEditorWithoutSaving) {
  WriteBytes(Ini(), kThreePages);
  Create();
  forms_->Main().CommandGestione();
  WhenModal([&](QWidget* modal) {
    QTest::keyClicks(modal->findChild<QPlainTextEdit*>("Memo1"), "unsaved");
    // Closes everything from inside the editor's own event loop; the click on "Filtri" must still
    // return normally.
    forms_->Close();
  });
  MainButton("Filtri")->click();
  EXPECT_FALSE(forms_->FFiltriWidget()->isVisible());
  EXPECT_FALSE(forms_->MainWidget()->isVisible());
  EXPECT_FALSE(std::filesystem::exists(PagesDir() + "URL7.flt"));
  // The modal state has to be undone on this way out as well, not just when the user closes the
  // editor.
  EXPECT_FALSE(forms_->Main().InModal());
}

TEST_F(FormsTest, AboutBoxShowsNameAndVersionAndEnterHidesIt) {
  Create();
  forms_->Main().CommandAbout();
  QWidget* about = forms_->AboutWidget();
  ASSERT_TRUE(about->isVisible());
  auto text = [&](const char* name) { return about->findChild<QLabel*>(name)->text().toStdString(); };
  EXPECT_EQ(text("ProductName"), "Product Name");
  EXPECT_EQ(text("Label2"), "Pagevigil");
  EXPECT_EQ(text("Version"), "Version");
  EXPECT_EQ(text("Label3"), "2.0 beta 6");
  forms_->Main().CommandAbout();  // visible already: stays up
  EXPECT_TRUE(about->isVisible());
  // Esc would close an ordinary QDialog; this box ignores it and goes away with Enter.
  QTest::keyClick(about, Qt::Key_Escape);
  EXPECT_TRUE(about->isVisible());
  QTest::keyClick(about, Qt::Key_Return);
  EXPECT_FALSE(about->isVisible());
}

// Each time a form is shown its focus is on the first control of its tab order, wherever the
// user left it: typing goes into the memo, Enter does not save at once.
TEST_F(FormsTest, EachShowFocusesTheFirstControlOfTheTabOrder) {
  WriteBytes(Ini(), kThreePages);
  Create();
  QWidget* main = forms_->MainWidget();
  // The second round is the real test: by then the focus was last on "&Chiudi".
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    forms_->Main().CommandGestione();
    // Asks the window for its own focus widget, which works even when the window is not the active
    // one on the desktop.
    EXPECT_EQ(main->focusWidget(), MainButton("Aggiungi"));
    // A simulated mouse click moves the focus as a user's would; click() would leave it where it
    // was.
    QTest::mouseClick(MainButton("BitBtn2"), Qt::LeftButton);  // "&Chiudi" takes the focus, then hides
    ASSERT_FALSE(main->isVisible());
  }
  forms_->Main().CommandGestione();
  // Again two rounds, so that the second opens an editor whose focus was left on "&Salva".
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    QWidget* focused = nullptr;
    WhenModal([&](QWidget* editor) {
      focused = editor->focusWidget();
      QTest::mouseClick(editor->findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);  // "&Salva"
    });
    MainButton("Filtri")->click();
    EXPECT_EQ(focused, forms_->FFiltriWidget()->findChild<QPlainTextEdit*>("Memo1"));
  }
}

// The smaller things of the forms: glyph and caption inside their buttons with the font in use,
// a management window that cannot be shrunk past its buttons, the About box's credit.
TEST_F(FormsTest, ButtonsCaptionsAndTheWindowsSmallestSize) {
  Create();
  QWidget* main = forms_->MainWidget();
  for (const char* name : {"Aggiungi", "Filtri", "BitBtn1", "BitBtn2"}) {
    QPushButton* button = MainButton(name);
    QString caption = button->text();
    caption.remove(u'&');
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const int room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    // The style's label puts 4 pixels between glyph and caption.
    const int needed = button->iconSize().width() + 4 + button->fontMetrics().horizontalAdvance(caption);
    EXPECT_LT(needed, room) << name << " in " << QFontInfo(button->font()).family().toStdString();
    EXPECT_EQ(button->width(), design::ControlOf(design::MainForm(), name).Place.Width) << name;
  }

  forms_->Main().CommandGestione();
  main->resize(10, 10);
  EXPECT_GT(urllist()->width(), 0);
  for (const char* name : {"Aggiungi", "Filtri", "BitBtn1", "BitBtn2"})
    EXPECT_TRUE(main->rect().contains(MainButton(name)->geometry()))
        << name << " in " << main->width() << "x" << main->height();
  EXPECT_LT(MainButton("BitBtn2")->geometry().left(), main->width());

  QWidget* about = forms_->AboutWidget();
  auto text = [&](const char* name) { return about->findChild<QLabel*>(name)->text().toStdString(); };
  EXPECT_EQ(text("Label1") + " " + text("Label4"), "Realizzato dal gruppo Pagevigil");
}

// The real widgets against the forms' design: each form's frame, caption, size and colours,
// each control where the design puts it with its caption and font, the tab order.
TEST_F(FormsTest, FormsAsDescribed) {
  Create();
  struct Form {
    QWidget* widget;
    const design::TForm& design;
  };
  const Form forms[] = {{forms_->MainWidget(), design::MainForm()},
                        {forms_->FFiltriWidget(), design::FFiltriForm()},
                        {forms_->AboutWidget(), design::AboutForm()}};
  auto colour = [](design::TColour c) { return QColor(c.R, c.G, c.B); };
  // Tab order from the form itself, so the control with tab order 0 is the one a shown form
  // focuses first: in the management window the buttons from the top, then the list.
  auto tabOrder = [](QWidget* form) {
    std::vector<std::string> order;
    for (QWidget* w = form->nextInFocusChain(); w != form; w = w->nextInFocusChain()) {
      if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName().toStdString());
    }
    return order;
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.design.Caption);
    EXPECT_EQ(f.widget->windowTitle().toStdString(), f.design.Caption);
    EXPECT_EQ(f.widget->size(), QSize(f.design.ClientWidth, f.design.ClientHeight));
    EXPECT_TRUE(f.widget->testAttribute(Qt::WA_WState_Created));  // native window from the start
    EXPECT_FALSE(f.widget->isVisible());
    Qt::WindowFlags flags = f.widget->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    if (f.design.Colour.Source == design::TColour::TSource::Rgb) {
      EXPECT_EQ(f.widget->palette().color(QPalette::Window), colour(f.design.Colour));
    }
    // 8 point at 96 pixels per inch, in the form's font or the platform's sans-serif.
    EXPECT_EQ(QFontInfo(f.widget->font()).pixelSize(), design::kFacePixels);

    std::vector<std::string> stops;
    for (const design::TControl& control : f.design.Controls) {
      SCOPED_TRACE(control.Name);
      QWidget* w = f.widget->findChild<QWidget*>(control.Name);
      ASSERT_NE(w, nullptr);
      if (design::TakesFocus(control.Kind)) stops.push_back(control.Name);
      const design::TRect& place = control.Place;
      if (control.Kind == design::TKind::Label) {
        // Further right only where the font in use makes the caption before it wider, and
        // then clear of it.
        EXPECT_GE(w->x(), place.X);
        if (control.After) {
          EXPECT_GT(w->x(), f.widget->findChild<QWidget*>(control.After)->geometry().right());
        }
        EXPECT_EQ(w->y(), place.Y);
        EXPECT_EQ(static_cast<QLabel*>(w)->text().toStdString(), control.Caption);
      } else {
        EXPECT_EQ(w->geometry(), QRect(place.X, place.Y, place.Width, place.Height));
      }
      if (auto* button = qobject_cast<QPushButton*>(w)) {
        EXPECT_EQ(button->text().toStdString(), control.Caption);
        EXPECT_EQ(button->isDefault(),
                  f.design.DefaultButton && std::string_view(f.design.DefaultButton) == control.Name);
        EXPECT_EQ(button->icon().isNull(), control.Glyph == design::TGlyph::None);
        // Without a default button no button of the form shows itself as one.
        if (!f.design.DefaultButton) {
          EXPECT_FALSE(button->autoDefault());
        }
      }
      if (control.Kind == design::TKind::ListBox || control.Kind == design::TKind::Memo) {
        EXPECT_EQ(w->palette().color(QPalette::Base), colour(control.Background));
        EXPECT_EQ(w->palette().color(QPalette::Text), colour(control.Text));
      }
      if (control.Kind != design::TKind::Panel && control.Kind != design::TKind::Picture) {
        // A bitmap button's caption is set smaller where the stand-in face is too wide for it.
        if (control.Kind == design::TKind::BitBtn) {
          EXPECT_LE(QFontInfo(w->font()).pixelSize(), design::kFacePixels);
        } else {
          EXPECT_EQ(QFontInfo(w->font()).pixelSize(), design::kFacePixels);
        }
        EXPECT_EQ(w->font().bold(), design::FontOf(control.Face).Bold);
      }
    }
    EXPECT_EQ(tabOrder(f.widget), stops);
  }

  // Shown centred on the screen; the list box grows with the window, the buttons keep to the
  // right edge.
  forms_->Main().CommandGestione();
  QPoint centre = forms_->MainWidget()->screen()->availableGeometry().center();
  EXPECT_LE((forms_->MainWidget()->frameGeometry().center() - centre).manhattanLength(), 2);
  const design::TForm& main = design::MainForm();
  forms_->MainWidget()->resize(main.ClientWidth + 100, main.ClientHeight + 100);
  for (const design::TControl& control : main.Controls) {
    const design::TRect place = design::Follow(control.Place, control.Anchors, 100, 100);
    EXPECT_EQ(forms_->MainWidget()->findChild<QWidget*>(control.Name)->geometry(),
              QRect(place.X, place.Y, place.Width, place.Height))
        << control.Name;
  }
}

TEST(QtTimer, IntervalZeroNeverTicksAndAChangeRestartsTheCount) {
  platform::TQtTimer timer;
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  // A plain QTimer with interval 0 fires on each pass of the event loop; in this timer 0 means
  // off, even when enabled.
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Armed());
  QTest::qWait(50);
  EXPECT_EQ(ticks, 0);

  // An hour, so no tick can come from this setting during the test.
  timer.SetInterval(3'600'000);
  EXPECT_TRUE(timer.Armed());
  timer.SetInterval(20);  // counts the new interval from now
  // Two ticks show that the timer repeats. Had the change not restarted the count, the first would
  // still be an hour away.
  EXPECT_TRUE(testsupport::SpinUntil([&] { return ticks >= 2; }));

  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Armed());
  int stopped = ticks;
  // Three times the 20 ms interval, long enough for a timer still running to show itself.
  QTest::qWait(60);
  EXPECT_EQ(ticks, stopped);
}

TEST(QtTimer, IntervalsBeyondQTimersRangeAreKept) {
  platform::TQtTimer timer;
  // Fits in 32 unsigned bits but is above 2147483647, the largest int, so handing it on unchanged
  // as an int would make it negative.
  timer.SetInterval(4'000'000'000u);
  timer.SetEnabled(true);
  EXPECT_EQ(timer.Interval(), 4'000'000'000u);
  EXPECT_TRUE(timer.Armed());
}

TEST(QtWindowThread, PostedCallsRunInTheWindowThreadInOrderAndDieWithIt) {
  auto thread = std::make_unique<platform::TQtWindowThread>();
  std::vector<int> ran;
  std::thread::id where;
  // Posts from a second thread, as a run would. The join can succeed before any call has run,
  // which shows that Post does not wait.
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i)
      thread->Post([&, i] {
        ran.push_back(i);
        where = std::this_thread::get_id();
      });
  });
  poster.join();
  EXPECT_TRUE(ran.empty());  // asynchronous
  // The calls run here, when this thread handles its events.
  EXPECT_TRUE(testsupport::SpinUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(where, std::this_thread::get_id());

  bool late = false;
  // Still pending when the object is destroyed on the next line. Such a call must be dropped,
  // since what it refers to may be gone by then.
  thread->Post([&] { late = true; });
  thread.reset();
  // Gives a call that wrongly survived its chance to run before the check.
  QApplication::processEvents();
  EXPECT_FALSE(late);
}

TEST(QtWindowThread, ProblemIsEmptyInTheApplicationThreadOnly) {
  EXPECT_EQ(platform::QtWindowProblem(), "");
  std::string other;
  // The answer depends on the calling thread, so the same question is put from another one;
  // joining at once makes the result ready to read.
  std::thread([&] { other = platform::QtWindowProblem(); }).join();
  EXPECT_NE(other, "");
}

}  // namespace
}  // namespace pv::ui
