// The Win32 platform services against the real system functions (under Wine in CI): the ANSI
// code page, the settings file's bytes as the profile functions write them, the comparison
// keys, the window thread and its timer, and the dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Cancel.h"
#include "platform/CodePage.h"
#include "platform/Compare.h"
#include "platform/Dialogs.h"
#include "platform/FileAccess.h"
#include "platform/Shell.h"
#include "platform/win32/Win32Dialogs.h"
#include "platform/win32/Win32WindowThread.h"
#include "platform/win32/WinHeaders.h"
#include "tests/support/PageEntries.h"
#include "tests/support/SystemText.h"
#include "tests/support/TempFiles.h"
#include "tests/win32/MessagePump.h"
#include "tests/win32/RunAgain.h"
#include "watch/PageStore.h"

namespace pv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::ReadFileBytes;
using testsupport::SystemText;
using testsupport::WriteFileBytes;

using testsupport::PumpUntil;

// The top-level window of `className` and `caption` that appears within the timeout.
HWND AwaitWindow(const char* className, const std::string& caption, std::chrono::milliseconds timeout = 5s) {
  const auto giveUp = Clock::now() + timeout;
  for (;;) {
    HWND window = FindWindowA(className, caption.c_str());
    if (window && IsWindowVisible(window)) return window;
    if (Clock::now() > giveUp) return nullptr;
    std::this_thread::sleep_for(10ms);
  }
}

// ---- code page ----

TEST(Win32CodePage, TheAnsiCodePageRoundTripsAndHasNoBestFit) {
  ASSERT_EQ(GetACP(), 1252u) << "the Wine prefix is expected to run in windows-1252";
  EXPECT_EQ(SystemCodePageName(), "windows-1252");
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(NarrowSystem(WidenSystem(byte)), byte) << b;
  }
  EXPECT_EQ(WidenSystem("\x80\xE0\xFF"), u"\u20AC\u00E0\u00FF");
  // Letters that a best-fit mapping would turn into their plain ASCII look-alikes.
  EXPECT_EQ(NarrowSystem(u"\u0141\u0101\u0107\u03B1\u4E2D"), "?????");
  EXPECT_EQ(NarrowSystem(u"\U0001F600"), "?");  // one character, one '?'
  EXPECT_EQ(NarrowSystem(u"a\xD800"
                         u"b"),
            "a?b");
}

TEST(Win32CodePage, Utf8KeepsWhatFollowsACutSequence) {
  // Wine's own converter swallows the "<" after a cut three-byte lead and gives fewer U+FFFD
  // than the maximal invalid subparts: UTF-8 is converted by our code, as on Linux.
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  struct Case {
    std::string bytes;
    std::u16string wide;
  };
  const Case cases[] = {{"\xE9<", u"\uFFFD<"},
                        {"\xF0\x9F<p>", u"\uFFFD<p>"},
                        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                        {"caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600"}};
  for (const Case& c : cases) EXPECT_EQ(WidenSystem(c.bytes), c.wide) << c.bytes;
  EXPECT_EQ(NarrowSystem(u"caf\u00E9 \U0001F600 \xD800"), "caf\xC3\xA9 \xF0\x9F\x98\x80 ?");
  ASSERT_TRUE(SelectSystemCodePage(std::to_string(GetACP())));
}

// ---- the settings file through the profile functions ----

class Win32SettingsTest : public ::testing::Test {
 protected:
  std::string Ini() const { return temp_ / "Pagevigil.ini"; }
  testsupport::TTempDir temp_{SystemText("pv-ini-\xC3\xA0")};
  watch::TKeyNumbers numbers_;
};

