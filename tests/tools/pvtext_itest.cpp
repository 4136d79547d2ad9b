// Runs the built pvtext as a user would and checks its bytes, messages and exit
// codes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Limits.h"
#include "tests/support/TestServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TRun {
  int Exit = -1;
  std::string Out;
  std::string Err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

class PvText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("pvtext_itest_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // pvtext with `args`, standard input from `input`, in the C locale; with `addressSpace`
  // bytes of address space at most when it is not 0.
  TRun Run(const std::vector<std::string>& args, const std::string& input = "",
           std::size_t addressSpace = 0) {
    const fs::path in = Write("stdin", input), out = dir_ / "stdout", err = dir_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {PVTEXT_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    TRun run;
    int spawned = 0;
    if (addressSpace == 0) {
      spawned = posix_spawn(&pid, PVTEXT_PATH, &actions, nullptr, argv.data(), envp.data());
    } else {
      // posix_spawn sets no limits: the child sets its own before it becomes pvtext, with
      // nothing but system calls between the fork and the exec.
      const int fds[3] = {::open(in.c_str(), O_RDONLY | O_CLOEXEC),
                          ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600),
                          ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
      const rlimit limit{addressSpace, addressSpace};
      pid = ::fork();
      if (pid == 0) {
        for (int fd = 0; fd < 3; ++fd) ::dup2(fds[fd], fd);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        ::execve(PVTEXT_PATH, argv.data(), envp.data());
        ::_exit(127);
      }
      for (int fd : fds) ::close(fd);
      spawned = pid < 0 ? errno : 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = Slurp(out);
    run.Err = Slurp(err);
    return run;
  }

  fs::path dir_;
};

const std::string kShortDoctypeLines =
    "Pagevigil test page\r\n"
    "Watched page\r\n"
    "This is the first paragraph of a page that starts with the short document "
    "type.\r\n"
    "* First item\r\n"
    "* Second item with a link http://next.html\r\n"
    "Last paragraph & an entity.\r\n";

const std::string kShortDoctype = PV_SOURCE_DIR "/tests/data/short-doctype.html";

TEST_F(PvText, PrintsTheLinesOfAFileAsASnapshotHoldsThem) {
  const TRun run = Run({kShortDoctype});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out, kShortDoctypeLines);
  EXPECT_EQ(run.Err, "");
}

TEST_F(PvText, ReadsStandardInput) {
  const TRun run = Run({"-"}, Slurp(kShortDoctype));
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out, kShortDoctypeLines);
}

TEST_F(PvText, ModesShowTextTreeAndEvents) {
  const fs::path page = Write("page.html", "<p class=x>a&amp;b</p>tail");
  struct Case {
    const char* Mode;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {"--text", "a&b\r\n\r\ntail"},
      {"--tree",
       "#document\n  html\n    body\n      p class=\"x\"\n        "
       "\"a\"\n        &amp;\n        \"b\"\n"
       "      \"tail\"\n"},
      {"--events",
       "StartTag \"p\"\nAttributeStart \"class\"\nText "
       "\"x\"\nAttributeEnd\nStartTagEnd\nText \"a\"\n"
       "EntityReference \"amp\"\nText \"b\"\nEndTag \"p\"\nText \"tail\"\n"},
  };
  for (const Case& c : cases) {
    const TRun run = Run({c.Mode, page.string()});
    EXPECT_EQ(run.Exit, 0) << c.Mode << ": " << run.Err;
    EXPECT_EQ(run.Out, c.Expected) << c.Mode;
  }
}

TEST_F(PvText, EventsEscapeControlCharacters) {
  const fs::path page = Write("page.html", "<br/>\t\"x\\\x01\n<!DOCTYPE html PUBLIC \"p\" \"s\">");
  const TRun run = Run({"--events", page.string()});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "StartTag \"br\"\nStartTagEnd empty\nText \"\\t\\\"x\\\\\\u0001\\n\"\n"
            "DocType \"html\" public=\"p\" system=\"s\"\n");
}

TEST_F(PvText, CodePageOption) {
  const fs::path page = Write("page.html", "<p>&alpha;&eacute;</p>");
  EXPECT_EQ(Run({"--codepage", "windows-1252", page.string()}).Out, "?\xE9\r\n");
  EXPECT_EQ(Run({page.string()}).Out,
            "\xCE\xB1\xC3\xA9\r\n");  // the C locale reads and writes UTF-8
}

