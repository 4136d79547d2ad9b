// Pagevigil.dll driven the way a plugdeck host drives it: loaded by the hosts' loader, its four
// exports called with records built at raw offsets, its command procedures called from a
// thread that runs a plain message loop. The pages come from the project's test server
// (PV_TEST_SERVER); the prompt is the real MessageBoxA, read back and answered from outside;
// a stand-in browser registered as the http handler records what the shell opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/WinHeaders.h"
// After windows.h, which it builds on.
#include <psapi.h>
#include "tests/support/SystemText.h"
#include "tests/support/TempFiles.h"
#include "tests/win32/MessagePump.h"
#include "tools/plugdeck-loader/PluginLibrary.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pv::testsupport::ReadFileBytes;
using pv::testsupport::WriteFileBytes;
using Lines = std::vector<std::string>;

static_assert(sizeof(void*) == 4, "a 32-bit host");

using TExport = int32_t(__stdcall*)(void*);
using TCommandProc = int32_t(__stdcall*)(int32_t);

std::string Server() {
  const char* base = std::getenv("PV_TEST_SERVER");
  return base ? base : "";
}

// The folder of this program; the build's bin/ is three levels up.
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\'));
}

std::string DllPath() {
  std::string folder = ProgramFolder();
  for (int up = 0; up < 3; ++up) folder = folder.substr(0, folder.find_last_of('\\'));
  return folder + "\\bin\\Pagevigil.dll";
}

using pv::testsupport::Pump;
using pv::testsupport::PumpUntil;

BOOL CALLBACK CollectPrompt(HWND window, LPARAM out) {
  char name[16] = {}, caption[32] = {};
  GetClassNameA(window, name, sizeof name);
  GetWindowTextA(window, caption, sizeof caption);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && std::string(name) == "#32770" &&
      std::string(caption) == "ATTENZIONE" && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
  return TRUE;
}