TEST_F(Win32SettingsTest, TheStoresWritesGiveTheseBytes) {
  watch::TPageStore store(temp_.Path(), numbers_);
  store.StartUp();
  store.AddPage("http://a/");
  EXPECT_EQ(ReadFileBytes(Ini()), "[PAGINE]\r\nURL0=http://a/\r\n");
  store.AddPage("http://b/x?y=1|2");
  store.WriteInterval(watch::TPageStore::SecondsTextToInterval("90"));
  // [SETTINGS] follows without a blank line.
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[PAGINE]\r\nURL0=http://a/\r\nURL67387906=http://b/x?y=1|2\r\n[SETTINGS]\r\nINTERVAL=90000\r\n");
  store.RemovePage(0);
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[PAGINE]\r\nURL67387906=http://b/x?y=1|2\r\n[SETTINGS]\r\nINTERVAL=90000\r\n");
  store.AddPage("http://c/");
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[PAGINE]\r\nURL67387906=http://b/x?y=1|2\r\nURL1849087502=http://c/"
            "\r\n[SETTINGS]\r\nINTERVAL=90000\r\n");
  EXPECT_EQ(store.PageList(), (std::vector<watch::TPageEntry>{{"URL67387906", "http://b/x?y=1|2"},
                                                              {"URL1849087502", "http://c/"}}));
}

TEST_F(Win32SettingsTest, AHandEditedFileIsReadAndWrittenByTheProfileRules) {
  WriteFileBytes(Ini(),
                 "[pagine]\r\n  URL5 = \"http://q/\"  \r\nurl6=http://lower/\r\nURL7='http://s/'\r\n"
                 "[ Settings ]\r\n interval = 120000 \r\n");
  watch::TPageStore store(temp_.Path(), numbers_);
  store.StartUp();
  // Only keys beginning with a capital URL, values without their blanks and one pair of quotes.
  EXPECT_EQ(store.PageList(), (std::vector<watch::TPageEntry>{{"URL5", "http://q/"}, {"URL7", "http://s/"}}));
  EXPECT_EQ(store.ReadInterval(), 120000u);
  store.AddPage("http://n/");
  store.WriteInterval(30000);
  store.RemovePage(0);
  EXPECT_EQ(store.PageList(), (std::vector<watch::TPageEntry>{{"URL7", "http://s/"}, {"URL0", "http://n/"}}));
  // The profile functions write the file anew from what they read: names and values without
  // their blanks, the spelling of names and the quotes of values kept.
  EXPECT_EQ(ReadFileBytes(Ini()),
            "[pagine]\r\nurl6=http://lower/\r\nURL7='http://s/'\r\nURL0=http://n/\r\n"
            "[Settings]\r\ninterval=30000\r\n");
}

// ---- comparison keys ----

TEST(Win32LineKeys, KeysIgnoreCaseButNotAccents) {
  LineKeys keys;
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Hello World", "hELLO wORLD", true},
      {SystemText("\xC3\x89T\xC3\x89"), SystemText("\xC3\xA9t\xC3\xA9"), true},  // ÉTÉ, été
      {"cafe", SystemText("caf\xC3\xA9"), false},
      {"a", "a ", false},
      {"", " ", false},
      {std::string(5000, 'x'), std::string(4999, 'x') + "X", true},
      {std::string(5000, 'x'), std::string(4999, 'x') + "y", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys.Key(c.a) == keys.Key(c.b), c.equal) << c.a.substr(0, 20) << " / " << c.b.substr(0, 20);
  }
}

// ---- files ----

TEST(Win32FileLock, AnotherHandleHoldingItMakesItBusyAndAFolderCannotBeLocked) {
  testsupport::TTempDir dir("pv-lock");
  const std::string path = dir / "Pagevigil.lock";
  auto first = std::make_unique<TFileLock>(path);
  TFileLock second(path);
  ASSERT_EQ(first->TryLock(), TLockTry::kHeld);
  EXPECT_EQ(second.TryLock(), TLockTry::kBusy);
  first.reset();
  EXPECT_EQ(second.TryLock(), TLockTry::kHeld);

  ASSERT_TRUE(CreateDirectoryA((dir / "folder.lock").c_str(), nullptr));
  TFileLock folder(dir / "folder.lock");
  EXPECT_EQ(folder.TryLock(), TLockTry::kFailed);
  EXPECT_EQ(folder.Problem().rfind("cannot lock " + (dir / "folder.lock") + ": ", 0), 0u) << folder.Problem();
}

