// Any bytes through PageToLines, and the same bytes as UTF-16 code units (so
// that surrogates, U+0000 and characters no code page holds reach the parser)
// through parser and formatter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/PageText.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = {"kept"};
  pv::html::PageToLines(bytes, lines);
  Check(!lines.empty() && lines[0] == "kept");
  for (const std::string& line : lines) {
    Check(!line.empty());
    Check(line.find("\r\n") == std::string::npos);
    Check(line.find('\0') == std::string::npos);
  }

  std::u16string wide(size / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  pv::html::THtmlParser parser;
  const std::unique_ptr<pv::html::TDocument> document = parser.Parse(std::move(wide));
  pv::html::TTextFormatter formatter;
  const std::u16string text = formatter.FormatDocument(*document);
  // No written text starts with a space at the start of the output.
  Check(text.empty() || text[0] != u' ');
  return 0;
}
