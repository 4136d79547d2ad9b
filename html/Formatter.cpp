#include "html/Formatter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "html/Entities.h"
#include "html/HtmlTags.h"
#include "html/MemoryBudget.h"
#include "html/SystemBytes.h"
#include "platform/CodePage.h"

namespace pv::html {

const std::u16string LineBreak = u"\r\n";
const std::u16string DoubleLineBreak = u"\r\n\r\n";

namespace {

constexpr int32_t kInitialCapacity = 65530;

constexpr TTagSet kBlockTags =
    TagSetOf({"address",  "blockquote", "caption", "center", "dd",  "div",   "dl", "dt", "fieldset", "form",
              "frame",    "h1",         "h2",      "h3",     "h4",  "h5",    "h6", "hr", "iframe",   "li",
              "noframes", "noscript",   "ol",      "p",      "pre", "table", "td", "th", "title",    "ul"});

constexpr int32_t kTagA = TagNumber("a");
constexpr int32_t kTagBr = TagNumber("br");
constexpr int32_t kTagImg = TagNumber("img");
constexpr int32_t kTagLi = TagNumber("li");
constexpr int32_t kTagPre = TagNumber("pre");

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

// The 8-bit form of a name for the entity table. System code pages (a locale's codeset,
// Windows' ANSI pages) keep ASCII as it is, so only other names pay for a conversion.
uint16_t EntityCode(std::u16string_view name) {
  if (IsAscii(name)) return LookupEntity(name);
  return LookupEntity(platform::NarrowSystem(name));
}

// Whether the address starts with a known scheme. GetScheme looks at no more than the first
// MaxLen + 1 characters, which need no conversion when they are ASCII.
bool HasKnownScheme(std::u16string_view url) {
  const std::u16string_view head = url.substr(0, static_cast<size_t>(URLSchemes.MaxLen()) + 1);
  if (IsAscii(head)) {
    std::string narrow(head.begin(), head.end());
    return !URLSchemes.GetScheme(narrow).empty();
  }
  return !URLSchemes.GetScheme(platform::NarrowSystem(url)).empty();
}

// Writes the collapsed text at the start of `out` and returns it. `out` only grows: its room
// is reused from one text to the next without being cleared first.
// Bytes go to bytes as they are (white space is ASCII in every code page whose bytes are kept)
// or, ASCII, to their code units.
template <class C, class O>
std::basic_string_view<O> CollapseInto(std::basic_string_view<C> text, std::basic_string<O>& out) {
  if (out.size() < text.size()) out.resize(std::max(text.size(), out.capacity()));
  size_t w = 0;
  bool inRun = false;
  O* const dest = out.data();
  for (const C unit : text) {
    const char16_t c = static_cast<std::make_unsigned_t<C>>(unit);
    if (c > u' ' || !IsWhiteSpace(c)) {  // most characters lie above the space
      dest[w++] = static_cast<O>(unit);
      inRun = false;
    } else {
      if (!inRun) dest[w++] = O(' ');
      inRun = true;
    }
  }
  return std::basic_string_view<O>(dest, w);
}

// The same for bytes to bytes, eight at a time where they hold no control byte and no space
// that a run would drop: most text is words and single spaces.
// Writes the collapsed `text` at `dest`, which has room for text.size() bytes, and returns
// its length; `inRun`: a run of white space at the start writes nothing.
size_t CollapseBytes(std::string_view text, char* const dest, bool inRun) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Fu;
  const char* const src = text.data();
  const size_t size = text.size();
  size_t r = 0, w = 0;
  while (r < size) {
#ifdef __SSE2__
    if (size - r >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + r));
      // Bytes of 0x20 and below (unsigned), and the spaces among them.
      const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x20)), block);
      const auto lows = static_cast<unsigned>(_mm_movemask_epi8(low));
      const auto spaces =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x20))));
      if (lows == spaces && (spaces & (spaces << 1)) == 0 && !(inRun && (spaces & 1) != 0)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + w), block);
        w += 16;
        r += 16;
        inRun = (spaces & 0x8000) != 0;
        continue;
      }
      // Runs of white space in the block: each becomes one space, the words between are
      // copied whole.
      const auto white = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))),
          _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                       _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))))));
      if ((lows & ~white) == 0) {
        for (unsigned pos = 0; pos < 16;) {
          const unsigned rest = white >> pos;
          if ((rest & 1) != 0) {
            if (!inRun) dest[w++] = ' ';
            inRun = true;
            pos += static_cast<unsigned>(__builtin_ctz(~rest));
          } else {
            const unsigned length = rest != 0 ? static_cast<unsigned>(__builtin_ctz(rest)) : 16 - pos;
            std::memcpy(dest + w, src + r + pos, length);
            w += length;
            pos += length;
            inRun = false;
          }
        }
        r += 16;
        continue;
      }
    }