TEST(Win32AtomicFile, AReplacedFileKeepsItsAttributes) {
  testsupport::TTempDir dir("pv-attributes");
  const std::string path = dir / "Pagevigil.ini";
  WriteFileBytes(path, "old");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(ReadFileBytes(path), "new");
  const DWORD attributes = GetFileAttributesA(path.c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
}

// ---- shell ----

// An address beginning with '-' is never handed to ShellExecuteA; one the shell cannot open
// comes back with the system's words. Neither starts a program: the names name no file.
TEST(Win32Shell, ADashIsNeverHandedOnAndAFailureSaysWhy) {
  testsupport::TTempDir dir;
  const std::string missing = dir.Path() + "\\no-such-page.html";
  struct Case {
    std::string address;
    TFailure failure;
    long code;
  };
  const Case cases[] = {
      {"-" + missing, TFailure::kBadAddress, 0},
      {"--help", TFailure::kBadAddress, 0},
      {missing, TFailure::kMissing, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const TStatus status = ShellOpen(c.address);
    EXPECT_EQ(status.Failure, c.failure);
    EXPECT_EQ(status.Code, c.code);
    EXPECT_EQ(status.What, "Impossibile aprire nel browser");
    EXPECT_EQ(status.Subject, c.address);
    EXPECT_FALSE(status.SystemText.empty());
  }
}

// ---- window thread and timer ----

TEST(Win32WindowThread, PostedCallsRunInTheWindowThreadInOrder) {
  std::vector<int> order;
  std::vector<DWORD> threads;
  {
    TWin32WindowThread windowThread;
    std::thread poster([&] {
      for (int i = 0; i < 50; ++i)
        windowThread.Post([&, i] {
          order.push_back(i);
          threads.push_back(GetCurrentThreadId());
        });
    });
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    for (DWORD t : threads) EXPECT_EQ(t, GetCurrentThreadId());

    // Calls still queued when the object goes are dropped, not run.
    windowThread.Post([&] { order.push_back(-1); });
  }
  PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(order.size(), 50u);
}

TEST(Win32WindowThread, RunningEventsForAWhileRunsPostedCallsAndEndsAtAQuit) {
  TWin32WindowThread windowThread;
  bool posted = false;
  windowThread.Post([&] { posted = true; });
  EXPECT_TRUE(windowThread.RunEventsFor(100ms));
  EXPECT_TRUE(posted);

  // A quit ends the wait at once and is left for the host's own loop.
  PostQuitMessage(3);
  const auto start = Clock::now();
  EXPECT_FALSE(windowThread.RunEventsFor(1h));
  EXPECT_LT(Clock::now() - start, 10s);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Win32Timer, TicksAtItsIntervalOnlyWhileEnabled) {
  TWin32WindowThread windowThread;
  TWin32Timer timer(windowThread.Window());
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  timer.SetInterval(50);
  PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(ticks, 0);  // not enabled
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Armed());
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }, 3s));
  timer.SetEnabled(false);
  const int stopped = ticks;
  PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(ticks, stopped);
  // An interval of 0 never ticks.
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Armed());
  PumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(ticks, stopped);
}

// ---- dialogs ----

// The text of a message box's message (its static control of id 0xFFFF).
std::string MessageOf(HWND box) {
  char text[4096] = {};
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
  return text;
}

