// The forms on a plain X server (an Xvfb of the test's own, no window manager): when a modal
// dialog over the management window closes, the keyboard is back in the window, so that its
// mnemonics work again without a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/TempFiles.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/Main.h"
#include "ui/qt/QtForms.h"

namespace pv::ui {
namespace {

using testsupport::SpinUntil;
using testsupport::TTempDir;
using testsupport::WhenModal;
using testsupport::WriteBytes;

bool HasKeyboard(QWidget* window) {
  return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
}

class XFocusTest : public ::testing::Test {
 protected:
  void Create() {
    forms_ = std::make_unique<TQtForms>(dir_.Path());  // the Qt dialogs throughout
    forms_->Main().CommandGestione();
    ASSERT_TRUE(SpinUntil([&] { return HasKeyboard(forms_->MainWidget()); }))
        << "the window never had the keyboard";
  }
  QPushButton* MainButton(const char* name) { return forms_->MainWidget()->findChild<QPushButton*>(name); }

  // Opens a modal dialog with `open`, waits until the dialog has the keyboard, closes it.
  void OpenAndClose(const std::function<void()>& open) {
    bool hadKeyboard = false;
    WhenModal([&](QWidget* modal) {
      hadKeyboard = SpinUntil([&] { return HasKeyboard(modal); });
      modal->close();
    });
    open();
    EXPECT_TRUE(hadKeyboard);
  }

  TTempDir dir_{"pv-xfocus"};
  std::unique_ptr<TQtForms> forms_;
};

TEST_F(XFocusTest, TheWindowHasTheKeyboardAgainAfterEachModalDialog) {
  WriteBytes(dir_ / "Pagevigil.ini", "[PAGINE]\r\nURL1=http://one.example/\r\n");
  Create();
  struct Case {
    const char* What;
    std::function<void()> Open;
  };
  const Case cases[] = {
      {"Nuovo URL", [&] { MainButton("Aggiungi")->click(); }},
      {"the filter editor", [&] { MainButton("Filtri")->click(); }},
      {"Tempo di controllo", [&] { forms_->Main().CommandFrequenza(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    OpenAndClose(c.Open);
    EXPECT_TRUE(SpinUntil([&] { return HasKeyboard(forms_->MainWidget()); }));
  }
}

TEST_F(XFocusTest, TheWindowHasTheKeyboardAgainAfterAnErrorBox) {
  // The settings file cannot be written where a folder stands in its place.
  std::filesystem::create_directory(dir_ / "Pagevigil.ini");
  Create();
  int inputs = 0;
  WhenModal([&](QWidget* input) {
    ++inputs;
    input->findChild<QLineEdit*>()->setText("http://two.example/");
    static_cast<QDialog*>(input)->accept();
    // The error box comes next.
    WhenModal([](QWidget* error) {
      SpinUntil([&] { return HasKeyboard(error); });
      error->close();
    });
  });
  MainButton("Aggiungi")->click();
  EXPECT_EQ(inputs, 1);
  EXPECT_TRUE(SpinUntil([&] { return HasKeyboard(forms_->MainWidget()); }));
}

}  // namespace
}  // namespace pv::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pv::testsupport::TXvfb x;
  if (x.Display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
