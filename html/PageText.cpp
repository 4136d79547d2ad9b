#include "html/PageText.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/MemoryBudget.h"
#include "html/PageCharset.h"
#include "html/SystemBytes.h"
#include "html/TextScan.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

// Each piece before a CR LF is a line when it is not empty. A NUL would end the line's text
// when a snapshot is read back, so every later line would look new at every check: it becomes
// a space. The pieces are narrowed one by one, which gives the same lines as cutting the
// narrowed text: the system code pages keep no state from one character to the next, CR and
// LF are the bytes 13 and 10, and no other character's bytes hold them.
class TLineCutter final : public TLineSink {
 public:
  TLineCutter(std::vector<std::string>& lines, const TSystemBytes* bytes) : lines_(lines), bytes_(bytes) {}
  const TSystemBytes* Bytes() const override { return bytes_; }
  // Narrowed already: the NULs are the bytes 0, as no other character's bytes hold.
  void PieceBytes(std::string_view piece) override {
    if (piece.empty()) return;
    std::string line(piece);
    for (size_t i = line.find('\0'); i != std::string::npos; i = line.find('\0', i + 1)) line[i] = ' ';
    Keep(std::move(line));
  }
  void Piece(std::u16string_view piece) override {
    if (piece.empty()) return;
    const size_t size = piece.size();
    for (size_t i = 0;; ++i) {
      i = FindEither(piece, i, u'\0', u'\0');
      if (i == size) break;
      if (spaced_.empty()) spaced_.assign(piece);
      spaced_[i] = u' ';
    }
    std::string line = platform::NarrowSystem(spaced_.empty() ? piece : std::u16string_view(spaced_));
    spaced_.clear();
    if (line.empty()) return;
    Keep(std::move(line));
  }

 private:
  void Keep(std::string&& line) {
    // What the line really holds (its room, not its length), and the caller's list counts
    // too: for a page of tiny blocks it outweighs the text.
    size_t bytes = sizeof(std::string) + (line.capacity() > 15 ? line.capacity() + 1 : 0);
    if (lines_.size() == lines_.capacity())
      bytes += std::max<size_t>(lines_.capacity(), 1) * sizeof(std::string);
    TMemoryBudget::Charge(bytes);
    lines_.push_back(std::move(line));
    TMemoryBudget::CheckCurrent();
  }

  std::vector<std::string>& lines_;
  const TSystemBytes* bytes_;  // pieces narrowed by the builder, or nullptr
  std::u16string spaced_;      // a piece with its NULs replaced
};

// The parser goes before formatting starts. A page in the system code page is read as its
// bytes, so no UTF-16 copy of the whole page is ever made; one in another encoding is decoded
// first.
std::unique_ptr<TDocument> ParsePage(std::string_view page, const std::string& charset, bool systemCodePage) {
  THtmlParser parser;
  // The formatter reads two attributes: the others would only take memory and time.
  parser.KeepOnlyAttributes(TTextFormatter::ReadAttributes());
  if (systemCodePage || platform::PageIsInSystemCodePage(charset)) return parser.ParseBytes(page);
  return parser.Parse(platform::WidenPage(page, charset));
}

// The text goes to the lines piece by piece while the formatter destroys the tree behind it,
// so neither the whole text nor the whole tree beside it is ever held.
void DocumentToLines(TDocument& document, std::vector<std::string>& lines) {
  // Where the code page allows, the text is built as the bytes of the lines themselves.
  const std::shared_ptr<const TSystemBytes> bytes = TSystemBytes::Current();
  TLineCutter cutter(lines, bytes->Kind() != TSystemBytes::kNone ? bytes.get() : nullptr);
  TTextFormatter formatter;
  formatter.FormatDocumentInto(document, cutter);
}

}  // namespace

std::u16string DecodePage(std::string_view page, std::string_view contentType) {
  return platform::WidenPage(page, PageCharset(page, contentType));
}

void PageToLines(std::string_view page, std::vector<std::string>& lines, std::string_view contentType) {
  PageToLines(page, lines, PageBudget(page.size()), contentType);
}

void PageToLines(std::string_view page, std::vector<std::string>& lines, size_t budgetBytes,
                 std::string_view contentType) {
  TMemoryBudget budget(budgetBytes);
  const std::unique_ptr<TDocument> document = ParsePage(page, PageCharset(page, contentType), false);
  DocumentToLines(*document, lines);
}

void SystemPageToLines(std::string_view page, std::vector<std::string>& lines) {
  TMemoryBudget budget(PageBudget(page.size()));
  const std::unique_ptr<TDocument> document = ParsePage(page, {}, true);
  DocumentToLines(*document, lines);
}

}  // namespace pv::html
