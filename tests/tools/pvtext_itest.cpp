// Runs the built pvtext as a user would and checks its bytes, messages and exit
// codes.
#include <gtest/gtest.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Limits.h"
#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"
#include "tools/testserver/TestServer.h"

namespace {

namespace fs = std::filesystem;

using pv::testsupport::ReadFileBytes;
using pv::testsupport::TRun;

class PvText : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    pv::testsupport::WriteFileBytes(path.string(), bytes);
    return path;
  }

  // pvtext with `args`, standard input from `input`, in the C locale and nothing else of this
  // process's environment; with `addressSpace` bytes of address space at most when not 0.
  TRun Run(const std::vector<std::string>& args, const std::string& input = "",
           std::size_t addressSpace = 0) {
    const pid_t pid = pv::testsupport::StartProgram(
        PVTEXT_PATH, args, {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}}, dir_,
        {.Stdin = Write("stdin", input), .InheritEnvironment = false, .AddressSpace = addressSpace});
    EXPECT_GT(pid, 0);
    return pv::testsupport::WaitProgram(pid, dir_);
  }

  pv::testsupport::TTempDir tmp_{"pvtext-itest"};
  fs::path dir_ = tmp_.Path();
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

// libcurl and what it brings are mapped only for an address: the dynamic loader's trace
// (LD_DEBUG=files) names every library a run loads.
TEST_F(PvText, LoadsTheInternetClientOnlyForAnAddress) {
  pv::testserver::TestServer server;
  server.SetPage("/p", "<p>served</p>");
  const auto traced = [&](const std::string& source) {
    const pid_t pid = pv::testsupport::StartProgram(
        PVTEXT_PATH, {source}, {{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}, {"LD_DEBUG", "files"}}, dir_,
        {.Stdin = Write("stdin", ""), .InheritEnvironment = false});
    EXPECT_GT(pid, 0);
    return pv::testsupport::WaitProgram(pid, dir_);
  };
  const TRun file = traced(kShortDoctype);
  EXPECT_EQ(file.Out, kShortDoctypeLines);
  EXPECT_EQ(file.Err.find("libcurl"), std::string::npos);
  const TRun address = traced(server.Url("/p"));
  EXPECT_EQ(address.Out, "served\r\n");
  EXPECT_NE(address.Err.find("libcurl"), std::string::npos);
}

// ICU (libicuuc and its 30 MB of data) is mapped only for a page whose code page needs it, in
// the trace as above; when it cannot be loaded, such a page gives no lines but the loader's
// reason, and a page that needs no conversion is not hurt.
TEST_F(PvText, LoadsIcuOnlyForAPageThatNeedsIt) {
  const std::string utf8 = Write("utf8.html", "<meta charset=utf-8><p>Caf\xC3\xA9</p>").string();
  const std::string cyrillic =
      Write("cyrillic.html", "<meta charset=windows-1251><p>\xCF\xF0\xE8\xE2\xE5\xF2</p>").string();
  // What the loader finds first under the soname of the version built against is no library.
  const std::string soname = "libicuuc.so." + std::to_string(U_ICU_VERSION_MAJOR_NUM);
  fs::create_directories(dir_ / "broken");
  Write("broken/" + soname, std::string(256, 'x'));
  const std::string broken = (dir_ / "broken").string();
  struct Case {
    std::string Page;
    bool Broken;
    int Exit;
    std::string Out;
    std::string Err;  // a part of the standard error
    bool Icu;         // whether the trace names ICU's library
  };
  const std::vector<Case> cases = {
      {utf8, false, 0, "Caf\xC3\xA9\r\n", "", false},
      {cyrillic, false, 0, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\r\n", "", true},
      {utf8, true, 0, "Caf\xC3\xA9\r\n", "", false},
      {cyrillic, true, 1, "",
       "pvtext: Unable to convert text of the code page windows-1251: cannot load ICU (" + soname +
           "): " + broken + "/" + soname + ": ",
       true},
  };
  for (const Case& c : cases) {
    pv::testsupport::TEnv env = {{"LC_ALL", "C.UTF-8"}, {"PATH", "/usr/bin:/bin"}, {"LD_DEBUG", "files"}};
    if (c.Broken) env["LD_LIBRARY_PATH"] = broken;
    const pid_t pid = pv::testsupport::StartProgram(
        PVTEXT_PATH, {c.Page}, env, dir_, {.Stdin = Write("stdin", ""), .InheritEnvironment = false});
    ASSERT_GT(pid, 0);
    const TRun run = pv::testsupport::WaitProgram(pid, dir_);
    SCOPED_TRACE(c.Page + (c.Broken ? " without ICU" : ""));
    EXPECT_EQ(run.Exit, c.Exit);
    EXPECT_EQ(run.Out, c.Out);
    EXPECT_NE(run.Err.find(c.Err), std::string::npos)
        << run.Err.substr(std::max<std::size_t>(run.Err.size(), 400) - 400);
    EXPECT_EQ(run.Err.find("libicu") != std::string::npos, c.Icu);
  }
}

TEST_F(PvText, ReadsStandardInput) {
  const TRun run = Run({"-"}, ReadFileBytes(kShortDoctype));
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

// The events escape their texts as the tree dump does, "&" included.
TEST_F(PvText, EventsEscapeControlCharacters) {
  const fs::path page =
      Write("page.html", "<br/>\t\"x\\\x01\n<!DOCTYPE html PUBLIC \"p\" \"s\"><!--&\xC3\xA9-->");
  const TRun run = Run({"--events", page.string()});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "StartTag \"br\"\nStartTagEnd empty\nText \"\\t\\\"x\\\\\\u0001\\n\"\n"
            "DocType \"html\" public=\"p\" system=\"s\"\nComment \"\\&\\u00E9\"\n");
}

TEST_F(PvText, CodePageOption) {
  const fs::path page = Write("page.html", "<p>&alpha;&eacute;</p>");
  EXPECT_EQ(Run({"--codepage", "windows-1252", page.string()}).Out, "?\xE9\r\n");
  EXPECT_EQ(Run({page.string()}).Out,
            "\xCE\xB1\xC3\xA9\r\n");  // the C locale reads and writes UTF-8
}

// A file is read in the encoding its byte-order mark or meta element names, an address in
// the one its header names; --codepage forces one.
TEST_F(PvText, ReadsAPageInItsOwnEncoding) {
  const fs::path meta = Write("meta.html", "<meta charset=windows-1251><p>\xD6\xE5\xED\xE0</p>");
  const fs::path bom = Write("bom.html", std::string("\xFF\xFE<\0p\0>\0\x36\x04", 10));
  pv::testserver::TestServer server;
  server.SetPage("/cyr", "<p>\xD6\xE5\xED\xE0</p>", 200, "text/html; charset=windows-1251");
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
  };
  const std::vector<Case> cases = {
      {{meta.string()}, "\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0\r\n"},
      {{bom.string()}, "\xD0\xB6\r\n"},
      {{server.Url("/cyr")}, "\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0\r\n"},
      {{"--text", server.Url("/cyr")}, "\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0\r\n\r\n"},
      {{"--codepage", "windows-1252", meta.string()}, "\xD6\xE5\xED\xE0\r\n"},
  };
  for (const Case& c : cases) {
    const TRun run = Run(c.Args);
    EXPECT_EQ(run.Exit, 0) << c.Args.back() << ": " << run.Err;
    EXPECT_EQ(run.Out, c.Out) << c.Args.back();
  }
}