#endif
    if (size - r >= 8) {
      uint64_t block;
      std::memcpy(&block, src + r, sizeof block);
      // Bytes below 0x20 (tab, LF, CR and the other controls): exact as to whether there is one.
      const bool controls = ((block - kOnes * 0x20) & ~block & kHighs) != 0;
      // The spaces, exactly: 0x80 in each byte that is one.
      const uint64_t x = block ^ (kOnes * 0x20);
      const uint64_t spaces = ~(((x & kLows) + kLows) | x | kLows);
      const bool twoSpaces = (spaces & (spaces << 8)) != 0 || (inRun && (spaces & 0x80) != 0);
      if (!controls && !twoSpaces) {
        std::memcpy(dest + w, &block, sizeof block);
        w += 8;
        r += 8;
        inRun = (spaces >> 63) != 0;
        continue;
      }
    }
    // One byte at a time until the next eight.
    const size_t stop = std::min(size, r + 8);
    for (; r < stop; ++r) {
      const char c = src[r];
      if (static_cast<unsigned char>(c) > ' ' || !IsWhiteSpace(static_cast<unsigned char>(c))) {
        dest[w++] = c;
        inRun = false;
      } else {
        if (!inRun) dest[w++] = ' ';
        inRun = true;
      }
    }
  }
  return w;
}

std::u16string_view WithoutLeadingSpaces(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  return first == std::u16string_view::npos ? std::u16string_view{} : text.substr(first);
}

}  // namespace

std::u16string CollapseWhiteSpace(std::u16string_view text) {
  std::u16string out;
  out.resize(CollapseInto<char16_t, char16_t>(text, out).size());
  return out;
}

std::u16string TrimLeadingSpaces(std::u16string_view text) {
  return std::u16string(WithoutLeadingSpaces(text));
}

// --- TStringBuilder -----------------------------------------------------------------------

namespace {

constexpr bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

bool IsAsciiBytes(std::u16string_view text) {
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  for (; end - p >= 4; p += 4) {
    uint64_t block;
    std::memcpy(&block, p, sizeof block);
    if (block & 0xFF80FF80FF80FF80u) return false;
  }
  for (; p < end; ++p)
    if (*p >= 0x80) return false;
  return true;
}

}  // namespace

void TStringBuilder::TBytes::Reserve(size_t room) {
  if (room <= Room) return;
  std::unique_ptr<char[]> data(new char[room]);
  if (Size != 0) std::memcpy(data.get(), Data.get(), Size);
  Data = std::move(data);
  Room = room;
}

TStringBuilder::TStringBuilder(int32_t capacity, TLineSink* sink)
    : Capacity(std::max(capacity, int32_t{0})),
      sink_(sink),
      narrow_(sink != nullptr ? sink->Bytes() : nullptr) {
  if (narrow_ != nullptr) {
    bytes_.Reserve(static_cast<size_t>(Capacity));
    TMemoryBudget::Charge(static_cast<size_t>(Capacity));
  } else {
    Buffer.reserve(static_cast<size_t>(Capacity));
    TMemoryBudget::Charge(static_cast<size_t>(Capacity) * sizeof(char16_t));
  }
}

TStringBuilder::~TStringBuilder() {
  TMemoryBudget::Credit(static_cast<size_t>(Capacity) * (narrow_ != nullptr ? 1 : sizeof(char16_t)));
}

void TStringBuilder::Count(size_t units) {
  const int64_t needed = int64_t{Length} + static_cast<int64_t>(units);
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (needed > kMax) throw std::length_error("TStringBuilder: text too long");
  Length = static_cast<int32_t>(needed);
}