TEST_F(PvText, BadUsageExitsWithTwo) {
  const fs::path page = Write("page.html", "<p>x</p>");
  struct Case {
    std::vector<std::string> Args;
    const char* Message;
  };
  const std::vector<Case> cases = {
      {{}, "no page given"},
      {{"--bogus", page.string()}, "unknown option --bogus"},
      {{(dir_ / "missing.html").string()}, "cannot read"},
      {{dir_.string()}, "cannot read"},
      {{"--codepage", "no-such-code-page", page.string()}, "unknown code page no-such-code-page"},
      {{"--codepage", "", page.string()}, "unknown code page"},
      {{"--codepage=", page.string()}, "unknown code page"},
      {{page.string(), "--codepage"}, "--codepage needs a name"},
      {{page.string(), page.string()}, "only one page"},
  };
  for (const Case& c : cases) {
    const TRun run = Run(c.Args);
    EXPECT_EQ(run.Exit, 2) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "") << c.Message;
  }
}

TEST_F(PvText, FetchesAnAddress) {
  pv::testsupport::TestServer server(PV_SOURCE_DIR "/tests/data");
  server.SetPage("/page/p", "<h1>Head</h1><p>Body &amp; more</p>");
  const TRun file = Run({server.Url("/files/short-doctype.html")});
  EXPECT_EQ(file.Exit, 0) << file.Err;
  EXPECT_EQ(file.Out, kShortDoctypeLines);
  const TRun page = Run({server.Url("/page/p")});
  EXPECT_EQ(page.Exit, 0) << page.Err;
  EXPECT_EQ(page.Out, "Head\r\nBody & more\r\n");
  ASSERT_FALSE(server.Requests().empty());
}

TEST_F(PvText, AddressWithNothingOrPartOfAPage) {
  pv::testsupport::TestServer server;
  const TRun empty = Run({server.Url("/status/204")});
  EXPECT_EQ(empty.Exit, 1);
  EXPECT_EQ(empty.Out, "");
  EXPECT_NE(empty.Err.find("nothing arrived"), std::string::npos) << empty.Err;

  const TRun refused = Run({"file:///etc/hostname"});
  EXPECT_EQ(refused.Exit, 1);
  EXPECT_NE(refused.Err.find("nothing arrived"), std::string::npos) << refused.Err;

  // The connection drops after 100 bytes: those are shown, and the run says it
  // is incomplete. The body is plain text, which stays beside the document
  // element: the tree shows it.
  const TRun partial = Run({"--tree", server.Url("/drop/100")});
  std::string expected = "#document\n  \"";
  for (char c : pv::testsupport::TestServer::Pattern(100))
    expected += c == '\n' ? std::string("\\n") : std::string(1, c);
  expected += "\"\n";
  EXPECT_EQ(partial.Exit, 1);
  EXPECT_EQ(partial.Out, expected);
  EXPECT_NE(partial.Err.find("incomplete"), std::string::npos) << partial.Err;
}

// A page too large for the memory there is ends as a failure that says so, with no part of
// the page printed as if it were the whole; the same limit leaves room for a small page.
TEST_F(PvText, PageTooLargeForTheMemoryIsAFailureNotACrash) {
  if (!pv::testsupport::kAddressSpaceLimitUsable) GTEST_SKIP() << pv::testsupport::kNoLimitUnderAsan;
  constexpr std::size_t kLimit = std::size_t{192} << 20;
  std::string big;
  for (int i = 0; i < (1 << 20); ++i) big += "<p>x";  // about 330 MiB of tree and lines
  const fs::path page = Write("big.html", big);

  const TRun small = Run({kShortDoctype}, "", kLimit);
  EXPECT_EQ(small.Exit, 0) << small.Err;
  EXPECT_EQ(small.Out, kShortDoctypeLines);

  for (const char* mode : {"--text", "--tree", ""}) {
    std::vector<std::string> args{page.string()};
    if (*mode != '\0') args.insert(args.begin(), mode);
    const TRun run = Run(args, "", kLimit);
    EXPECT_EQ(run.Exit, 1) << mode << ": " << run.Err;
    EXPECT_EQ(run.Out, "") << mode;
    EXPECT_EQ(run.Err, "pvtext: not enough memory for this page\n") << mode;
  }
}

}  // namespace