// A failed download is reported with the reason a check records for the page, and the
// client's own words.
TEST_F(PvText, AFailedDownloadIsReportedWithItsReason) {
  pv::testserver::TestServer server;
  for (int status : {404, 500}) {
    const std::string url = server.Url("/status/" + std::to_string(status) + "?body=%3Cp%3Eerror%3C/p%3E");
    const TRun run = Run({url});
    EXPECT_EQ(run.Exit, 1) << status;
    EXPECT_EQ(run.Out, "") << status;
    EXPECT_EQ(run.Err, "pvtext: la pagina ha risposto " + std::to_string(status) + " (Unable to open " + url +
                           ": HTTP status " + std::to_string(status) + "); a check skips the page\n");
  }
  const struct {
    std::string url, reason;
  } failures[] = {
      {"http://127.0.0.1:1/", "pvtext: connessione rifiutata (Unable to open http://127.0.0.1:1/: "},
      // A label of 64 letters: the resolver refuses it without asking anyone.
      {"http://" + std::string(64, 'n') + ".invalid/",
       "pvtext: nome dell'host sconosciuto (Unable to open http://"},
      {"file:///etc/hostname", "pvtext: indirizzo non valido"},
  };
  for (const auto& f : failures) {
    const TRun run = Run({f.url});
    EXPECT_EQ(run.Exit, 1) << f.url;
    EXPECT_EQ(run.Err.rfind(f.reason, 0), 0u) << run.Err;
  }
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
  pv::testserver::TestServer server(PV_SOURCE_DIR "/tests/data");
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
  pv::testserver::TestServer server;
  const TRun empty = Run({server.Url("/status/204")});
  EXPECT_EQ(empty.Exit, 1);
  EXPECT_EQ(empty.Out, "");
  EXPECT_NE(empty.Err.find("nothing arrived"), std::string::npos) << empty.Err;

  // A redirect that leads nowhere is named, its body not shown.
  const TRun nowhere = Run({server.Url("/status/302?body=moved")});
  EXPECT_EQ(nowhere.Exit, 1);
  EXPECT_EQ(nowhere.Out, "");
  EXPECT_NE(nowhere.Err.find("redirect (HTTP status 302)"), std::string::npos) << nowhere.Err;

  // The connection drops after 100 bytes: those are shown, and the run says it
  // is incomplete. The body is plain text, which stays beside the document
  // element: the tree shows it.
  const TRun partial = Run({"--tree", server.Url("/drop/100")});
  std::string expected = "#document\n  \"";
  for (char c : pv::testserver::TestServer::Pattern(100))
    expected += c == '\n' ? std::string("\\n") : std::string(1, c);
  expected += "\"\n";
  EXPECT_EQ(partial.Exit, 1);
  EXPECT_EQ(partial.Out, expected);
  EXPECT_NE(partial.Err.find("incomplete"), std::string::npos) << partial.Err;
  EXPECT_NE(partial.Err.find("connessione interrotta prima della fine della pagina"), std::string::npos)
      << partial.Err;
}

// A page too large for the memory there is ends as a failure that says so, with no part of
// the page printed as if it were the whole; the same limit leaves room for a small page.
TEST_F(PvText, PageTooLargeForTheMemoryIsAFailureNotACrash) {
  if (!pv::testsupport::kAddressSpaceLimitUsable) GTEST_SKIP() << pv::testsupport::kNoLimitUnderAsan;
  constexpr std::size_t kLimit = std::size_t{192} << 20;
  std::string big;
  for (int i = 0; i < (3 << 20); ++i) big += "<p>x";  // about 330 MiB of tree and lines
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