void TStringBuilder::Grow(size_t room) {
  if (static_cast<int64_t>(room) <= Capacity) return;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t capacity = std::max<int64_t>(Capacity, 1);
  while (capacity < static_cast<int64_t>(room)) capacity *= 2;
  capacity = std::min(capacity, kMax);
  const size_t unit = narrow_ != nullptr ? 1 : sizeof(char16_t);
  TMemoryBudget::Charge(static_cast<size_t>(capacity - Capacity) * unit);
  Capacity = static_cast<int32_t>(capacity);
  if (narrow_ != nullptr)
    bytes_.Reserve(static_cast<size_t>(Capacity));
  else
    Buffer.reserve(static_cast<size_t>(Capacity));
}

void TStringBuilder::Hand(size_t held) {
  // A CR LF may straddle the previous append and this one.
  size_t start = 0;
  const size_t size = Buffer.size();
  for (size_t i = held == 0 ? 0 : held - 1; (i = Buffer.find(u'\r', i)) != std::u16string::npos;) {
    if (i + 1 < size && Buffer[i + 1] == u'\n') {
      sink_->Piece(std::u16string_view(Buffer).substr(start, i - start));
      start = i + 2;
      i += 2;
    } else {
      ++i;
    }
  }
  if (start != 0) Buffer.erase(0, start);
}

void TStringBuilder::HandBytes(size_t held) {
  char* const data = bytes_.Data.get();
  const size_t size = bytes_.Size;
  size_t start = 0;
  for (size_t i = held == 0 ? 0 : held - 1; i < size;) {
    const void* found = std::memchr(data + i, '\r', size - i);
    if (found == nullptr) break;
    i = static_cast<size_t>(static_cast<const char*>(found) - data);
    if (i + 1 < size && data[i + 1] == '\n') {
      sink_->PieceBytes(std::string_view(data + start, i - start));
      start = i + 2;
      i += 2;
    } else {
      ++i;
    }
  }
  if (start != 0) {
    std::memmove(data, data + start, size - start);
    bytes_.Size = size - start;
  }
}

void TStringBuilder::AppendToBytes(std::string_view bytes) {
  Grow(bytes_.Size + bytes.size());
  if (!bytes.empty()) std::memcpy(bytes_.Data.get() + bytes_.Size, bytes.data(), bytes.size());
  bytes_.Size += bytes.size();
}

void TStringBuilder::TailOfBytes(size_t from) {
  const size_t added = bytes_.Size - from;
  const size_t keep = added >= kTail ? 0 : kTail - added;
  std::copy(tail_ + kTail - keep, tail_ + kTail, tail_);
  const size_t fresh = kTail - keep;
  const char* const last = bytes_.Data.get() + bytes_.Size - fresh;
  for (size_t k = 0; k < fresh; ++k) {
    const auto b = static_cast<unsigned char>(last[k]);
    tail_[keep + k] = b < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
  }
}

void TStringBuilder::FlushPending() {
  if (pendingHigh_ == 0) return;
  const char16_t alone = pendingHigh_;
  pendingHigh_ = 0;
  narrowed_.clear();
  narrow_->AppendNarrowed(std::u16string_view(&alone, 1), narrowed_);
  AppendToBytes(narrowed_);
}

void TStringBuilder::Append(std::u16string_view text) {
  if (narrow_ != nullptr && text.empty()) return;  // a waiting high surrogate keeps waiting
  Count(text.size());
  const size_t keep = text.size() >= kTail ? 0 : kTail - text.size();
  std::copy(tail_ + kTail - keep, tail_ + kTail, tail_);
  std::copy(text.end() - static_cast<std::ptrdiff_t>(kTail - keep), text.end(), tail_ + keep);
  if (narrow_ != nullptr) {
    const size_t held = bytes_.Size;
    if (pendingHigh_ != 0) {
      if (IsLowSurrogate(text.front())) {
        const char16_t pair[2] = {pendingHigh_, text.front()};
        pendingHigh_ = 0;
        narrowed_.clear();
        narrow_->AppendNarrowed(std::u16string_view(pair, 2), narrowed_);
        AppendToBytes(narrowed_);
        text.remove_prefix(1);
      } else {
        FlushPending();
      }
    }
    if (!text.empty() && IsHighSurrogate(text.back())) {
      pendingHigh_ = text.back();
      text.remove_suffix(1);
    }
    if (IsAsciiBytes(text)) {
      // Where the system code page keeps ASCII as it is, which a builder of bytes requires.
      Grow(bytes_.Size + text.size());
      std::copy(text.begin(), text.end(), bytes_.Data.get() + bytes_.Size);
      bytes_.Size += text.size();
    } else {
      narrowed_.clear();
      narrow_->AppendNarrowed(text, narrowed_);
      AppendToBytes(narrowed_);
    }
    if (sink_ != nullptr) HandBytes(held);
    return;
  }
  // Without a sink the buffer holds the whole text; with one, the text after the last CR LF.
  const size_t held = Buffer.size();
  Grow(held + text.size());
  Buffer.append(text);
  if (sink_ != nullptr) Hand(held);
}

