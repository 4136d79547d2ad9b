// The forms on a desktop as a user has one: an Xvfb of the test's own with the openbox window
// manager, Qt's X11 platform, keys and clicks sent through the X server by xdotool, a stand-in
// host window with a text field and the host's commands as buttons. The prompt that comes up
// while the user types elsewhere takes none of the keys; the commands bring back windows left
// behind others or minimised; the automatic checks pause only while the management window is
// shown and not minimised.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtWindowThread.h"
#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tests/support/Xvfb.h"
#include "tests/ui/UiTestSupport.h"
#include "tools/testserver/TestServer.h"
#include "ui/Main.h"
#include "ui/qt/QtForms.h"

namespace pv::ui {
namespace {

using namespace std::chrono_literals;
using testsupport::OpenPrompt;
using testsupport::PromptButton;
using testsupport::SpinUntil;
using testsupport::TTempDir;
using testsupport::WriteBytes;

// Why this display cannot run the tests (no window manager, no xdotool); empty when it can.
std::string desktopProblem;

// The full path of a program on PATH; empty when there is none.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Starts a program of PATH on the display, its output into `tmp`.
pid_t StartOnDisplay(const std::string& program, const std::vector<std::string>& args, const std::string& tmp,
                     const testsupport::TEnv& env = {}) {
  return testsupport::StartProgram(FindProgram(program), args, env, tmp);
}

// Runs a program on the display and waits for it; its standard output.
std::string RunProgram(const std::string& program, const std::vector<std::string>& args) {
  TTempDir tmp("pv-xdesktop-run");
  testsupport::TRun run = testsupport::WaitProgram(StartOnDisplay(program, args, tmp.Path()), tmp.Path());
  EXPECT_EQ(run.Exit, 0) << program << ": " << run.Err;
  return run.Out;
}

// Lets the event loop run for a while.
void Spin(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  SpinUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

std::string Id(QWidget* window) {
  return std::to_string(static_cast<unsigned long>(window->winId()));
}

// An X property of a window (or of the root window for null) as xprop prints it.
std::string Property(QWidget* window, const char* name) {
  if (window) return RunProgram("xprop", {"-id", Id(window), name});
  return RunProgram("xprop", {"-root", name});
}

// The window ids that a root property lists, in its order.
std::vector<unsigned long> WindowList(const char* name) {
  std::string text = Property(nullptr, name);
  std::vector<unsigned long> ids;
  std::size_t at = text.find('#');
  if (at == std::string::npos) return ids;
  std::istringstream in(text.substr(at + 1));
  std::string item;
  while (std::getline(in, item, ',')) ids.push_back(std::stoul(item, nullptr, 16));
  return ids;
}

// A click of the left button at the middle of `widget`, through the X server.
void Click(QWidget* widget) {
  // Without --sync, which waits for a move that never comes when the pointer is there already.
  const QPoint at = widget->mapToGlobal(widget->rect().center());
  RunProgram("xdotool", {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  QApplication::processEvents();
}

bool Active(QWidget* window) {
  return window->windowHandle() && QGuiApplication::focusWindow() == window->windowHandle();
}

// The stand-in host: a window with a text field the user types in, and the host's commands.
class THostWindow : public QWidget {
 public:
  explicit THostWindow(TMain& main) {
    setWindowTitle("plugdeck");
    auto* layout = new QVBoxLayout(this);
    Field = new QLineEdit(this);
    layout->addWidget(Field);
    for (auto [caption, command] : {std::pair<const char*, void (TMain::*)()>{"Check", &TMain::CommandCheck},
                                    {"Gestione Pagine", &TMain::CommandGestione},
                                    {"About", &TMain::CommandAbout}}) {
      auto* button = new QPushButton(caption, this);
      button->setFocusPolicy(Qt::NoFocus);
      QObject::connect(button, &QPushButton::clicked, this, [&main, command] { (main.*command)(); });
      layout->addWidget(button);
      Commands.push_back(button);
    }
    QObject::connect(Field, &QLineEdit::returnPressed, this, [this] { ++Returns; });
  }
  QPushButton* Command(const char* caption) {
    for (QPushButton* b : Commands)
      if (b->text() == caption) return b;
    return nullptr;
  }
  QLineEdit* Field;
  std::vector<QPushButton*> Commands;
  int Returns = 0;
};

std::string Page(const std::vector<std::string>& paragraphs) {
  std::string html = "<html><body>\n";
  for (const std::string& p : paragraphs) html += "<p>" + p + "</p>\n";
  return html + "</body></html>\n";
}

class XDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktopProblem.empty()) GTEST_SKIP() << desktopProblem;
  }
  void TearDown() override {
    host_.reset();
    forms_.reset();
  }

  // The forms on `ini`, the host window at the screen's top left, given the keyboard.
  void Start(const std::string& ini, QRect hostPlace) {
    WriteBytes(dir_ / "Pagevigil.ini", ini);
    TFormsOptions options;
    options.OpenAddress = [this](const std::string& url) { opened_.push_back(url); };
    forms_ = std::make_unique<TQtForms>(dir_.Path(), options);
    host_ = std::make_unique<THostWindow>(forms_->Main());
    host_->setGeometry(hostPlace);
    host_->show();
    ASSERT_TRUE(SpinUntil([&] { return host_->isVisible() && host_->windowHandle()->isExposed(); }));
    Click(host_->Field);
    ASSERT_TRUE(SpinUntil([&] { return Active(host_.get()) && host_->Field->hasFocus(); }))
        << "the host window never had the keyboard";
  }

  TTempDir dir_{"pv-xdesktop"};
  testserver::TestServer server_;
  std::string url_ = server_.Url("/news");
  std::vector<std::string> opened_;
  std::unique_ptr<TQtForms> forms_;
  std::unique_ptr<THostWindow> host_;
};

TEST_F(XDesktopTest, APromptLeavesTheKeysToTheWindowTheUserTypesIn) {
  server_.SetPage("/news", Page({"Prima notizia"}));
  Start("[PAGINE]\r\nURL1=" + url_ + "\r\n", QRect(10, 10, 300, 160));
  const std::string snapshot = dir_.Path() + "//PagevigilPages/URL1.txt";
  forms_->Main().chtimTimer();  // the first check only remembers the page
  ASSERT_TRUE(
      SpinUntil([&] { return std::filesystem::exists(snapshot) && !forms_->Main().Cycle().Running(); }));

  // The user types into the host while a tick of the timer finds a change.
  server_.SetPage("/news", Page({"Prima notizia", "Ultima ora"}));
  const std::string typed = "ciao mondo, frequenza 30";
  TTempDir typing("pv-xdesktop-type");
  const pid_t xdotool = StartOnDisplay("xdotool",
                                       {"type", "--delay", "60", "--args", "1", typed, "key", "Return",
                                        "type", "--delay", "60", "--args", "1", " e poi"},
                                       typing.Path());
  ASSERT_GT(xdotool, 0);
  Spin(300ms);
  forms_->Main().chtimTimer();
  QString typedWhenUp;
  ASSERT_TRUE(SpinUntil([&] {
    if (!OpenPrompt("ATTENZIONE")) return false;
    typedWhenUp = host_->Field->text();
    return true;
  }));
  const testsupport::TRun typingRun = testsupport::WaitProgram(xdotool, typing.Path());
  ASSERT_EQ(typingRun.Exit, 0) << typingRun.Err;
  Spin(300ms);
  // The prompt came up in the middle of the typing, and the host got every key.
  EXPECT_LT(typedWhenUp.size(), static_cast<qsizetype>(typed.size()) + 6);
  EXPECT_EQ(host_->Field->text().toStdString(), typed + " e poi");
  EXPECT_EQ(host_->Returns, 1);
  EXPECT_TRUE(Active(host_.get()));
  QDialog* box = OpenPrompt("ATTENZIONE");
  ASSERT_NE(box, nullptr) << "the keys answered the prompt";
  EXPECT_FALSE(Active(box));
  EXPECT_TRUE(forms_->Main().Cycle().Running());
  EXPECT_TRUE(opened_.empty());

  // It can be found: a normal window of the desktop's window list, marked as wanting attention.
  EXPECT_NE(Property(box, "_NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION"), std::string::npos);
  EXPECT_NE(Property(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos);
  EXPECT_EQ(Property(box, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
  const std::vector<unsigned long> clients = WindowList("_NET_CLIENT_LIST");
  EXPECT_NE(std::find(clients.begin(), clients.end(), box->winId()), clients.end());

  // Answered with the mouse: No remembers the page and opens nothing.
  Click(PromptButton(box, QDialogButtonBox::No));
  ASSERT_TRUE(SpinUntil([&] { return !OpenPrompt("ATTENZIONE") && !forms_->Main().Cycle().Running(); }));
  EXPECT_NE(testsupport::ReadFileBytes(snapshot).find("Ultima ora"), std::string::npos);
  EXPECT_TRUE(opened_.empty());

  // The next change: "Check" in the host brings the waiting prompt to the front with the
  // keyboard, and Enter there, after its first moments, is Yes.
  server_.SetPage("/news", Page({"Prima notizia", "Ultima ora", "Seconda ora"}));
  forms_->Main().chtimTimer();
  ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
  Spin(200ms);
  EXPECT_TRUE(Active(host_.get()));
  Click(host_->Command("Check"));
  ASSERT_TRUE(SpinUntil([&] { return Active(box); })) << "Check did not bring the prompt to the front";
  Spin(std::chrono::milliseconds(platform::kAskKeyGuardMs));
  RunProgram("xdotool", {"key", "Return"});
  ASSERT_TRUE(SpinUntil([&] { return !OpenPrompt("ATTENZIONE") && !forms_->Main().Cycle().Running(); }));
  EXPECT_EQ(opened_, std::vector<std::string>{url_});
  EXPECT_EQ(host_->Returns, 1);
}

TEST_F(XDesktopTest, CommandsBringTheirWindowsBackFromBehindTheHostAndFromMinimised) {
  server_.SetPage("/news", Page({"Prima notizia"}));
  // A host that covers the middle of the screen, where the forms come up; checks every second.
  Start("[PAGINE]\r\nURL1=" + url_ + "\r\n[SETTINGS]\r\nINTERVAL=1000\r\n", QRect(100, 100, 824, 568));
  struct Case {
    const char* Command;
    QWidget* Window;
  };
  const Case cases[] = {{"Gestione Pagine", forms_->MainWidget()}, {"About", forms_->AboutWidget()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    Click(host_->Command(c.Command));
    ASSERT_TRUE(SpinUntil([&] { return c.Window->isVisible() && Active(c.Window); }));

    // Behind the host after a click on it.
    Click(host_->Field);
    ASSERT_TRUE(SpinUntil([&] { return Active(host_.get()); }));
    std::vector<unsigned long> stacking = WindowList("_NET_CLIENT_LIST_STACKING");
    const auto place = [&](QWidget* w) { return std::find(stacking.begin(), stacking.end(), w->winId()); };
    ASSERT_LT(place(c.Window), place(host_.get())) << "not behind the host";
    Click(host_->Command(c.Command));
    EXPECT_TRUE(SpinUntil([&] { return Active(c.Window); }));
    stacking = WindowList("_NET_CLIENT_LIST_STACKING");
    EXPECT_GT(place(c.Window), place(host_.get())) << "still behind the host";

    // Minimised.
    RunProgram("xdotool", {"windowminimize", "--sync", Id(c.Window)});
    ASSERT_TRUE(SpinUntil([&] { return c.Window->isMinimized(); }));
    Click(host_->Command(c.Command));
    EXPECT_TRUE(SpinUntil([&] {
      return !c.Window->isMinimized() && c.Window->isVisible() && Active(c.Window);
    })) << "minimised "
        << c.Window->isMinimized() << ", active " << Active(c.Window);
    EXPECT_EQ(Property(c.Window, "WM_STATE").find("Iconic"), std::string::npos);
  }
}

// The checks pause while the management window is shown and not minimised: a minimised window
// lets them run, restoring it pauses them again.
TEST_F(XDesktopTest, TheChecksPauseOnlyWhileTheManagementWindowIsShownAndNotMinimised) {
  server_.SetPage("/news", Page({"Prima notizia"}));
  Start("[PAGINE]\r\nURL1=" + url_ + "\r\n[SETTINGS]\r\nINTERVAL=1000\r\n", QRect(10, 10, 300, 160));
  QWidget* window = forms_->MainWidget();
  const auto quiet = [&] { return !forms_->Main().Cycle().Running(); };
  Click(host_->Command("Gestione Pagine"));
  ASSERT_TRUE(SpinUntil([&] { return window->isVisible() && quiet(); }));
  // A run that started before the window came up starts the timer at its end, as ever: shown
  // again, the window stops it once more.
  if (forms_->chtim().Enabled()) {
    RunProgram("xdotool", {"windowminimize", "--sync", Id(window)});
    ASSERT_TRUE(SpinUntil([&] { return window->isMinimized(); }));
    Click(host_->Command("Gestione Pagine"));
    ASSERT_TRUE(SpinUntil([&] { return !window->isMinimized() && quiet(); }));
  }
  std::size_t before = server_.RequestCount();
  Spin(2500ms);
  EXPECT_EQ(server_.RequestCount(), before) << "checked while the window was in use";

  RunProgram("xdotool", {"windowminimize", "--sync", Id(window)});
  ASSERT_TRUE(SpinUntil([&] { return window->isMinimized(); }));
  EXPECT_TRUE(forms_->chtim().Enabled());
  EXPECT_TRUE(SpinUntil([&] { return server_.RequestCount() >= before + 2; }))
      << "no checks while the window was minimised";

  // Restored between two runs: no more checks.
  ASSERT_TRUE(SpinUntil(quiet));
  Click(host_->Command("Gestione Pagine"));
  ASSERT_TRUE(SpinUntil([&] { return !window->isMinimized() && Active(window); }));
  ASSERT_TRUE(SpinUntil(quiet));
  if (!forms_->chtim().Enabled()) {
    before = server_.RequestCount();
    Spin(2500ms);
    EXPECT_EQ(server_.RequestCount(), before) << "checked while the window was in use again";
  } else {
    ADD_FAILURE() << "a run ended just as the window came back; the timer is on";
  }

  // Closed with "Chiudi": the checks go on.
  window->findChild<QPushButton*>("BitBtn2")->click();
  EXPECT_TRUE(forms_->chtim().Enabled());
  EXPECT_TRUE(SpinUntil([&] { return server_.RequestCount() > before; }));
}

}  // namespace
}  // namespace pv::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  pv::testsupport::TXvfb x("1024x768x24");
  if (x.Display().empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  unsetenv("WAYLAND_DISPLAY");
  pv::testsupport::TTempDir home("pv-xdesktop-home");
  pid_t wm = -1;
  using pv::ui::FindProgram;
  if (FindProgram("openbox").empty()) {
    pv::ui::desktopProblem = "openbox is not installed (tools/bootstrap.sh installs it): no window manager";
  } else if (FindProgram("xdotool").empty() || FindProgram("xprop").empty()) {
    pv::ui::desktopProblem = "xdotool or xprop is not installed (tools/bootstrap.sh installs them)";
  } else {
    wm = pv::ui::StartOnDisplay("openbox", {}, home.Path(), {{"HOME", home.Path()}});
    // The manager is up once it has announced itself on the root window.
    bool up = false;
    for (int i = 0; i < 200 && !up && wm > 0; ++i) {
      up = std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0;
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up) pv::ui::desktopProblem = "openbox did not start";
  }
  int result;
  {
    QApplication app(argc, argv);
    result = RUN_ALL_TESTS();
  }
  if (wm > 0) {
    kill(wm, SIGTERM);
    waitpid(wm, nullptr, 0);
  }
  return result;
}