TEST(Win32Dialogs, ThePromptIsAnOwnerlessMessageBoxOfTheWorker) {
  TWin32Dialogs dialogs;
  CancelToken stop;
  const std::string text = SystemText("Nuove righe:\r\nCaff\xC3\xA8 \"due\"\r\n\r\nVuoi visitare la pagina?");
  struct Case {
    TAskKind Kind;
    uint32_t Style;  // what MessageBoxA is given
    std::vector<int> Buttons;
    int Pressed;
    TAnswer Answer;
  };
  const Case cases[] = {
      {TAskKind::Prompt, MB_YESNOCANCEL | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, IDYES, TAnswer::Yes},
      {TAskKind::Prompt, MB_YESNOCANCEL | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, IDNO, TAnswer::No},
      {TAskKind::Prompt, MB_YESNOCANCEL | MB_ICONWARNING, {IDYES, IDNO, IDCANCEL}, IDCANCEL, TAnswer::Cancel},
      {TAskKind::Notice, MB_OK | MB_ICONWARNING, {IDOK}, IDOK, TAnswer::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Pressed);
    EXPECT_EQ(MessageBoxStyleOf(c.Kind), c.Style);
    DWORD worker = 0;
    auto answer = std::async(std::launch::async, [&] {
      worker = GetCurrentThreadId();
      return dialogs.Ask(text, "ATTENZIONE", c.Kind, stop);
    });
    HWND box = AwaitWindow("#32770", "ATTENZIONE");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(box, nullptr), worker);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    // The system shows line breaks as they are; its static control holds the exact text.
    EXPECT_EQ(MessageOf(box), text);
    for (const int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
      const HWND button = GetDlgItem(box, id);
      const bool shown = button && IsWindowVisible(button);
      EXPECT_EQ(shown, std::find(c.Buttons.begin(), c.Buttons.end(), id) != c.Buttons.end()) << id;
    }
    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(c.Pressed), 0);
    ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(answer.get(), c.Answer);
  }
}

TEST(Win32Dialogs, AStopRequestClosesAShownPromptAsCancel) {
  TWin32Dialogs dialogs;
  CancelToken stop;
  auto answer = std::async(std::launch::async,
                           [&] { return dialogs.Ask("text", "ATTENZIONE", TAskKind::Prompt, stop); });
  ASSERT_NE(AwaitWindow("#32770", "ATTENZIONE"), nullptr);
  const auto start = Clock::now();
  stop.Cancel();
  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(answer.get(), TAnswer::Cancel);
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(FindWindowA("#32770", "ATTENZIONE"), nullptr);
  // Raised before the prompt: no box at all.
  EXPECT_EQ(dialogs.Ask("text", "ATTENZIONE", TAskKind::Prompt, stop), TAnswer::Cancel);
}

// Answers the input box that appears with `caption` from another thread: types `text` and
// presses `button`.
std::future<std::string> AnswerInputBox(const std::string& caption, std::string text, int button) {
  return std::async(std::launch::async, [=] {
    HWND box = AwaitWindow("#32770", caption);
    if (!box) return std::string("no box");
    char prompt[256] = {};
    GetDlgItemTextA(box, 101, prompt, sizeof prompt);
    char shown[256] = {};
    GetDlgItemTextA(box, 100, shown, sizeof shown);
    SetDlgItemTextA(box, 100, text.c_str());
    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
    return std::string(prompt) + "|" + shown;
  });
}

TEST(Win32Dialogs, TheInputBoxGivesTheTextOnOkAndTheDefaultOtherwise) {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  TWin32Dialogs dialogs(owner);
  const std::string typed = SystemText("http://caf\xC3\xA8/");
  auto seen = AnswerInputBox("Nuovo URL", typed, IDOK);
  EXPECT_EQ(dialogs.InputBox("Nuovo URL", "Inserisci l'URL", "default"), typed);
  EXPECT_EQ(seen.get(), "Inserisci l'URL|default");
  auto cancelled = AnswerInputBox("Tempo di controllo", "123", IDCANCEL);
  EXPECT_EQ(dialogs.InputBox("Tempo di controllo", "Secondi", "600"), "600");
  EXPECT_EQ(cancelled.get(), "Secondi|600");
  DestroyWindow(owner);
}