void TStringBuilder::AppendBytes(std::string_view bytes) {
  if (bytes.empty()) return;
  Count(bytes.size());
  FlushPending();
  const size_t held = bytes_.Size;
  AppendToBytes(bytes);
  TailOfBytes(held);
  HandBytes(held);
}

void TStringBuilder::AppendCollapsedBytes(std::string_view bytes, bool ascii, bool trim) {
  if (bytes.empty()) return;
  FlushPending();
  const size_t held = bytes_.Size;
  Grow(held + bytes.size());
  size_t length = CollapseBytes(bytes, bytes_.Data.get() + held, trim);
  if (!ascii && length != 0) {
    const std::string_view collapsed(bytes_.Data.get() + held, length);
    const std::string_view narrowed = narrow_->Narrowed(collapsed, narrowed_);
    if (narrowed.data() != collapsed.data()) {
      length = narrowed.size();
      Grow(held + length);
      std::memcpy(bytes_.Data.get() + held, narrowed.data(), length);
    }
  }
  if (length == 0) return;
  Count(length);
  bytes_.Size = held + length;
  TailOfBytes(held);
  // Collapsed text holds no CR, and cannot begin with the LF of one held before it.
}

void TStringBuilder::AppendLineBreaks(int count) {
  if (sink_ == nullptr) {
    Append(count == 2 ? std::u16string_view(u"\r\n\r\n") : std::u16string_view(u"\r\n"));
    return;
  }
  // The buffer never holds a whole CR LF: what it holds is the next piece, whole.
  Count(2 * static_cast<size_t>(count));
  if (count == 2) {
    std::copy_n(u"\r\n\r\n", kTail, tail_);
  } else {
    std::copy(tail_ + 2, tail_ + kTail, tail_);
    tail_[kTail - 2] = u'\r';
    tail_[kTail - 1] = u'\n';
  }
  if (narrow_ != nullptr) {
    FlushPending();
    sink_->PieceBytes(std::string_view(bytes_.Data.get(), bytes_.Size));
    bytes_.Size = 0;
    if (count == 2) sink_->PieceBytes({});
  } else {
    sink_->Piece(Buffer);
    Buffer.clear();
    if (count == 2) sink_->Piece({});
  }
}

bool TStringBuilder::EndsWith(std::u16string_view text) const {
  if (text.size() > static_cast<size_t>(Length)) return false;
  if (text.size() <= kTail) return std::u16string_view(tail_, kTail).ends_with(text);
  return std::u16string_view(Buffer).ends_with(text);
}

std::u16string TStringBuilder::GetText() {
  std::u16string text = std::move(Buffer);
  // The text has moved out: the builder is empty again.
  Buffer.clear();
  TMemoryBudget::Credit(static_cast<size_t>(Capacity) * (narrow_ != nullptr ? 1 : sizeof(char16_t)));
  Capacity = 0;
  Length = 0;
  std::fill(tail_, tail_ + kTail, u'\0');
  return text;
}

// --- TBaseFormatter -----------------------------------------------------------------------

std::u16string TBaseFormatter::FormatDocument(TDocument& document) {
  Document = &document;
  TStringBuilder builder(kInitialCapacity);
  Builder = &builder;
  struct TRelease {
    TBaseFormatter* self;
    ~TRelease() { self->Builder = nullptr; }
  } release{this};
  ProcessDocument();
  return builder.GetText();
}

