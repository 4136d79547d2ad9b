// pvtext: what the watcher sees on a page.
//
//   pvtext [--codepage NAME] [--text|--tree|--events] FILE|-|URL
//
// By default it prints the page's lines, each followed by CR LF: the bytes a
// snapshot of the page would hold. The page is read in the encoding it
// declares, as a check reads it, unless --codepage forces one. --text prints
// the formatter's whole text, --tree the parsed document, --events the
// reader's events, one a line. An argument that contains "://" is fetched; a
// download that fails is reported (exit 1) with the reason a check records for
// the page ("la pagina ha risposto 404") and the client's own words.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "html/DomCore.h"
#include "html/DomDump.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/HtmlReader.h"
#include "html/MemoryBudget.h"
#include "html/PageText.h"
#include "platform/CodePage.h"
#include "platform/Internet.h"
#include "platform/Status.h"
#include "watch/PageFetcher.h"
#include "watch/PageOutcome.h"

namespace {

constexpr const char* kUsage =
    "usage: pvtext [--codepage NAME] [--text|--tree|--events] FILE|-|URL\n"
    "  (default)        the page's lines, each followed by CR LF, as a "
    "snapshot holds them\n"
    "  --text           the formatter's whole text\n"
    "  --tree           the parsed document, one node a line\n"
    "  --events         the reader's events, one a line\n"
    "  --codepage NAME  read and write in this code page instead of the "
    "system's\n"
    "                   (without it the page is read in the encoding it declares)\n"
    "  FILE, - (standard input) or an address with \"://\", which is "
    "downloaded\n";

enum class TMode { Lines, Text, Tree, Events };

int Usage(const std::string& problem) {
  std::cerr << "pvtext: " << problem << "\n" << kUsage;
  return 2;
}

// Texts in quotes, escaped as the tree dump escapes them.
std::string Escape(std::u16string_view text) {
  std::string out;
  pv::html::AppendEscaped(out, text, true);
  return out;
}

// Prints each event of the reader as it is raised.
class TEventPrinter {
 public:
  explicit TEventPrinter(std::ostream& out) : out_(out) {}

  void Run(std::u16string text) {
    using pv::html::THtmlReader;
    using pv::html::TReaderEvent;
    THtmlReader reader;
    reader.OnAttributeEnd = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::AttributeEnd>(this);
    reader.OnAttributeStart = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::AttributeStart>(this);
    reader.OnCDataSection = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::CDataSection>(this);
    reader.OnComment = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::Comment>(this);
    reader.OnDocType = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::DocType>(this);
    reader.OnStartTagEnd = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::StartTagEnd>(this);
    reader.OnStartTag = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::StartTag>(this);
    reader.OnEndTag = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::EndTag>(this);
    reader.OnEntityReference = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::EntityReference>(this);
    reader.OnText = TReaderEvent::Bind<TEventPrinter, &TEventPrinter::Text>(this);
    reader.SetSourceText(std::move(text));
    while (reader.Read()) {
    }
  }

 private:
  using Reader = pv::html::THtmlReader;
  void Name(const char* event, Reader& r) { out_ << event << " \"" << Escape(r.NodeName()) << "\"\n"; }
  void Value(const char* event, Reader& r) { out_ << event << " \"" << Escape(r.NodeValue()) << "\"\n"; }

  void AttributeEnd(Reader&) { out_ << "AttributeEnd\n"; }
  void AttributeStart(Reader& r) { Name("AttributeStart", r); }
  void CDataSection(Reader& r) { Value("CDataSection", r); }
  void Comment(Reader& r) { Value("Comment", r); }
  void DocType(Reader& r) {
    out_ << "DocType \"" << Escape(r.NodeName()) << "\" public=\"" << Escape(r.PublicID()) << "\" system=\""
         << Escape(r.SystemID()) << "\"\n";
  }
  void StartTagEnd(Reader& r) { out_ << (r.IsEmptyElement() ? "StartTagEnd empty\n" : "StartTagEnd\n"); }
  void StartTag(Reader& r) { Name("StartTag", r); }
  void EndTag(Reader& r) { Name("EndTag", r); }
  void EntityReference(Reader& r) { Name("EntityReference", r); }
  void Text(Reader& r) { Value("Text", r); }

  std::ostream& out_;
};

bool ReadAll(std::istream& in, std::string& data) {
  std::ostringstream buffer;
  buffer << in.rdbuf();
  data = buffer.str();
  return !in.bad();
}

// A file read straight into room of its size: no second copy of the page on the way.
bool ReadFile(const std::string& path, std::string& data) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return ReadAll(file, data);
  data.resize(static_cast<size_t>(size));
  file.read(data.data(), static_cast<std::streamsize>(size));
  data.resize(static_cast<size_t>(file.gcount()));
  // A file that grew while it was read: the rest as well.
  if (file.gcount() == static_cast<std::streamsize>(size) && file.peek() != std::char_traits<char>::eof()) {
    std::string rest;
    if (!ReadAll(file, rest)) return false;
    data += rest;
  }
  return !file.bad();
}

}  // namespace