TEST(Win32Dialogs, TheErrorBoxShowsTheMessageWithOneButtonUnderTheHostsName) {
  TWin32Dialogs dialogs;
  auto seen = std::async(std::launch::async, [] {
    const auto giveUp = Clock::now() + 5s;
    HWND box = nullptr;
    while (!box && Clock::now() < giveUp) {
      box = FindWindowA("#32770", nullptr);
      if (box && MessageOf(box).rfind("Unable to write to", 0) != 0) box = nullptr;
      std::this_thread::sleep_for(10ms);
    }
    if (!box) return std::string("no box");
    char caption[256] = {};
    GetWindowTextA(box, caption, sizeof caption);
    const bool oneButton = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDYES) && !GetDlgItem(box, IDNO);
    const std::string result = MessageOf(box) + "|" + caption + (oneButton ? "|ok" : "|buttons?");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return result;
  });
  dialogs.ShowError("Unable to write to C:\\x\\Pagevigil.ini");
  EXPECT_EQ(seen.get(), "Unable to write to C:\\x\\Pagevigil.ini|win32_platform_test|ok");
}

// Closing the plug-in ends an error box that its window thread left open, as a prompt is ended:
// answered, and gone from the screen, though no other message comes to the box's loop after
// it (a host quitting sends none). The box is owned by the forms' window, or by none.
HWND errorBoxSeen = nullptr;
TWin32Dialogs* errorBoxDialogs = nullptr;
void CALLBACK CloseAllOnceTheBoxIsUp(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowA("#32770", nullptr);
  if (!box || !IsWindowVisible(box) || MessageOf(box).rfind("Unable to write to", 0) != 0) return;
  KillTimer(nullptr, id);
  errorBoxSeen = box;
  errorBoxDialogs->CloseAll();
}

TEST(Win32Dialogs, CloseAllEndsAnOpenErrorBox) {
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned ? "owned by the forms' window" : "without an owner");
    HWND owner = owned ? CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                         nullptr, nullptr)
                       : nullptr;
    TWin32Dialogs dialogs(owner);
    errorBoxDialogs = &dialogs;
    errorBoxSeen = nullptr;
    SetTimer(nullptr, 0, 20, CloseAllOnceTheBoxIsUp);
    // Should the box stay, a helper answers it after a while, so that the test ends.
    std::atomic<bool> returned{false};
    std::atomic<bool> rescued{false};
    std::thread rescue([&] {
      const auto giveUp = Clock::now() + 5s;
      while (!returned.load() && Clock::now() < giveUp) std::this_thread::sleep_for(10ms);
      if (returned.load()) return;
      rescued = true;
      if (HWND box = FindWindowA("#32770", nullptr)) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        PostMessageA(box, WM_NULL, 0, 0);
      }
    });
    const auto start = Clock::now();
    dialogs.ShowError("Unable to write to C:\\x\\Pagevigil.ini");
    returned = true;
    rescue.join();
    EXPECT_NE(errorBoxSeen, nullptr);
    EXPECT_FALSE(rescued.load()) << "the box stayed after CloseAll";
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_FALSE(errorBoxSeen && IsWindow(errorBoxSeen) && IsWindowVisible(errorBoxSeen));
    errorBoxDialogs = nullptr;
    if (owner) DestroyWindow(owner);
  }
}

// A click of the left button at a point of the screen, as the mouse makes it.
void ClickAt(POINT at) {
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input[3]{};
  for (INPUT& i : input) {
    i.type = INPUT_MOUSE;
    i.mi.dx = static_cast<LONG>((at.x * 65535 + width / 2) / (width - 1));
    i.mi.dy = static_cast<LONG>((at.y * 65535 + height / 2) / (height - 1));
  }
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
  SendInput(3, input, sizeof(INPUT));
}