void TBaseFormatter::FormatDocumentInto(TDocument& document, TLineSink& sink) {
  Document = &document;
  TStringBuilder builder(kInitialCapacity, &sink);
  Builder = &builder;
  FreeWalked = true;
  struct TRelease {
    TBaseFormatter* self;
    ~TRelease() {
      self->Builder = nullptr;
      self->FreeWalked = false;
    }
  } release{this};
  ProcessDocument();
}

void TBaseFormatter::AppendText(std::u16string_view text) {
  Builder->Append(text);
}

void TBaseFormatter::ProcessAttribute(TAttr& attr) {
  const TNodeList& children = attr.ChildNodes();
  for (int32_t i = 0; i < children.Length(); ++i) ProcessNode(*children.Item(i));
}

void TBaseFormatter::ProcessAttributes(TElement& element) {
  if ((Options & KindBit(ATTRIBUTE_NODE)) == 0 || element.Attributes() == nullptr) return;
  const TNamedNodeMap& attributes = *element.Attributes();
  for (int32_t i = 0; i < attributes.Length(); ++i)
    ProcessAttribute(static_cast<TAttr&>(*attributes.Item(i)));
}

void TBaseFormatter::ProcessCDATASection(TCDATASection&) {}

void TBaseFormatter::ProcessComment(TComment& node) {
  AppendText(u"<!--");
  AppendText(node.Data());
  AppendText(u"-->");
}

void TBaseFormatter::ProcessDocument() {
  TElement* element = Document->DocumentElement();
  if (element == nullptr) return;
  if (!FreeWalked) {
    ProcessElement(*element);
    return;
  }
  // Taken out of the document: whatever a failure leaves of it goes with `root`.
  const std::unique_ptr<TNode> root = Document->RemoveChild(element);
  ProcessElement(*element);
}

void TBaseFormatter::ProcessElement(TElement& element) {
  // The elements being written are a chain of parents, so the stack keeps only what the chain
  // does not: each one's tag number and, when the tree stays, the child to write next.
  std::vector<int32_t> tags;
  std::vector<TNode*> nexts;  // without FreeWalked only
  TElement* current = &element;
  tags.push_back(ElementStart(element));
  if (!FreeWalked) nexts.push_back(element.FirstChild());
  TMemoryBudget* const budget = TMemoryBudget::Current();
  const size_t frameBytes = sizeof(int32_t) + (FreeWalked ? 0 : sizeof(TNode*));
  size_t charged = 0;  // the stack's room, counted against the budget
  struct TCredit {
    const size_t& Bytes;
    ~TCredit() { TMemoryBudget::Credit(Bytes); }
  } credit{charged};
  // With FreeWalked a written node leaves its parent's list (the first child: at once) and
  // is destroyed, so the tree is whole and consistent at every step, also when a failure
  // ends the walk.
  while (true) {
    if (budget != nullptr) {
      if (tags.size() == tags.capacity()) {
        TMemoryBudget::Charge(tags.capacity() * frameBytes);
        charged += tags.capacity() * frameBytes;
      }
      budget->Check();
    }
    TNode* child = FreeWalked ? current->FirstChild() : nexts.back();
    if (child == nullptr) {
      TElement* const done = current;
      ElementEnd(*done, tags.back());
      tags.pop_back();
      if (!FreeWalked) nexts.pop_back();
      if (tags.empty()) break;
      current = static_cast<TElement*>(done->ParentNode());
      if (FreeWalked) current->RemoveChild(done);  // destroyed
      continue;
    }
    if (!FreeWalked) nexts.back() = child->NextSibling();
    if (child->NodeType() == ELEMENT_NODE) {
      TElement& inner = static_cast<TElement&>(*child);
      tags.push_back(ElementStart(inner));
      if (!FreeWalked) nexts.push_back(inner.FirstChild());
      current = &inner;
    } else {
      ProcessNode(*child);
      if (FreeWalked) current->RemoveChild(child);  // destroyed
    }
  }
}