// Every shown prompt of this process.
std::vector<HWND> Prompts() {
  std::vector<HWND> found;
  EnumWindows(CollectPrompt, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string MessageOf(HWND box) {
  std::string text(65536, '\0');
  text.resize(
      static_cast<std::size_t>(GetDlgItemTextA(box, 0xFFFF, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A host record: bytes at fixed offsets, as a host written in any language lays them out.
struct TRecord {
  alignas(4) unsigned char Bytes[32];
  TRecord() { std::memset(Bytes, 0xCC, sizeof Bytes); }
  void Put(int offset, const void* p) { std::memcpy(Bytes + offset, &p, 4); }
  void PutByte(int offset, unsigned char b) { Bytes[offset] = b; }
};

// A host buffer with a known fill, to see what was written into it and how far.
struct TBuffer {
  char Bytes[256];
  TBuffer() { std::memset(Bytes, '#', sizeof Bytes); }
  bool Untouched() const {
    for (char c : Bytes)
      if (c != '#') return false;
    return true;
  }
};

// The command row the DLL reports for `index`; null procedure when it reports none.
struct TCommand {
  int32_t Result = 0;
  std::string Caption, Name;
  TCommandProc Proc = nullptr;
};

class TPlugin {
 public:
  bool Load() {
    std::string error;
    if (!library_.Load(DllPath(), error)) {
      ADD_FAILURE() << error;
      return false;
    }
    // The records are the test's own bytes: the exports are called as taking a plain pointer.
    const pv::host::TPluginLibrary::TExports exports = library_.Exports();
    query_ = reinterpret_cast<TExport>(exports.Query);
    init_ = reinterpret_cast<TExport>(exports.Init);
    function_ = reinterpret_cast<TExport>(exports.Function);
    free_ = reinterpret_cast<TExport>(exports.Free);
    return true;
  }
  void Unload() { library_.Unload(); }
  ~TPlugin() {
    if (initialised_) Free();
    Unload();
  }

  int32_t Query(TRecord& record) { return query_(record.Bytes); }
  int32_t Function(TRecord& record) { return function_(record.Bytes); }
  TCommand Command(unsigned char index) {
    TBuffer caption, name;
    TCommandProc proc = nullptr;
    TRecord record;
    record.PutByte(0, index);
    record.Put(4, caption.Bytes);
    record.Put(8, name.Bytes);
    record.Put(12, &proc);
    TCommand c;
    c.Result = Function(record);
    c.Caption = caption.Untouched() ? "" : caption.Bytes;
    c.Name = name.Untouched() ? "" : name.Bytes;
    c.Proc = proc;
    return c;
  }
  int32_t Init(const std::string& dataFolder) {
    TRecord record;
    record.Put(0, reinterpret_cast<void*>(0x12345678));  // the host's value, not used
    record.Put(4, dataFolder.c_str());
    const int32_t result = init_(record.Bytes);
    initialised_ = result == 1;
    return result;
  }
  int32_t Free() {
    initialised_ = false;
    return free_(reinterpret_cast<void*>(0x1));
  }
  int32_t Check() { return Command(1).Proc(0); }

 private:
  pv::host::TPluginLibrary library_;
  TExport query_ = nullptr, init_ = nullptr, function_ = nullptr, free_ = nullptr;
  bool initialised_ = false;
};

// The http handler of the prefix replaced by the recorder for the test's time.
class TRecorderAsBrowser {
 public:
  explicit TRecorderAsBrowser(const std::string& out) {
    SetEnvironmentVariableA("PV_RECORDER_OUT", out.c_str());
    const std::string command = "\"" + ProgramFolder() + "\\url_recorder.exe\" \"%1\"";
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS)
      return;
    char old[1024] = {};
    DWORD size = sizeof old;
    DWORD type = 0;
    if (RegQueryValueExA(key_, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
        ERROR_SUCCESS) {
      hadOld_ = true;
      old_.assign(old, size ? size - 1 : 0);
    }
    ok_ = RegSetValueExA(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>(command.size() + 1)) == ERROR_SUCCESS;
  }
  ~TRecorderAsBrowser() {
    if (!key_) return;
    if (hadOld_)
      RegSetValueExA(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(old_.c_str()),
                     static_cast<DWORD>(old_.size() + 1));
    RegCloseKey(key_);
  }
  bool Ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  bool ok_ = false;
  bool hadOld_ = false;
  std::string old_;
};

Lines SplitCrLf(const std::string& bytes) {
  Lines lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return lines;
}

std::string JoinCrLf(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// The prompt as the check run words it.
std::string PromptText(const std::string& url, const Lines& added) {
  std::string text = "E' stato modificato\n\r" + url + "\n\r";
  for (const std::string& line : added) text += "\r\n" + line;
  return text + "\r\nVISITARE?";
}

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Server().empty())
        << "PV_TEST_SERVER must name the test server (tools/run-wine-tests.sh starts it)";
    ASSERT_TRUE(plugin_.Load()) << DllPath();
  }
  // A settings file with these pages (keys URL0, URL1, ...) and a check interval of an hour,
  // so that only the test's own Check commands start runs.
  void WriteSettings(const Lines& urls) {
    std::string ini = "[PAGINE]\r\n";
    for (std::size_t i = 0; i < urls.size(); ++i) ini += "URL" + std::to_string(i) + "=" + urls[i] + "\r\n";
    ini += "[SETTINGS]\r\nINTERVAL=3600000\r\n";
    WriteFileBytes(data_ / "Pagevigil.ini", ini);
  }
  std::string Snapshot(int key) const {
    return data_.Path() + "\\\\PagevigilPages\\URL" + std::to_string(key) + ".txt";
  }
  static std::size_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::size_t(-1);
    return data.nFileSizeLow;
  }
  bool SnapshotExists(int key) const {
    return GetFileAttributesA(Snapshot(key).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  HWND AwaitPrompt() {
    HWND box = nullptr;
    PumpUntil(
        [&] {
          const auto shown = Prompts();
          box = shown.empty() ? nullptr : shown.front();
          return box != nullptr;
        },
        20s);
    return box;
  }

  pv::testsupport::TTempDir data_{pv::testsupport::SystemText("pv-dll-\xC3\xA0")};
  TPlugin plugin_;
};

TEST_F(PluginTest, IdentityAndCommandTableThroughRawRecords) {
  TBuffer name, version, description, reserved, id;
  uint8_t count = 0;
  TRecord info;
  info.Put(0, name.Bytes);
  info.Put(4, version.Bytes);
  info.Put(8, description.Bytes);
  info.Put(12, reserved.Bytes);
  info.Put(16, id.Bytes);
  info.Put(20, &count);
  EXPECT_EQ(plugin_.Query(info), 1);  // before plugdeckinit
  EXPECT_STREQ(name.Bytes, "Page Vigil");
  EXPECT_STREQ(version.Bytes, "2.0.7");
  EXPECT_STREQ(description.Bytes, "Monitora i siti preferiti e avvisa l'utente in caso di modifiche");
  EXPECT_STREQ(id.Bytes, "PGVIGL");
  EXPECT_EQ(id.Bytes[7], '#');  // the string and its NUL, nothing beyond
  EXPECT_EQ(count, 4);
  EXPECT_TRUE(reserved.Untouched());

  struct Row {
    unsigned char index;
    const char* caption;
    const char* name;
  };
  const Row rows[] = {{1, "Check", "pgvgltrcheck"},
                      {2, "Gestione Pagine", "pgvglrgestpagine"},
                      {3, "Frequenza Controllo", "pgvgltrfreq"},
                      {4, "About", "pgvgltrabout"}};
  for (const Row& row : rows) {
    const TCommand c = plugin_.Command(row.index);
    EXPECT_EQ(c.Result, 1);
    EXPECT_EQ(c.Caption, row.caption);
    EXPECT_EQ(c.Name, row.name);
    EXPECT_NE(c.Proc, nullptr);
  }
  // Outside 1 to 4 nothing is written.
  for (unsigned char index : {0, 5, 255}) {
    const TCommand c = plugin_.Command(index);
    EXPECT_EQ(c.Result, 0) << int(index);
    EXPECT_EQ(c.Caption, "");
    EXPECT_EQ(c.Name, "");
    EXPECT_EQ(c.Proc, nullptr);
  }
  // Only byte 0 is read: the three after it do not count.
  TBuffer caption, commandName;
  TCommandProc proc = nullptr;
  TRecord record;
  record.PutByte(0, 2);
  record.PutByte(1, 0xFF);
  record.PutByte(2, 0xFF);
  record.PutByte(3, 0xFF);
  record.Put(4, caption.Bytes);
  record.Put(8, commandName.Bytes);
  record.Put(12, &proc);
  EXPECT_EQ(plugin_.Function(record), 1);
  EXPECT_STREQ(caption.Bytes, "Gestione Pagine");
}

TEST_F(PluginTest, FirstCheckSavesSilentlyThenEachAnswerDoesItsPart) {
  const std::string url = Server() + "/files/club-news.html";
  WriteSettings({url});
  const std::string opened = data_ / "opened.txt";
  TRecorderAsBrowser browser(opened);
  ASSERT_TRUE(browser.Ok());
  ASSERT_EQ(plugin_.Init(data_.Path()), 1);

  // The first check only saves the page's lines.
  EXPECT_EQ(plugin_.Check(), 1);
  ASSERT_TRUE(PumpUntil([&] { return SnapshotExists(0); }, 20s));
  Pump(1s);
  EXPECT_TRUE(Prompts().empty());
  const std::string whole = ReadFileBytes(Snapshot(0));
  const Lines lines = SplitCrLf(whole);
  ASSERT_GE(lines.size(), 4u);

  // An older snapshot without the page's first two lines: those two are new.
  const std::string older = JoinCrLf(Lines(lines.begin() + 2, lines.end()));
  const std::string expectedText = PromptText(url, {lines[0], lines[1]});
  struct Answer {
    int button;
    bool saved;
    bool opened;
  };
  for (const Answer a :
       {Answer{IDYES, true, true}, Answer{IDNO, true, false}, Answer{IDCANCEL, false, false}}) {
    SCOPED_TRACE(a.button);
    WriteFileBytes(Snapshot(0), older);
    DeleteFileA(opened.c_str());
    EXPECT_EQ(plugin_.Check(), 1);
    HWND box = AwaitPrompt();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageOf(box), expectedText);
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetCurrentThreadId());  // the worker's own box

    // A second Check while the prompt waits starts no other run.
    EXPECT_EQ(plugin_.Check(), 1);
    Pump(700ms);
    EXPECT_EQ(Prompts().size(), 1u);

    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(a.button), 0);
    ASSERT_TRUE(PumpUntil([] { return Prompts().empty(); }, 5s));
    if (a.saved) {
      // Opened only once its size says it was written: a reader's handle during the write
      // would make the replacement fail.
      EXPECT_TRUE(PumpUntil(
          [&] { return FileSize(Snapshot(0)) == whole.size() && ReadFileBytes(Snapshot(0)) == whole; }, 5s));
    } else {
      Pump(1s);
      EXPECT_EQ(ReadFileBytes(Snapshot(0)), older);
    }
    if (a.opened) {
      EXPECT_TRUE(PumpUntil(
          [&] { return FileSize(opened) == url.size() + 1 && ReadFileBytes(opened) == url + "\n"; }, 10s));
    } else {
      Pump(500ms);
      EXPECT_EQ(ReadFileBytes(opened), "");
    }
    // The run is over: no prompt comes back by itself.
    Pump(500ms);
    EXPECT_TRUE(Prompts().empty());
  }
  EXPECT_EQ(plugin_.Free(), 1);
}

TEST_F(PluginTest, FreeDuringAPromptReturnsAtOnceAndTheLibraryLoadsAgain) {
  const std::string url = Server() + "/files/short-doctype.html";
  WriteSettings({url});
  WriteFileBytes(data_ / "opened.txt", "");
  ASSERT_TRUE(CreateDirectoryA((data_.Path() + "\\PagevigilPages").c_str(), nullptr));
  WriteFileBytes(Snapshot(0), "a line the page never had\r\n");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      ASSERT_TRUE(plugin_.Load());
    }
    ASSERT_EQ(plugin_.Init(data_.Path()), 1);
    EXPECT_EQ(plugin_.Check(), 1);
    HWND box = AwaitPrompt();
    ASSERT_NE(box, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(plugin_.Free(), 1);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 2s);
    std::printf("plugdeckfree with an open prompt: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_FALSE(IsWindow(box) && IsWindowVisible(box));
    // The open prompt counted as Cancel: the old snapshot stays.
    EXPECT_EQ(ReadFileBytes(Snapshot(0)), "a line the page never had\r\n");
    plugin_.Unload();
    EXPECT_EQ(GetModuleHandleA("Pagevigil.dll"), nullptr);
  }
}

TEST_F(PluginTest, FreeDuringAStalledDownloadReturnsWithinTwoSeconds) {
  WriteSettings({Server() + "/hang"});
  ASSERT_EQ(plugin_.Init(data_.Path()), 1);
  EXPECT_EQ(plugin_.Check(), 1);
  Pump(1s);  // the request is out and waits for an answer that never comes
  const auto start = Clock::now();
  EXPECT_EQ(plugin_.Free(), 1);
  EXPECT_LT(Clock::now() - start, 2s);
}

// A host that quits from a handler of its own (here a thread timer) while one of the plug-in's
// modal windows is open: plugdeckfree and FreeLibrary there, then back into that window's loop.
// The handler's steps run in order, each once its window is up.
struct TStep {
  std::function<HWND()> Ready;
  std::function<void(HWND)> Act;
};
std::vector<TStep> steps;
// A modal window still up 3 s after plugdeckfree is closed by the test, which then fails.
std::function<HWND()> lingeringWindow;
bool closedByTheTest = false;
void CALLBACK CloseLingering(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (HWND window = lingeringWindow ? lingeringWindow() : nullptr) {
    closedByTheTest = true;
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
}
void CALLBACK RunSteps(HWND, UINT, UINT_PTR id, DWORD) {
  if (steps.empty()) return;
  HWND window = steps.front().Ready();
  if (!window) return;
  TStep step = steps.front();
  steps.erase(steps.begin());
  if (steps.empty()) KillTimer(nullptr, id);
  step.Act(window);
}

BOOL CALLBACK CollectShown(HWND window, LPARAM out) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId() && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
  return TRUE;
}
HWND ShownWindow(const std::function<bool(HWND)>& match) {
  std::vector<HWND> shown;
  EnumWindows(CollectShown, reinterpret_cast<LPARAM>(&shown));
  for (HWND w : shown)
    if (match(w)) return w;
  return nullptr;
}
std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}
std::string CaptionOf(HWND window) {
  char text[128] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST_F(PluginTest, FreeAndUnloadFromAHandlerInsideEachModalWindowLeaveTheHostRunning) {
  auto inputBox = [] {
    return ShownWindow([](HWND w) { return ClassOf(w) == "#32770" && CaptionOf(w) == "Tempo di controllo"; });
  };
  auto errorBox = [] {
    return ShownWindow(
        [](HWND w) { return ClassOf(w) == "#32770" && MessageOf(w).rfind("Unable to write to", 0) == 0; });
  };
  auto editor = [] { return ShownWindow([](HWND w) { return ClassOf(w) == "TFFiltri"; }); };
  auto typeInterval = [](HWND box) {
    SetDlgItemTextA(box, 100, "30");
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  };
  bool freed = false, loadedAfterFree = false;
  auto quit = [&](HWND) {
    freed = true;
    SetTimer(nullptr, 0, 3000, CloseLingering);
    EXPECT_EQ(plugin_.Free(), 1);
    plugin_.Unload();
    loadedAfterFree = GetModuleHandleA("Pagevigil.dll") != nullptr;
  };
  auto interval = [this] { plugin_.Command(3).Proc(0); };
  struct Case {
    const char* What;
    std::vector<TStep> Steps;
    std::function<void()> Open;  // returns once the window's loop has
    bool LockedSettings;         // the interval cannot be saved: an error box
  };
  const Case cases[] = {
      {"input box", {{inputBox, quit}}, interval, false},
      {"filter editor",
       {{editor, quit}},
       [this] {
         plugin_.Command(2).Proc(0);
         HWND main = ShownWindow([](HWND w) { return ClassOf(w) == "TMain"; });
         ASSERT_NE(main, nullptr);
         SendMessageA(GetDlgItem(main, 102), BM_CLICK, 0, 0);  // "&Filtri Parole"
       },
       false},
      {"error box", {{inputBox, typeInterval}, {errorBox, quit}}, interval, true},
  };
  WriteSettings({Server() + "/files/club-news.html"});
  const std::string ini = data_ / "Pagevigil.ini";
  {
    // Wine keeps one reference to the module that shows the process's first input box, for
    // good (plain OK or Cancel show it too): that box is shown and answered before the cases.
    ASSERT_EQ(plugin_.Init(data_.Path()), 1);
    steps = {{inputBox, [](HWND box) { PostMessageA(box, WM_COMMAND, IDCANCEL, 0); }}};
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, RunSteps);
    interval();
    KillTimer(nullptr, timer);
    EXPECT_EQ(plugin_.Free(), 1);
    plugin_.Unload();
    if (HMODULE kept = GetModuleHandleA("Pagevigil.dll")) FreeLibrary(kept);
    ASSERT_EQ(GetModuleHandleA("Pagevigil.dll"), nullptr);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    if (!GetModuleHandleA("Pagevigil.dll")) {
      ASSERT_TRUE(plugin_.Load());
    }
    ASSERT_EQ(plugin_.Init(data_.Path()), 1);
    // Held open without sharing, the settings file cannot be written.
    HANDLE held = c.LockedSettings
                      ? CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    freed = loadedAfterFree = false;
    steps = c.Steps;
    lingeringWindow = c.Steps.back().Ready;
    closedByTheTest = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, RunSteps);
    c.Open();
    KillTimer(nullptr, timer);
    steps.clear();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    ASSERT_TRUE(freed) << "the window never came up";
    EXPECT_TRUE(loadedAfterFree) << "kept while its loop runs";
    EXPECT_FALSE(closedByTheTest) << "the window stayed after plugdeckfree";
    // The host's loop runs on; the module goes once nothing of it is on the stack.
    EXPECT_TRUE(PumpUntil([] { return GetModuleHandleA("Pagevigil.dll") == nullptr; }, 5s));
  }
  // And it loads and starts again.
  ASSERT_TRUE(plugin_.Load());
  ASSERT_EQ(plugin_.Init(data_.Path()), 1);
  EXPECT_EQ(plugin_.Free(), 1);
}