// However many and however long its lines, the prompt's box lies wholly in the work area of a
// 1024 x 768 screen, its buttons answer a click, and it says how many lines it leaves out.
TEST(Win32Dialogs, APromptOfAnyPageFitsTheScreenAndAnswersByClick) {
  if (!testsupport::InRunAgain()) {
    EXPECT_EQ(
        testsupport::RunAgain("Win32Dialogs.APromptOfAnyPageFitsTheScreenAndAnswersByClick", {96, 1024, 768}),
        0);
    return;
  }
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  auto prompt = [](const std::vector<std::string>& added) {
    std::string text = "E' stato modificato\n\rhttp://example.org/\n\r";
    for (const std::string& line : added) text += "\r\n" + line;
    return text + "\r\nVISITARE?";
  };
  std::vector<std::string> fiveHundred;
  for (int i = 0; i < 500; ++i)
    fiveHundred.push_back("Una riga nuova della pagina, numero " + std::to_string(i));
  std::vector<std::string> longLines;  // each wider than the screen, with spaces to wrap at
  for (int i = 0; i < 500; ++i) {
    std::string line = "Riga " + std::to_string(i) + ":";
    while (line.size() < 300) line += " parola";
    longLines.push_back(line);
  }
  struct Case {
    const char* What;
    std::string Text;
    int Button;
    TAnswer Answer;
    bool Hides;  // says that lines are left out
  };
  const Case cases[] = {
      {"500 lines", prompt(fiveHundred), IDNO, TAnswer::No, true},
      {"a 5 MB line", prompt({std::string(5 << 20, 'w')}), IDYES, TAnswer::Yes, false},
      {"500 lines wider than the screen", prompt(longLines), IDNO, TAnswer::No, true},
      {"a short prompt", prompt({"A", "B"}), IDCANCEL, TAnswer::Cancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TWin32Dialogs dialogs;
    CancelToken stop;
    TAnswer answer{};
    std::atomic<bool> answered{false};
    std::thread worker([&] {
      answer = dialogs.Ask(c.Text, "ATTENZIONE", TAskKind::Prompt, stop);
      answered = true;
    });
    // The first window of the child's desktop starts that desktop: up to seconds under Wine.
    HWND box = AwaitWindow("#32770", "ATTENZIONE", 30s);
    if (!box) {
      stop.Cancel();
      worker.join();
      FAIL() << "no prompt";
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT frame{};
    GetWindowRect(box, &frame);
    const RECT& work = monitor.rcWork;
    EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
                frame.bottom <= work.bottom)
        << frame.left << "," << frame.top << " " << frame.right << "," << frame.bottom;
    const std::string shown = MessageOf(box);
    std::printf("[ measured ] %s: box %ld x %ld at %ld,%ld in a work area of %ld x %ld, %zu lines shown\n",
                c.What, frame.right - frame.left, frame.bottom - frame.top, frame.left, frame.top,
                work.right - work.left, work.bottom - work.top,
                static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n') + 1));
    if (c.Text.size() < 1000) {
      EXPECT_EQ(shown, c.Text);  // a prompt that fits is shown as the run wrote it
    } else {
      EXPECT_EQ(shown.rfind("E' stato modificato\r\nhttp://example.org/\r\n", 0), 0u) << shown.substr(0, 80);
      EXPECT_EQ(shown.substr(shown.size() - 11), "\r\nVISITARE?");
      EXPECT_EQ(shown.find("righe non mostrate)") != std::string::npos, c.Hides);
    }
    HWND button = GetDlgItem(box, c.Button);
    ASSERT_NE(button, nullptr);
    RECT place{};
    GetWindowRect(button, &place);
    // Under Wine a click may first go to activating the box: clicked again until it answers.
    for (int click = 0; click < 5 && !answered.load(); ++click) {
      ClickAt({(place.left + place.right) / 2, (place.top + place.bottom) / 2});
      PumpUntil([&] { return answered.load(); }, 1s);
    }
    EXPECT_TRUE(answered.load());
    if (!answered.load()) stop.Cancel();
    worker.join();
    EXPECT_EQ(answer, c.Answer);
  }
}

}  // namespace
}  // namespace pv::platform