void TBaseFormatter::ProcessEntityReference(TEntityReference& node) {
  if (ExpandEntities) {
    const char16_t code = static_cast<char16_t>(EntityCode(node.NodeName()));
    AppendText(std::u16string_view(&code, 1));
  } else {
    AppendText(u"&");
    AppendText(node.NodeName());
    AppendText(u";");
  }
}

void TBaseFormatter::ProcessProcessingInstruction(TProcessingInstruction&) {}

void TBaseFormatter::ProcessTextNode(TTextNode& node) {
  AppendText(node.Data());
}

int32_t TBaseFormatter::ElementStart(TElement&) {
  return 0;
}

void TBaseFormatter::ElementEnd(TElement&, int32_t) {}

void TBaseFormatter::ProcessNode(TNode& node) {
  const int32_t kind = node.NodeType();
  if (kind == ELEMENT_NODE) {
    ProcessElement(static_cast<TElement&>(node));
    return;
  }
  if (kind < ATTRIBUTE_NODE || kind > COMMENT_NODE || (Options & KindBit(kind)) == 0) return;
  switch (kind) {
    case ATTRIBUTE_NODE:
      break;  // attributes are reached through ProcessAttributes only
    case TEXT_NODE:
      ProcessTextNode(static_cast<TTextNode&>(node));
      break;
    case CDATA_SECTION_NODE:
      ProcessCDATASection(static_cast<TCDATASection&>(node));
      break;
    case ENTITY_REFERENCE_NODE:
      ProcessEntityReference(static_cast<TEntityReference&>(node));
      break;
    case PROCESSING_INSTRUCTION_NODE:
      ProcessProcessingInstruction(static_cast<TProcessingInstruction&>(node));
      break;
    case COMMENT_NODE:
      ProcessComment(static_cast<TComment&>(node));
      break;
    default:
      break;  // entity: no class
  }
}

void TBaseFormatter::EnsureLineBreak() {
  if (Builder->Length > 0 && !Builder->EndsWith(LineBreak)) Builder->AppendLineBreaks(1);
}

void TBaseFormatter::EnsureBlankLine() {
  if (Builder->Length == 0) return;
  if (!Builder->EndsWith(LineBreak)) {
    Builder->AppendLineBreaks(2);
  } else if (!Builder->EndsWith(DoubleLineBreak)) {
    Builder->AppendLineBreaks(1);
  }
}

void TBaseFormatter::AppendBytes(std::string_view bytes) {
  Builder->AppendBytes(bytes);
}

// --- TTextFormatter -----------------------------------------------------------------------

TTextFormatter::TTextFormatter() {
  Options = KindBit(ELEMENT_NODE) | KindBit(TEXT_NODE) | KindBit(ENTITY_REFERENCE_NODE);  // 21
  ExpandEntities = true;
}

void TTextFormatter::AppendText(std::u16string_view text) {
  if (Builder->Length == 0 || Builder->EndsWithWhiteSpace()) text = WithoutLeadingSpaces(text);
  Builder->Append(text);
}

void TTextFormatter::AppendBytes(std::string_view bytes) {
  if (Builder->Length == 0 || Builder->EndsWithWhiteSpace()) {
    const size_t first = bytes.find_first_not_of(' ');
    bytes = first == std::string_view::npos ? std::string_view{} : bytes.substr(first);
  }
  Builder->AppendBytes(bytes);
}

void TTextFormatter::ProcessEntityReference(TEntityReference& node) {
  // A plain space, not U+00A0: the lines compare and print as ordinary text.
  if (node.NodeName() == u"nbsp") {
    AppendText(u" ");
  } else {
    TBaseFormatter::ProcessEntityReference(node);
  }
}

TTextFormatter::~TTextFormatter() {
  TMemoryBudget::Credit((collapsed_.capacity() + widened_.capacity()) * sizeof(char16_t) +
                        narrowedBytes_.capacity());
}

