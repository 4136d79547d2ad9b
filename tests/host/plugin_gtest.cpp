// libpagevigil.so in a Qt host: the command procedures, init and free, and errors that never
// reach the host. Dialog answers are given by clicking the real dialogs.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/PluginLoader.h"
#include "tests/ui/UiTestSupport.h"
#include "tools/testserver/TestServer.h"
#include "watch/CheckCycle.h"

namespace pv::host {
namespace {

using testsupport::PagineKeys;
using testsupport::SpinUntil;
using testsupport::TLoadedPlugin;
using testsupport::TTempDir;
using testsupport::WhenModal;

QWidget* Window(const char* caption) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowTitle() == caption && !qobject_cast<QMessageBox*>(w)) return w;
  }
  return nullptr;
}

// Answers the next input box with `text`.
void AnswerInput(const QString& text) {
  WhenModal([text](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(input, nullptr);
    input->findChild<QLineEdit*>()->setText(text);
    input->accept();
  });
}

class PluginTest : public ::testing::Test {
 protected:
  const TLoadedPlugin& p = TLoadedPlugin::Get();

  int32_t Init(const std::string& dir) {
    TPluginInit init{0, dir.c_str()};
    return p.Init(&init);
  }
  int32_t Run(uint8_t index) { return p.Proc(index)(0); }
  void TearDown() override {
    p.Free(nullptr);
    SpinUntil([] { return Window("Gestione Pagine") == nullptr; });
  }
};

TEST_F(PluginTest, EveryProcedureReturnsOne) {
  TTempDir dir;
  ASSERT_EQ(Init(dir.Path()), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/PagevigilPages"));
  QWidget* main = Window("Gestione Pagine");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->isVisible());
  ASSERT_NE(Window("FFiltri"), nullptr);
  ASSERT_NE(Window("About"), nullptr);

  EXPECT_EQ(Run(1), 1);
  EXPECT_EQ(Run(2), 1);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(Run(2), 1);  // visible: nothing
  EXPECT_TRUE(main->isVisible());
  WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  EXPECT_EQ(Run(3), 1);
  EXPECT_EQ(Run(4), 1);
  EXPECT_TRUE(Window("About")->isVisible());

  EXPECT_EQ(p.Free(nullptr), 1);
  EXPECT_TRUE(SpinUntil([] { return Window("Gestione Pagine") == nullptr && Window("About") == nullptr; }));
  for (uint8_t index = 1; index <= 4; ++index) EXPECT_EQ(Run(index), 1);  // after free: nothing
}

TEST_F(PluginTest, InitFreeInitGoesOnWithTheKeySequence) {
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    TTempDir dir;
    ASSERT_EQ(Init(dir.Path()), 1);
    ASSERT_EQ(Run(2), 1);
    AnswerInput("http://example.org/" + QString::number(round));
    Window("Gestione Pagine")->findChild<QPushButton*>("Aggiungi")->click();
    std::vector<std::string> added = PagineKeys(dir.Path() + "/Pagevigil.ini");
    ASSERT_EQ(added.size(), 1u);
    keys.push_back(added[0]);
    EXPECT_EQ(p.Free(nullptr), 1);
    SpinUntil([] { return Window("Gestione Pagine") == nullptr; });
  }
  // The library's generator is not reset by free and init.
  EXPECT_EQ(keys, (std::vector<std::string>{"URL0", "URL67387906"}));
}

// A second plugdeckinit without plugdeckfree keeps the forms that run, on their data folder.
TEST_F(PluginTest, ASecondInitKeepsTheRunningForms) {
  TTempDir first, second;
  ASSERT_EQ(Init(first.Path()), 1);
  QWidget* main = Window("Gestione Pagine");
  ASSERT_EQ(Init(second.Path()), 1);
  int mains = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) mains += w->windowTitle() == "Gestione Pagine";
  EXPECT_EQ(mains, 1);
  EXPECT_EQ(Window("Gestione Pagine"), main);
  EXPECT_FALSE(std::filesystem::exists(second.Path() + "/PagevigilPages"));
}

TEST_F(PluginTest, AFailingCommandShowsTheErrorBoxAndStillReturnsOne) {
  TTempDir dir;
  std::string missing = dir.Path() + "/missing";
  ASSERT_EQ(Init(missing), 1);
  QString error;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  WhenModal([&](QWidget* modal) {
    qobject_cast<QInputDialog*>(modal)->findChild<QLineEdit*>()->setText("30");
    qobject_cast<QDialog*>(modal)->accept();
    WhenModal([&](QWidget* box) {
      auto* message = qobject_cast<QMessageBox*>(box);
      ASSERT_NE(message, nullptr);
      error = message->text();
      icon = message->icon();
      message->button(QMessageBox::Ok)->click();
    });
  });
  EXPECT_EQ(Run(3), 1);
  EXPECT_EQ(error.toStdString(), "Unable to write to " + missing + "/Pagevigil.ini: cannot lock " + missing +
                                     "/Pagevigil.lock: " + std::strerror(ENOENT));
  EXPECT_EQ(icon, QMessageBox::Critical);
}