// A prompt too long for the screen shows a part of its lines and still fits, and its answer
// counts for all of them. many.html and long.html (500 new lines, one line of 5 MiB) are among
// the server's files that tools/run-wine-tests.sh makes.
TEST_F(PluginTest, APromptTooLongForTheScreenFitsItAndItsAnswerCountsForEveryLine) {
  for (const char* page : {"many.html", "long.html"}) {
    SCOPED_TRACE(page);
    const std::string url = Server() + "/files/" + page;
    WriteSettings({url});
    ASSERT_EQ(plugin_.Init(data_.Path()), 1);
    EXPECT_EQ(plugin_.Check(), 1);
    ASSERT_TRUE(PumpUntil([&] { return SnapshotExists(0); }, 20s));
    Pump(500ms);
    const std::string whole = ReadFileBytes(Snapshot(0));
    ASSERT_GT(whole.size(), 10000u);
    WriteFileBytes(Snapshot(0), "a line the page never had\r\n");
    EXPECT_EQ(plugin_.Check(), 1);
    HWND box = AwaitPrompt();
    ASSERT_NE(box, nullptr);
    RECT frame{};
    GetWindowRect(box, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
                frame.bottom <= work.bottom);
    EXPECT_LT(MessageOf(box).size(), 20000u);
    PostMessageA(box, WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(PumpUntil(
        [&] { return FileSize(Snapshot(0)) == whole.size() && ReadFileBytes(Snapshot(0)) == whole; }, 10s))
        << "No saves every line of the page";
    EXPECT_EQ(plugin_.Free(), 1);
    DeleteFileA(Snapshot(0).c_str());
  }
}

// A data folder whose name the host could not give in the ANSI code page reaches the plug-in
// with '?' for the letters it lacks: plugdeckinit says so in an error box and starts nothing.
TEST_F(PluginTest, ADataFolderTheCodePageCannotNameIsRefusedWithAnErrorBox) {
  const std::string lost = data_.Path() + "\\" + std::string(6, '?');  // "Данные" in windows-1252
  std::string said;
  steps = {{[] {
              return ShownWindow([](HWND w) {
                return ClassOf(w) == "#32770" && MessageOf(w).rfind("Unable to use", 0) == 0;
              });
            },
            [&](HWND box) {
              said = MessageOf(box);
              PostMessageA(box, WM_COMMAND, IDOK, 0);
            }}};
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, RunSteps);
  EXPECT_EQ(plugin_.Init(lost), 0);
  KillTimer(nullptr, timer);
  steps.clear();
  EXPECT_EQ(said, "Unable to use the data folder " + lost +
                      ": its name has letters that the system code page cannot hold");
  // Nothing started: the commands do nothing, and a folder that can be named still works.
  EXPECT_EQ(plugin_.Command(2).Proc(0), 1);
  EXPECT_EQ(ShownWindow([](HWND w) { return ClassOf(w) == "TMain"; }), nullptr);
  EXPECT_EQ(plugin_.Free(), 1);
  const std::string longForm = "\\\\?\\" + data_.Path();
  ASSERT_EQ(plugin_.Init(longForm), 1);
  EXPECT_EQ(plugin_.Free(), 1);
}

std::string PeakMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return std::to_string(counters.PeakWorkingSetSize >> 20) + " MiB";
}

TEST_F(PluginTest, ASixtyFourMebibytePageLeavesTheHostUp) {
  // The large page first; the small one after it shows when the run has passed it.
  // big.html: 64 MiB of paragraphs, which tools/run-wine-tests.sh puts among the server's files.
  WriteSettings({Server() + "/files/big.html", Server() + "/files/club-news.html"});
  ASSERT_EQ(plugin_.Init(data_.Path()), 1);
  EXPECT_EQ(plugin_.Check(), 1);
  ASSERT_TRUE(PumpUntil([&] { return SnapshotExists(1); }, 240s));
  // Its lines, or nothing when the page was skipped for this run.
  if (SnapshotExists(0)) {
    EXPECT_FALSE(ReadFileBytes(Snapshot(0)).empty());
  }
  std::printf("64 MiB page: %s; peak working set %s\n",
              SnapshotExists(0)
                  ? ("snapshot of " + std::to_string(ReadFileBytes(Snapshot(0)).size()) + " bytes").c_str()
                  : "skipped",
              PeakMemory().c_str());
  EXPECT_EQ(plugin_.Free(), 1);
}

}  // namespace