void TTextFormatter::ProcessTextNode(TTextNode& node) {
  // Data held as the page's bytes is read as such: asking for it as UTF-16 would widen it for
  // good.
  bool ascii;
  const std::string_view bytes = node.PageBytes(ascii);
  if (const TSystemBytes* const system = Builder->BuildsBytes();
      system != nullptr && bytes.data() != nullptr) {
    // The bytes are the narrowed text already, or nearly: no UTF-16 form at all.
    if (!InPre) {
      Builder->AppendCollapsedBytes(bytes, ascii, Builder->Length == 0 || Builder->EndsWithWhiteSpace());
      return;
    }
    std::string_view text = bytes;
    if (!ascii) {
      const size_t before = narrowedBytes_.capacity();
      text = system->Narrowed(text, narrowedBytes_);
      if (narrowedBytes_.capacity() > before) TMemoryBudget::Charge(narrowedBytes_.capacity() - before);
    }
    AppendBytes(text);
    return;
  }
  if (const size_t before = collapsed_.capacity(); static_cast<size_t>(node.Length()) > before) {
    collapsed_.reserve(static_cast<size_t>(node.Length()));
    TMemoryBudget::Charge((collapsed_.capacity() - before) * sizeof(char16_t));
  }
  // Bytes that are not ASCII are widened here, for the moment.
  std::u16string_view data;
  if (bytes.data() == nullptr) {
    data = node.Data();
  } else if (ascii) {
    if (InPre) {
      if (collapsed_.size() < bytes.size()) collapsed_.resize(std::max(bytes.size(), collapsed_.capacity()));
      std::copy(bytes.begin(), bytes.end(), collapsed_.begin());
      AppendText(std::u16string_view(collapsed_.data(), bytes.size()));
    } else {
      AppendText(CollapseInto(bytes, collapsed_));
    }
    return;
  } else {
    TMemoryBudget::Credit(widened_.capacity() * sizeof(char16_t));
    widened_ = platform::WidenSystem(bytes);
    TMemoryBudget::Charge(widened_.capacity() * sizeof(char16_t));
    data = widened_;
  }
  if (InPre) {
    AppendText(data);
  } else {
    AppendText(CollapseInto(data, collapsed_));
  }
}

int32_t TTextFormatter::ElementStart(TElement& element) {
  int32_t tag = element.TagNumber();  // the parser's elements know it
  if (tag == 0) tag = HtmlTagList.LookupTag(element.NodeName()).Number;
  if (kBlockTags.Has(tag)) EnsureBlankLine();
  if (tag == kTagA) {
    InAnchor = true;
  } else if (tag == kTagLi) {
    AppendText(u"* ");
  }
  if (tag == kTagPre) InPre = true;
  return tag;
}

void TTextFormatter::ElementEnd(TElement& element, int32_t tag) {
  // After the children of every element, not only of `pre`.
  InPre = false;
  if (tag == kTagA) {
    if (!AppendAnchorBytes(element)) AppendText(GetAnchorText(element));
    InAnchor = false;
  } else if (tag == kTagBr) {
    EnsureLineBreak();
  } else if (tag == kTagImg && InAnchor) {
    AppendText(GetImageAltText(element));
  }
  if (kBlockTags.Has(tag)) EnsureBlankLine();
}

std::u16string TTextFormatter::GetAnchorText(TElement& element) {
  const TAttr* href = element.GetAttributeNode(u"href");
  if (href == nullptr) return {};
  const std::u16string url = href->NodeValue();
  std::u16string text = u" ";
  if (!HasKnownScheme(url)) text += u"http://";
  text += url;
  return text;
}

bool TTextFormatter::AppendAnchorBytes(TElement& element) {
  if (Builder->BuildsBytes() == nullptr) return false;
  const TAttr* href = element.GetAttributeNode(u"href");
  if (href == nullptr) return true;  // nothing to write
  const TNode* value = href->FirstChild();
  if (value == nullptr || value->NextSibling() != nullptr || value->NodeType() != TEXT_NODE) return false;
  const std::string_view url = static_cast<const TTextNode*>(value)->AsciiData();
  if (url.data() == nullptr) return false;
  anchor_.assign(" ");
  if (URLSchemes.GetScheme(url.substr(0, static_cast<size_t>(URLSchemes.MaxLen()) + 1)).empty())
    anchor_ += "http://";
  anchor_ += url;
  AppendBytes(anchor_);
  return true;
}

std::u16string TTextFormatter::GetImageAltText(TElement& element) {
  const TAttr* alt = element.GetAttributeNode(u"alt");
  return alt == nullptr ? std::u16string{} : alt->NodeValue();
}

}  // namespace pv::html