TEST_F(PluginTest, FreeWhileAnInputBoxIsOpenEndsItAndDestroysTheWindowsAfterwards) {
  TTempDir dir;
  ASSERT_EQ(Init(dir.Path()), 1);
  int32_t freed = 0;
  WhenModal([&](QWidget* modal) {
    qobject_cast<QInputDialog*>(modal)->findChild<QLineEdit*>()->setText("77");
    freed = p.Free(nullptr);
  });
  EXPECT_EQ(Run(3), 1);
  EXPECT_EQ(freed, 1);
  EXPECT_TRUE(SpinUntil([] { return Window("Gestione Pagine") == nullptr; }));
  // The box was ended, not answered: nothing was stored.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/Pagevigil.ini"));
}

// While the filter editor is open, the host's commands 2 to 4 do nothing (no box on top of
// it, no About box), and a free ends the editor's modal loop without destroying the forms
// under it: they go once the handler that waits in the editor has returned.
TEST_F(PluginTest, CommandsAndFreeWhileTheFilterEditorIsOpen) {
  TTempDir dir;
  std::ofstream(dir.Path() + "/Pagevigil.ini", std::ios::binary)
      << "[PAGINE]\r\nURL7=http://example.org/\r\n";
  ASSERT_EQ(Init(dir.Path()), 1);
  ASSERT_EQ(Run(2), 1);
  QPointer<QWidget> editor;
  std::vector<std::string> seen;
  bool editorLivedThroughFree = false;
  WhenModal([&](QWidget* modal) {
    editor = modal;
    ASSERT_EQ(modal, Window("FFiltri"));
    modal->findChild<QPlainTextEdit*>("Memo1")->setPlainText("unsaved");
    // Hidden, the window would come back at command 2 if that ran.
    Window("Gestione Pagine")->hide();
    for (uint8_t index = 2; index <= 4; ++index) {
      // A box that a command opened anyway is recorded and closed, so that the test goes on.
      bool looked = false;
      QTimer::singleShot(100, [&, index] {
        QWidget* now = QApplication::activeModalWidget();
        if (now != nullptr && now != editor) {
          seen.push_back("command " + std::to_string(index) + " opened " + now->windowTitle().toStdString());
          if (auto* box = qobject_cast<QDialog*>(now)) box->reject();
        }
        looked = true;
      });
      EXPECT_EQ(Run(index), 1);
      SpinUntil([&] { return looked; });
    }
    if (Window("Gestione Pagine")->isVisible()) seen.push_back("the window showed");
    if (Window("About")->isVisible()) seen.push_back("the About box showed");
    EXPECT_EQ(p.Free(nullptr), 1);
    editorLivedThroughFree = !editor.isNull();
  });
  Window("Gestione Pagine")->findChild<QPushButton*>("Filtri")->click();
  // The click's handler has returned: the editor's loop ended.
  EXPECT_TRUE(editorLivedThroughFree) << "the forms were destroyed under the editor's modal loop";
  EXPECT_EQ(seen, std::vector<std::string>{});
  EXPECT_TRUE(SpinUntil([&] { return editor.isNull() && Window("Gestione Pagine") == nullptr; }));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/PagevigilPages/URL7.flt"));
  for (uint8_t index = 1; index <= 4; ++index) EXPECT_EQ(Run(index), 1);  // after free: nothing
}

// Free during a check run whose transfers all wait for servers that never answer: every one is
// cancelled, so free returns at once instead of after the transfers' deadlines.
TEST_F(PluginTest, FreeDuringACheckWithTransfersOpenReturnsWithinTwoSeconds) {
  std::vector<std::string> hosts;
  for (int h = 2; h <= 11; ++h) hosts.push_back("127.0.0." + std::to_string(h));
  testserver::TestServer server({}, 0, hosts);
  TTempDir dir;
  ASSERT_EQ(Init(dir.Path()), 1);
  ASSERT_EQ(Run(2), 1);
  for (const auto& host : hosts) {
    AnswerInput(QString::fromStdString(server.UrlAt(host, "/hang")));
    Window("Gestione Pagine")->findChild<QPushButton*>("Aggiungi")->click();
  }
  ASSERT_EQ(PagineKeys(dir.Path() + "/Pagevigil.ini").size(), hosts.size());
  ASSERT_EQ(Run(1), 1);
  ASSERT_TRUE(SpinUntil([&] { return server.RequestCount() >= watch::kMaxTransfers; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.Free(nullptr), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace pv::host
