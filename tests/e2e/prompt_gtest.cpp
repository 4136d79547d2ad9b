// Pagevigil as a person meets it: the real plug-in library in the host, a page on a local web
// server that changes, the "ATTENZIONE" prompt answered with each of its buttons, and the
// browser (a recording xdg-open) opened only for Yes.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugdeck/QtEnvironment.h"
#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/plugdeck-host/PlugdeckHost.h"
#include "tools/plugdeck-host/UiDriver.h"
#include "tools/testserver/TestServer.h"

namespace fs = std::filesystem;
using pv::host::FindWindow;
using pv::host::PressStandardButton;
using pv::host::WaitUntil;
using pv::testsupport::ReadFileBytes;
using pv::testsupport::ReadFileLines;
using pv::testsupport::TEnvChanges;
using pv::testsupport::TEnvOverride;
using pv::testsupport::TTempDir;

namespace {

constexpr int kWaitMs = 30000;

std::string Page(const std::vector<std::string>& paragraphs) {
  std::string html = "<html><head><title>Notizie</title></head><body>\n";
  for (const std::string& p : paragraphs) html += "<p>" + p + "</p>\n";
  return html + "</body></html>\n";
}

class PromptFlow : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    fs::path script = bin_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_.string() << "'\n";
    chmod(script.c_str(), 0755);
    server_.SetPage("/page/news", Page({"Prima notizia", "Seconda notizia"}));
    fs::create_directories(data_);
    std::ofstream(data_ / "Pagevigil.ini", std::ios::binary) << "[PAGINE]\r\nURL1=" << url_ << "\r\n";

    std::string error;
    ASSERT_TRUE(host_.Load(PV_PLUGIN, error)) << error;
    ASSERT_TRUE(host_.Start(data_.string(), error)) << error;
  }

  // Picks a command from the host's menu by its caption.
  void Pick(const QString& caption) {
    for (QAction* action : host_.CommandMenu()->actions()) {
      if (action->text() == caption) {
        action->trigger();
        return;
      }
    }
    FAIL() << "no command " << caption.toStdString();
  }
  // Picks "Check" until the prompt shows: a pick while the previous run is still finishing
  // starts nothing, as a person pressing it twice would see.
  QWidget* CheckUntilPrompted() {
    QWidget* prompt = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
          Pick("Check");
          return WaitUntil([&] { return (prompt = FindWindow("ATTENZIONE")) != nullptr; }, 500);
        },
        kWaitMs));
    return prompt;
  }
  void Answer(QWidget* prompt, QDialogButtonBox::StandardButton button) {
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(PressStandardButton(prompt, button));
    ASSERT_TRUE(WaitUntil([&] { return !FindWindow("ATTENZIONE"); }, kWaitMs));
  }
  std::string Snapshot() const { return ReadFileBytes(snapshot_); }
  void QuitThroughTheMenu() {
    QTimer::singleShot(0, host_.QuitAction(), &QAction::trigger);
    EXPECT_EQ(host_.Exec(), 0);
    EXPECT_EQ(host_.Trace(), std::vector<std::string>({"event loop left", "plugdeckfree", "dlclose"}));
    EXPECT_EQ(host_.LoopLevelAtFree(), 0);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      for (const char* title : {"Gestione Pagine", "FFiltri", "About", "ATTENZIONE"}) {
        EXPECT_NE(widget->windowTitle(), title) << "still there after plugdeckfree";
      }
    }
  }

  TTempDir tmp_;
  fs::path bin_ = fs::path(tmp_.Path()) / "bin";
  fs::path opened_ = fs::path(tmp_.Path()) / "opened.log";
  fs::path data_ = fs::path(tmp_.Path()) / "data";
  fs::path snapshot_ = data_ / "PagevigilPages" / "URL1.txt";
  const char* path_ = getenv("PATH");
  TEnvOverride env_{TEnvChanges{{"PATH", bin_.string() + ":" + (path_ ? path_ : "/usr/bin:/bin")}}};
  pv::testserver::TestServer server_;
  std::string url_ = server_.Url("/page/news");
  pv::host::TPlugdeckHost host_;
};

TEST_F(PromptFlow, CancelKeepsTheSnapshotNoReplacesItYesAlsoOpensThePage) {
  // The first check saves the page's lines and asks nothing.
  Pick("Check");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(snapshot_); }, kWaitMs));
  const std::string first = Snapshot();
  // The title and the paragraphs, each line ended by CR LF.
  EXPECT_EQ(first, "Notizie\r\nPrima notizia\r\nSeconda notizia\r\n");
  EXPECT_EQ(FindWindow("ATTENZIONE"), nullptr);

  // A new line: the prompt names the page and shows only that line.
  server_.SetPage("/page/news", Page({"Prima notizia", "Ultima ora: sciopero", "Seconda notizia"}));
  QWidget* prompt = CheckUntilPrompted();
  ASSERT_NE(prompt, nullptr);
  QString text = pv::host::DialogText(prompt);
  EXPECT_TRUE(text.startsWith("E' stato modificato")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(url_))) << text.toStdString();
  EXPECT_TRUE(text.contains("Ultima ora: sciopero")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("VISITARE?")) << text.toStdString();
  EXPECT_FALSE(text.contains("Prima notizia")) << text.toStdString();
  Answer(prompt, QDialogButtonBox::Cancel);
  EXPECT_EQ(Snapshot(), first);

  // Cancel kept the old snapshot, so the next check asks again; No saves without opening.
  prompt = CheckUntilPrompted();
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(pv::host::DialogText(prompt).contains("Ultima ora: sciopero"));
  EXPECT_EQ(Snapshot(), first);
  Answer(prompt, QDialogButtonBox::No);
  ASSERT_TRUE(WaitUntil([&] { return Snapshot() != first; }, kWaitMs));
  const std::string second = Snapshot();
  EXPECT_EQ(second, "Notizie\r\nPrima notizia\r\nUltima ora: sciopero\r\nSeconda notizia\r\n");

  // Yes saves and opens the page's address, as the one argument of xdg-open.
  server_.SetPage("/page/news", Page({"Prima notizia", "Ultima ora: sciopero revocato", "Seconda notizia"}));
  prompt = CheckUntilPrompted();
  ASSERT_NE(prompt, nullptr);
  text = pv::host::DialogText(prompt);
  EXPECT_TRUE(text.contains("Ultima ora: sciopero revocato")) << text.toStdString();
  Answer(prompt, QDialogButtonBox::Yes);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(opened_) && Snapshot() != second; }, kWaitMs));
  EXPECT_EQ(Snapshot(), "Notizie\r\nPrima notizia\r\nUltima ora: sciopero revocato\r\nSeconda notizia\r\n");

  QuitThroughTheMenu();
  // Cancel and No opened nothing: the browser was started once, for Yes.
  EXPECT_EQ(ReadFileLines(opened_), std::vector<std::string>({url_}));
}

TEST_F(PromptFlow, QuitWhileThePromptWaitsAnswersItAsCancel) {
  Pick("Check");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(snapshot_); }, kWaitMs));
  const std::string first = Snapshot();
  server_.SetPage("/page/news", Page({"Prima notizia", "Seconda notizia", "Terza notizia"}));
  ASSERT_NE(CheckUntilPrompted(), nullptr);

  QuitThroughTheMenu();
  EXPECT_EQ(Snapshot(), first);
  EXPECT_FALSE(fs::exists(opened_));
}

const testing::Environment* const kQt =
    testing::AddGlobalTestEnvironment(new pv::testsupport::TQtEnvironment);

}  // namespace