namespace {

int Run(int argc, char** argv) {
  // The code page of the user's locale is the system code page, as in a host
  // that set it.
  std::setlocale(LC_CTYPE, "");

  TMode mode = TMode::Lines;
  std::string codePage;
  bool haveCodePage = false;
  std::string source;
  bool haveSource = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--text") {
      mode = TMode::Text;
    } else if (arg == "--tree") {
      mode = TMode::Tree;
    } else if (arg == "--events") {
      mode = TMode::Events;
    } else if (arg == "--codepage") {
      if (i + 1 >= argc) return Usage("--codepage needs a name");
      codePage = argv[++i];
      haveCodePage = true;
    } else if (arg.starts_with("--codepage=")) {
      codePage = std::string(arg.substr(11));
      haveCodePage = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (haveSource) {
      return Usage("only one page at a time");
    } else {
      source = arg;
      haveSource = true;
    }
  }
  if (!haveSource) return Usage("no page given");
  // An empty name is no code page: it must not quietly leave the system's in force.
  if (haveCodePage && (codePage.empty() || !pv::platform::SelectSystemCodePage(codePage))) {
    return Usage("unknown code page " + codePage);
  }

  std::string page;
  std::string contentType;
  bool incomplete = false;
  if (source.find("://") != std::string::npos) {
    pv::watch::FetchAnswer answer;
    const bool whole =
        pv::watch::FetchPage(nullptr, source, page, nullptr, pv::watch::FetchLimits{}, &answer);
    // The reason in the words the management window shows for the page.
    const auto reason = [&answer] {
      const pv::watch::TCheckResult result = pv::watch::CheckResultOf(answer.Failure);
      return pv::watch::ReasonText(result.Failure, result.Code, result.Detail) + " (" +
             answer.Failure.Message() + ")";
    };
    if (answer.Status >= 301 && answer.Status <= 308) {
      std::cerr << "pvtext: " << source << " answered with a redirect (HTTP status " << answer.Status
                << ") that was not followed; a check skips the page\n";
      return 1;
    }
    if (answer.Status >= 400 || (page.empty() && !answer.Failure.Ok())) {
      std::cerr << "pvtext: " << reason() << "; a check skips the page\n";
      return 1;
    }
    contentType = answer.ContentType;
    if (page.empty()) {
      const std::string problem = pv::platform::InternetSession::ClientProblem();
      if (!problem.empty()) {
        std::cerr << "pvtext: cannot download " << source << ": " << problem << "\n";
        return 1;
      }
      std::cerr << "pvtext: nothing arrived from " << source
                << (answer.TimedOut ? " (no answer in time)" : "") << "\n";
      return 1;
    }
    incomplete = !whole;
    if (incomplete) std::cerr << "pvtext: " << reason() << "\n";
  } else if (source == "-") {
    std::ios::sync_with_stdio(false);
    if (!ReadAll(std::cin, page)) {
      std::cerr << "pvtext: cannot read standard input\n";
      return 2;
    }
  } else {
    if (!ReadFile(source, page)) {
      std::cerr << "pvtext: cannot read " << source << "\n";
      return 2;
    }
  }

  // The page's own encoding (header, byte-order mark, meta element), unless one is forced.
  const auto Decoded = [&] {
    return haveCodePage ? pv::platform::WidenSystem(page) : pv::html::DecodePage(page, contentType);
  };

  std::ostream& out = std::cout;
  switch (mode) {
    case TMode::Lines: {
      std::vector<std::string> lines;
      if (haveCodePage) {
        pv::html::SystemPageToLines(page, lines);
      } else {
        pv::html::PageToLines(page, lines, contentType);
      }
      for (const std::string& line : lines) {
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        out.write("\r\n", 2);
      }
      break;
    }
    case TMode::Text: {
      pv::html::THtmlParser parser;
      const std::unique_ptr<pv::html::TDocument> document = parser.Parse(Decoded());
      pv::html::TTextFormatter formatter;
      const std::string text = pv::platform::NarrowSystem(formatter.FormatDocument(*document));
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      break;
    }
    case TMode::Tree: {
      pv::html::THtmlParser parser;
      const std::unique_ptr<pv::html::TDocument> document = parser.Parse(Decoded());
      out << pv::html::DumpTree(*document);
      break;
    }
    case TMode::Events:
      TEventPrinter(out).Run(Decoded());
      break;
  }
  out.flush();
  if (!out) {
    std::cerr << "pvtext: cannot write the output\n";
    return 1;
  }
  if (incomplete) {
    std::cerr << "pvtext: the download of " << source << " is incomplete; shown is what arrived\n";
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // A page too large for the memory, or for a conversion's budget of it (the watcher's check
  // of it ends the same way): said plainly, and no part of it passes for the page.
  const auto outOfMemory = [] {
    std::fputs("pvtext: not enough memory for this page\n", stderr);
    return 1;
  };
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const pv::html::TMemoryBudgetExceeded&) {
    return outOfMemory();
  } catch (const pv::platform::TStatusError& e) {
    // A service the page needs could not start (ICU for its code page): no lines rather than
    // wrong ones.
    std::fprintf(stderr, "pvtext: %s\n", e.what());
    return 1;
  }
}
