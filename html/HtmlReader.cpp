#include "html/HtmlReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "html/SystemBytes.h"
#include "html/TextScan.h"
#include "platform/Ascii.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

constexpr size_t npos = std::u16string::npos;

// The characters that end a name or a value, one table look-up each: the reader asks for
// nearly every character of the markup.
enum TEnds : uint8_t { kEndsTagName = 1, kEndsAttrName = 2, kEndsUnquotedValue = 4, kEndsEntityName = 8 };
struct TEndsTable {
  uint8_t Of[128];
  constexpr TEndsTable() : Of() {
    for (const char c : {'\t', '\n', '\r', ' '})
      Of[static_cast<int>(c)] = kEndsTagName | kEndsAttrName | kEndsUnquotedValue | kEndsEntityName;
    for (const char c : {'/', '>'})
      Of[static_cast<int>(c)] |= kEndsTagName | kEndsAttrName | kEndsUnquotedValue;
    Of[static_cast<int>('=')] |= kEndsAttrName;
    for (const char c : {'"', '\''}) Of[static_cast<int>(c)] |= kEndsUnquotedValue;
    for (const char c : {'&', ';', '<'}) Of[static_cast<int>(c)] |= kEndsEntityName;
  }
};
constexpr TEndsTable kEnds;

bool Ends(char16_t c, TEnds what) {
  return c < 128 && (kEnds.Of[c] & what) != 0;
}
bool EndsTagName(char16_t c) {
  return Ends(c, kEndsTagName);  // white space, '/', '>'
}
bool EndsAttrName(char16_t c) {
  return Ends(c, kEndsAttrName);  // and '='
}
bool EndsUnquotedValue(char16_t c) {
  return Ends(c, kEndsUnquotedValue);  // white space, '/', '>' and the quotes
}
bool EndsEntityName(char16_t c) {
  return Ends(c, kEndsEntityName);  // white space, '&', ';', '<'
}

// Eight bytes at a time: whether any of them is `c` (exact, so a scan can skip the eight when
// not).
constexpr uint64_t kByteLanes = 0x0101010101010101u;
constexpr uint64_t kByteHighs = 0x8080808080808080u;
bool HoldsByte(uint64_t bytes, unsigned char c) {
  const uint64_t x = bytes ^ (kByteLanes * c);
  return ((x - kByteLanes) & ~x & kByteHighs) != 0;
}

#ifdef __SSE2__
// Sixteen bytes at a time: the positions of `ca` or `cb` as bits, and in `high` those of the
// bytes above ASCII.
inline unsigned Matches16(const char* at, __m128i a, __m128i b, unsigned& high) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  high = static_cast<unsigned>(_mm_movemask_epi8(block));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, a), _mm_cmpeq_epi8(block, b))));
}
#endif

// FindEither of TextScan.h for bytes; `a` and `b` are ASCII here: every unit the bytes reader
// looks for is.
size_t FindEither(std::string_view text, size_t from, char16_t a, char16_t b) {
  const char* data = text.data();
  const size_t size = text.size();
  if (a >= 128 || b >= 128) return size;  // a quote above ASCII is never one here
  const char ca = static_cast<char>(a), cb = static_cast<char>(b);
  size_t i = from;
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(ca), vb = _mm_set1_epi8(cb);
  for (unsigned high; i + 16 <= size; i += 16) {
    if (const unsigned found = Matches16(data + i, va, vb, high); found != 0)
      return i + static_cast<size_t>(__builtin_ctz(found));
  }
#endif
  while (i + 8 <= size) {
    uint64_t bytes;
    std::memcpy(&bytes, data + i, sizeof bytes);
    if (HoldsByte(bytes, static_cast<unsigned char>(ca)) || HoldsByte(bytes, static_cast<unsigned char>(cb)))
      break;
    i += 8;
  }
  while (i < size && data[i] != ca && data[i] != cb) ++i;
  return i;
}

// The same, telling also whether a byte above ASCII stands before the one found: the text up
// to it is looked at once for both.
size_t FindEitherNoting(std::string_view text, size_t from, char16_t a, char16_t b, bool& ascii) {
  const char* data = text.data();
  const size_t size = text.size();
  if (a >= 128 || b >= 128) {
    ascii = false;  // never asked: a quote above ASCII is never one here
    return size;
  }
  const auto ca = static_cast<unsigned char>(a), cb = static_cast<unsigned char>(b);
  uint64_t seen = 0;
  size_t i = from;
#ifdef __SSE2__
  const __m128i va = _mm_set1_epi8(static_cast<char>(ca)), vb = _mm_set1_epi8(static_cast<char>(cb));
  unsigned anyHigh = 0;
  for (unsigned high; i + 16 <= size; i += 16) {
    if (const unsigned found = Matches16(data + i, va, vb, high); found != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(found));
      anyHigh |= high & ((1u << at) - 1);
      ascii = anyHigh == 0;
      return i + at;
    }
    anyHigh |= high;
  }
  if (anyHigh != 0) seen = kByteHighs;
#endif
  while (i + 8 <= size) {
    uint64_t bytes;
    std::memcpy(&bytes, data + i, sizeof bytes);
    if (HoldsByte(bytes, ca) || HoldsByte(bytes, cb)) break;
    seen |= bytes;
    i += 8;
  }
  unsigned char high = (seen & kByteHighs) != 0 ? 0x80 : 0;
  for (; i < size && static_cast<unsigned char>(data[i]) != ca && static_cast<unsigned char>(data[i]) != cb;
       ++i)
    high |= static_cast<unsigned char>(data[i]);
  ascii = (high & 0x80) == 0;
  return i;
}

// The texts of the searches that SkipPast makes; the tag-name class has none.
constexpr std::u16string_view kPatterns[] = {u">", u"-->", u"]]>", u"\"", u"'", u""};
// Indexed by TScanKind like kPatterns, and in step with it: SkipPast takes the length from
// kPatterns for both unit types, so an entry changed in one table must change in the other.
constexpr std::string_view kBytePatterns[] = {">", "-->", "]]>", "\"", "'", ""};

template <class C>
std::basic_string_view<C> Pattern(size_t kind);
template <>
std::u16string_view Pattern<char16_t>(size_t kind) {
  return kPatterns[kind];
}
template <>
std::string_view Pattern<char>(size_t kind) {
  return kBytePatterns[kind];
}

bool IsAscii(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t bytes;
    std::memcpy(&bytes, text.data() + i, sizeof bytes);
    // A byte of 128 or more has its high bit set, so one mask tests all eight. The loop below
    // takes the up to seven that remain.
    if ((bytes & kByteHighs) != 0) return false;
  }
  for (; i < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 128) return false;
  return true;
}

// Whether, in the system code page, bytes can be read as they are (see ReadsBytesExactly).
bool ProbeBytesExactly() {
  using platform::WidenSystem;
  // ASCII stands for itself, also in runs that would switch a stateful code page.
  std::string ascii;
  for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
  for (const std::string& run :
       {ascii, std::string("\x1b$B<a>&b;\x1b(B"), std::string("+ADw-"), std::string("~{<>~}")}) {
    if (WidenSystem(run) != std::u16string(run.begin(), run.end())) return false;
  }
  // No byte above ASCII becomes ASCII, and none takes a following character that ends a
  // construct or stands in a searched text into its own character.
  constexpr std::string_view kEnders = "\t\n\r !\"#&'-/;<=>[]";
  for (int b = 128; b < 256; ++b) {
    const std::string lead(1, static_cast<char>(b));
    const std::u16string alone = WidenSystem(lead);
    for (char16_t c : alone)
      if (c < 128 && c != 0x1A) return false;
    for (char c : kEnders) {
      std::u16string expected = alone;
      expected += static_cast<char16_t>(c);
      if (WidenSystem(lead + c) != expected) return false;
    }
  }
  // A sequence cut before markup is widened alone where the page's widening sees the "<" after
  // it: both must give the same. The system's UTF-8 decoder does by construction (one U+FFFD
  // per maximal invalid subpart, whatever follows); other code pages are tried with the 2- and
  // 3-byte beginnings of their longer sequences: those whose first byte alone (then first two
  // bytes) read as one U+FFFD, which is what a cut sequence gives.
  const std::string name = platform::LowerAscii(platform::SystemCodePageName());
  if (name == "utf-8" || name == "utf8") return true;
  const auto cutAlike = [&](const std::string& cut) {
    const std::u16string alone = WidenSystem(cut);
    for (const char c : {'<', '&'}) {
      if (WidenSystem(cut + c) != alone + static_cast<char16_t>(c)) return false;
    }
    return true;
  };
  const auto readsAsOneCut = [&](const std::string& bytes) { return WidenSystem(bytes) == u"\uFFFD"; };
  for (int b1 = 128; b1 < 256; ++b1) {
    const std::string first(1, static_cast<char>(b1));
    if (!readsAsOneCut(first)) continue;
    for (int b2 = 128; b2 < 256; ++b2) {
      const std::string two = first + static_cast<char>(b2);
      if (!cutAlike(two)) return false;
      if (!readsAsOneCut(two)) continue;
      for (int b3 = 128; b3 < 256; ++b3)
        if (!cutAlike(two + static_cast<char>(b3))) return false;
    }
  }
  return true;
}

}  // namespace

// Probing takes over two thousand conversions, so the answer is kept for the code page name last
// seen and worked out again only when the name differs. The lock is held during the probe, which
// makes other threads wait for the result instead of reading a half-updated pair.
bool THtmlReader::ReadsBytesExactly() {
  static std::mutex mutex;
  static std::string probedName;
  static bool probed = false;
  const std::string name = platform::SystemCodePageName();
  std::lock_guard lock(mutex);
  if (name != probedName) {
    probed = ProbeBytesExactly();
    probedName = name;
  }
  return probed;
}

namespace {

constexpr std::u16string_view kLt = u"lt";
constexpr std::u16string_view kAmp = u"amp";

}  // namespace

THtmlReader::THtmlReader() = default;

void THtmlReader::SetSourceText(std::u16string text) {
  source_ = std::move(text);
  bytes_ = {};
  readBytes_ = false;
  size_ = source_.size();
  pos_ = 0;
  // Remembered search results are offsets into the previous text and would send the reader to
  // wrong places in this one.
  for (TScanCache& c : scans_) c = TScanCache{};
  name_ = prefix_ = localName_ = value_ = publicId_ = systemId_ = {};
  rawValue_ = {};
  rawAscii_ = false;
  valuePending_ = false;
}

void THtmlReader::SetSourceBytes(std::string_view bytes) {
  SetSourceText(std::u16string());
  bytes_ = bytes;
  readBytes_ = true;
  size_ = bytes.size();
  systemBytes_ = TSystemBytes::Current();
}

// The result views `buffer`, so it lasts only until that buffer is written again.
std::u16string_view THtmlReader::Wide(std::string_view piece, std::u16string& buffer) {
  if (IsAscii(piece)) {
    buffer.assign(piece.begin(), piece.end());
  } else {
    buffer = platform::WidenSystem(piece);
  }
  return buffer;
}

std::u16string_view THtmlReader::NodeName() const {
  return prefix_.empty() ? localName_ : name_;
}
std::u16string_view THtmlReader::Prefix() const {
  return prefix_;
}
std::u16string_view THtmlReader::LocalName() const {
  return localName_;
}
std::u16string_view THtmlReader::NodeValue() const {
  if (valuePending_) {
    if (rawAscii_)
      valueBuf_.assign(rawValue_.begin(), rawValue_.end());
    else
      valueBuf_ = platform::WidenSystem(rawValue_);
    value_ = valueBuf_;
    valuePending_ = false;
  }
  return value_;
}

size_t THtmlReader::ValueUnits() const {
  return valuePending_ ? rawUnits_ : value_.size();
}

void THtmlReader::SetValue(std::string_view piece) {
  if (muted_) return;  // nobody reads it
  SetValue(piece, IsAscii(piece));
}

// A value of bytes is widened only when a handler asks for it as UTF-16: the parser keeps the
// bytes and needs only their number of code units.
void THtmlReader::SetValue(std::string_view piece, bool ascii) {
  if (muted_) return;
  rawValue_ = piece;
  rawAscii_ = ascii;
  rawUnits_ = ascii ? piece.size() : systemBytes_->Units(piece);
  valuePending_ = true;
}
std::u16string_view THtmlReader::PublicID() const {
  return publicId_;
}
std::u16string_view THtmlReader::SystemID() const {
  return systemId_;
}
bool THtmlReader::IsEmptyElement() const {
  return isEmptyElement_;
}
TReaderState THtmlReader::State() const {
  return state_;
}
int32_t THtmlReader::Position() const {
  return static_cast<int32_t>(pos_ + 1);
}
char16_t THtmlReader::QuoteChar() const {
  return quoteChar_;
}
const std::u16string& THtmlReader::SourceText() const {
  return source_;
}

// Looks at positions from `from` up to but excluding `limit`; npos means that no name ends there.
template <class C>
size_t THtmlReader::FindTagNameEnd(size_t from, size_t limit) const {
  const std::basic_string_view<C> src = Src<C>();
  const size_t end = std::min(limit, src.size());
  for (size_t i = from; i < end; ++i) {
    if (EndsTagName(Unit(src[i]))) return i;
  }
  return npos;
}

// Remembers one search per kind: no match starts between cache.from and cache.found. After a
// search from 10 that found 50, a query from 30 answers 50 at once, and one from 5 searches only
// up to 10. A failed search stores npos, which answers every later start too, so a page full of
// unclosed comments is not scanned to its end for each one.
template <class C>
size_t THtmlReader::Find(TScanKind kind, size_t from) {
  const auto search = [&](size_t limit) {
    if (kind == skTagName) return FindTagNameEnd<C>(from, limit);
    const std::basic_string_view<C> pattern = Pattern<C>(kind);
    std::basic_string_view<C> text = Src<C>();
    // Lets a match start before the limit and run over it: with "-->" and limit 10 the text is cut
    // at 12, so a match at 9 is still seen. The npos test keeps the sum from wrapping.
    if (limit != npos) text = text.substr(0, std::min(text.size(), limit + pattern.size() - 1));
    return text.find(pattern, from);
  };
  TScanCache& cache = scans_[kind];
  size_t found;
  if (cache.from != npos && from >= cache.from && from <= cache.found) {
    return cache.found;
  } else if (cache.from != npos && from < cache.from) {
    found = search(cache.from);
    // Nothing starts before the old range, so its answer, npos included, holds for the longer one.
    if (found == npos) found = cache.found;
  } else {
    found = search(npos);
  }
  cache = {from, found};
  return found;
}

template <class C>
void THtmlReader::SkipWhitespace() {
  while (!AtEnd() && IsWhiteSpace(Current<C>())) ++pos_;
}

// A name that no character ends runs to the end of the page. The search goes through the cache
// because a failed end tag or declaration moves pos_ back and may cover the same text again.
template <class C>
std::basic_string_view<C> THtmlReader::ReadUntilTagNameEnd() {
  if (AtEnd()) return {};
  const size_t start = pos_;
  const size_t end = Find<C>(skTagName, pos_);
  pos_ = end == npos ? size_ : end;
  return Src<C>().substr(start, pos_ - start);
}

// Needs no cached search, since an attribute name once read is never gone back over.
template <class C>
std::basic_string_view<C> THtmlReader::ReadUntilAttrNameEnd() {
  const size_t start = pos_;
  while (!AtEnd() && !EndsAttrName(Current<C>())) ++pos_;
  return Src<C>().substr(start, pos_ - start);
}

template <class C>
bool THtmlReader::MatchAt(std::u16string_view text, bool ignoreCase) const {
  // The first test must come first: the subtraction is unsigned and would wrap.
  if (pos_ > size_ || size_ - pos_ < text.size()) return false;
  const std::basic_string_view<C> src = Src<C>();
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = Unit(src[pos_ + i]);
    if (ignoreCase ? platform::LowerAscii(c) != platform::LowerAscii(text[i]) : c != text[i]) return false;
  }
  return true;
}

// Leaves pos_ after the closing text, or at the end of the page when there is none. Callers that
// can fail rely on ReadMarkup to put pos_ back.
template <class C>
bool THtmlReader::SkipPast(TScanKind kind) {
  const size_t found = AtEnd() ? npos : Find<C>(kind, pos_);
  if (found == npos) {
    pos_ = size_;
    return false;
  }
  pos_ = found + kPatterns[kind].size();
  return true;
}

// Expects pos_ on the opening quote. With `"abc"` at 5, start is 6, found is 9, the value is the
// three units between and pos_ becomes 10. Without a closing quote `value` is left as it was.
template <class C>
bool THtmlReader::ReadQuoted(std::basic_string_view<C>& value) {
  if (AtEnd()) return false;
  const std::basic_string_view<C> src = Src<C>();
  const char16_t quote = Current<C>();
  ++pos_;
  const size_t start = pos_;
  size_t found;
  if (quote == u'"' || quote == u'\'') {
    found = AtEnd() ? npos : Find<C>(quote == u'"' ? skDoubleQuote : skSingleQuote, pos_);
  } else {
    found = src.find(src[start - 1], pos_);
  }
  if (found == npos) {
    pos_ = size_;
    return false;
  }
  value = src.substr(start, found - start);
  pos_ = found + 1;
  return true;
}

// Names go through the 8-bit code page, where only A to Z change; an ASCII name needs no
// round trip, and one that is lower case already stays a view into the source.
std::u16string_view THtmlReader::LowerName(std::u16string_view name) {
  bool ascii = true;
  bool upper = false;
  for (char16_t c : name) {
    if (c >= 128) {
      ascii = false;
      break;
    }
    if (c >= u'A' && c <= u'Z') upper = true;
  }
  if (ascii && !upper) return name;
  if (ascii) {
    nameBuf_.assign(name);
    platform::LowerAsciiInPlace(nameBuf_);
    return nameBuf_;
  }
  std::string narrow = platform::NarrowSystem(name);
  platform::LowerAsciiInPlace(narrow);
  nameBuf_ = platform::WidenSystem(narrow);
  return nameBuf_;
}

// A name read as bytes: widened first, so that it takes the same round trip as above.
std::u16string_view THtmlReader::LowerName(std::string_view name) {
  if (!IsAscii(name)) {
    const std::u16string wide = platform::WidenSystem(name);
    const std::u16string_view lower = LowerName(std::u16string_view(wide));
    if (lower.data() == wide.data()) nameBuf_ = wide;  // unchanged: kept, not viewed
    return nameBuf_;
  }
  // The buffer only grows, so that its room is reused without being cleared first.
  if (nameBuf_.size() < name.size()) nameBuf_.resize(std::max(name.size(), nameBuf_.capacity()));
  char16_t* const out = nameBuf_.data();
  for (size_t i = 0; i < name.size(); ++i) out[i] = platform::LowerAscii(static_cast<char16_t>(name[i]));
  // The buffer may be longer than this name and hold the tail of an earlier one, so the length
  // comes from `name`.
  return std::u16string_view(out, name.size());
}

// Splits at the first colon: "a:b:c" has prefix "a" and local name "b:c". Only views are stored,
// so the text passed in must outlive the event, as the source, nameBuf_ and the constants do.
void THtmlReader::SetName(std::u16string_view name) {
  name_ = name;
  const size_t colon = name.find(u':');
  if (colon == npos) {
    prefix_ = {};
    localName_ = name;
  } else {
    prefix_ = name.substr(0, colon);
    localName_ = name.substr(colon + 1);
  }
}

bool THtmlReader::Read() {
  return readBytes_ ? ReadAny<char>() : ReadAny<char16_t>();
}

template <class C>
bool THtmlReader::ReadAny() {
  name_ = prefix_ = localName_ = value_ = publicId_ = systemId_ = {};
  rawValue_ = {};
  rawAscii_ = false;
  valuePending_ = false;
  isEmptyElement_ = false;
  if (AtEnd()) return false;
  switch (state_) {
    case rsAfterAttrName:
    case rsUnquotedValue:
    case rsQuotedValue:
      if (ReadAttributeValue<C>()) break;
      // The state after the value was looked at: an empty quoted value still has its closing quote.
      if (state_ == rsQuotedValue) ++pos_;
      Raise(OnAttributeEnd);
      state_ = rsInStartTag;
      break;
    case rsInStartTag:
      switch (ReadAttributeStart<C>()) {
        case kAttribute:
          break;
        case kNoAttribute:
          ReadStartTagEnd<C>();
          state_ = rsContent;
          break;
        case kInputEnded:  // inside attributes read past: the events stop with the characters
          return false;
      }
      break;
    case rsContent:
      if (Current<C>() == u'<') {
        if (!ReadMarkup<C>()) {
          ++pos_;
          SetName(kLt);
          Raise(OnEntityReference);
        }
      } else if (Current<C>() == u'&') {
        if (!ReadReference<C>()) {
          ++pos_;
          SetName(kAmp);
          Raise(OnEntityReference);
        }
      } else {
        ReadText<C>();
      }
      break;
  }
  return true;
}

template <class C>
void THtmlReader::ReadText() {
  const size_t start = pos_;
  if constexpr (std::is_same_v<C, char>) {
    bool ascii;
    pos_ = FindEitherNoting(bytes_, pos_, u'&', u'<', ascii);
    SetValue(bytes_.substr(start, pos_ - start), ascii);
  } else {
    pos_ = FindEither(Src<C>(), pos_, u'&', u'<');
    SetValue(Src<C>().substr(start, pos_ - start));
  }
  Raise(OnText);
}

template <class C>
bool THtmlReader::ReadMarkup() {
  const size_t start = pos_;
  ++pos_;
  bool ok = false;
  if (!AtEnd()) {
    if (Current<C>() == u'/') {
      ok = ReadEndTag<C>();
    } else if (Current<C>() == u'!') {
      ok = ReadDeclaration<C>();
    } else {
      ok = ReadStartTag<C>();
    }
  }
  if (!ok) {
    pos_ = start;
    publicId_ = systemId_ = {};
  }
  return ok;
}

template <class C>
bool THtmlReader::ReadStartTag() {
  if (pos_ + 1 >= size_) return false;
  // At least one more code unit of the widened page must follow the one here. Reading bytes,
  // the character here may take all the bytes that are left (no character takes more than
  // four); the ASCII "<" before it leaves nothing pending for the code page.
  if constexpr (std::is_same_v<C, char>) {
    if (size_ - pos_ <= 4 && platform::WidenSystem(bytes_.substr(pos_)).size() < 2) return false;
  }
  const std::basic_string_view<C> name = ReadUntilTagNameEnd<C>();
  if (name.empty()) return false;
  SetName(LowerName(name));
  state_ = rsInStartTag;
  Raise(OnStartTag);
  return true;
}

template <class C>
bool THtmlReader::ReadEndTag() {
  ++pos_;
  if (AtEnd()) return false;
  const std::basic_string_view<C> name = ReadUntilTagNameEnd<C>();
  if (name.empty()) return false;
  // Whatever stands between the name and ">" is dropped, so "</p x>" ends "p". The name is lowered
  // only after this succeeds, which spares the work for an end tag that never closes.
  if (!SkipPast<C>(skGreater)) return false;
  SetName(LowerName(name));
  Raise(OnEndTag);
  return true;
}

template <class C>
bool THtmlReader::ReadDeclaration() {
  ++pos_;
  if (AtEnd()) return false;
  if (MatchAt<C>(u"DOCTYPE", true)) return ReadDocType<C>();
  if (MatchAt<C>(u"[CDATA[", false)) return ReadDelimited<C>(7, skCData, OnCDataSection);
  if (MatchAt<C>(u"--", false)) return ReadDelimited<C>(2, skComment, OnComment);
  // Any other declaration is refused, and its "<" becomes an lt entity.
  return false;
}

// `opener` is the length of the opening text after "<!". For "<!--ab-->" at 0, start is 4, the
// closer is found at 6 and pos_ becomes 9, so the value has 9 - 3 - 4 = 2 units.
template <class C>
bool THtmlReader::ReadDelimited(size_t opener, TScanKind closer, const TReaderEvent& slot) {
  pos_ += opener;
  const size_t start = pos_;
  if (!SkipPast<C>(closer)) return false;
  SetValue(Src<C>().substr(start, pos_ - kPatterns[closer].size() - start));
  Raise(slot);
  return true;
}

template <class C>
bool THtmlReader::ReadDocType() {
  pos_ += 7;
  SkipWhitespace<C>();
  const std::basic_string_view<C> name = ReadUntilTagNameEnd<C>();
  if (name.empty()) return false;
  SkipWhitespace<C>();
  // For "<!DOCTYPE html>" this reads nothing, as pos_ is already on ">".
  ReadUntilTagNameEnd<C>();  // the keyword, such as PUBLIC
  SkipWhitespace<C>();
  // Only a quote opens the public identifier: the short form has none, and taking its closing
  // ">" as a quote would swallow the tags that follow it.
  std::basic_string_view<C> publicId, systemId;
  if (!AtEnd() && (Current<C>() == u'"' || Current<C>() == u'\'')) {
    if (!ReadQuoted<C>(publicId)) return false;
  }
  SkipWhitespace<C>();
  if (!AtEnd() && Current<C>() == u'"') {
    if (!ReadQuoted<C>(systemId)) return false;
  }
  if (!SkipPast<C>(skGreater)) return false;
  // Named only now: splitting a name that runs to the end of a page that never closes the
  // declaration would cost a scan of the rest for every such declaration.
  publicId_ = Wide(publicId, publicBuf_);
  systemId_ = Wide(systemId, systemBuf_);
  // Unlike a tag name, this one keeps its case.
  SetName(Wide(name, nameBuf_));
  Raise(OnDocType);
  return true;
}

template <class C>
bool THtmlReader::ReadReference() {
  const size_t start = pos_;
  ++pos_;
  bool ok = false;
  if (!AtEnd()) {
    if (Current<C>() == u'#') {
      ++pos_;
      ok = ReadCharReference<C>();
    } else {
      ok = ReadNamedReference<C>();
    }
  }
  if (!ok) pos_ = start;
  return ok;
}

// Accepts only a name closed by ";", so "&copy 2" is refused. The scan stops at the next "&" or
// "<", which keeps small what is read again as text after a refusal.
template <class C>
bool THtmlReader::ReadNamedReference() {
  if (AtEnd()) return false;
  const size_t start = pos_;
  while (!AtEnd() && !EndsEntityName(Current<C>())) ++pos_;
  if (AtEnd() || Current<C>() != u';') return false;
  SetName(Wide(Src<C>().substr(start, pos_ - start), nameBuf_));
  ++pos_;
  Raise(OnEntityReference);
  return true;
}

template <class C>
bool THtmlReader::ReadCharReference() {
  if (AtEnd()) return false;
  uint32_t base = 10;
  if (Current<C>() == u'x' || Current<C>() == u'X') {
    base = 16;
    ++pos_;
  }
  uint32_t value = 0;
  while (!AtEnd()) {
    const char16_t c = Current<C>();
    uint32_t digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else {
      break;
    }
    // Reducing at each digit keeps value below 65536, so a digit string of any length cannot
    // overflow. "&#x41;" goes 4, then 4 * 16 + 1 = 65, which is "A".
    value = (value * base + digit) % 65536;
    ++pos_;
  }
  if (AtEnd() || Current<C>() != u';') return false;
  ++pos_;
  charValue_ = static_cast<char16_t>(value);
  // Views a member rather than a local, so that it outlives this call. Raised as text, the
  // character needs no handling of its own.
  value_ = std::u16string_view(&charValue_, 1);
  Raise(OnText);
  return true;
}

template <class C>
bool THtmlReader::Kept(std::basic_string_view<C> name) const {
  // The kept names are small ASCII letters: a name lower-cases to one of them exactly when it
  // is that name in any case of A to Z.
  for (const std::u16string& kept : keptAttributes_) {
    if (kept.size() != name.size()) continue;
    size_t i = 0;
    while (i < name.size() && platform::LowerAscii(static_cast<char16_t>(Unit(name[i]))) == kept[i]) ++i;
    if (i == name.size()) return true;
  }
  return false;
}

template <class C>
THtmlReader::TAttributeStart THtmlReader::ReadAttributeStart() {
  for (;;) {
    SkipWhitespace<C>();
    const std::basic_string_view<C> name = ReadUntilAttrNameEnd<C>();
    if (name.empty()) return kNoAttribute;
    state_ = rsAfterAttrName;
    quoteChar_ = 0;
    if (keptAttributes_.empty() || Kept(name)) {
      SetName(LowerName(name));
      Raise(OnAttributeStart);
      return kAttribute;
    }
    // The steps that Read would take for this attribute's events, without them: each Read
    // begins by stopping at the end of the input.
    muted_ = true;
    for (;;) {
      if (AtEnd()) {
        muted_ = false;
        return kInputEnded;
      }
      if (ReadAttributeValue<C>()) continue;
      if (state_ == rsQuotedValue) ++pos_;
      state_ = rsInStartTag;
      break;
    }
    muted_ = false;
    if (AtEnd()) return kInputEnded;
  }
}

// Raises one piece per call; the first call also passes the "=" and the opening quote.
// `a="x&amp;y"` takes five Reads: attribute start, text "x", entity amp, text "y", attribute end.
template <class C>
bool THtmlReader::ReadAttributeValue() {
  if (state_ == rsAfterAttrName) {
    SkipWhitespace<C>();
    // An attribute without "=" has no value, and its end event comes next.
    if (AtEnd() || Current<C>() != u'=') return false;
    ++pos_;
    SkipWhitespace<C>();
    if (AtEnd()) return false;
    if (Current<C>() == u'"' || Current<C>() == u'\'') {
      quoteChar_ = Current<C>();
      ++pos_;
      state_ = rsQuotedValue;
    } else {
      state_ = rsUnquotedValue;
    }
  }
  if (AtEnd()) return false;
  if (Current<C>() == u'&') {
    if (!ReadReference<C>()) {
      ++pos_;
      SetName(kAmp);
      Raise(OnEntityReference);
    }
    return true;
  }
  return ReadAttributeText<C>();
}

template <class C>
bool THtmlReader::ReadAttributeText() {
  const size_t start = pos_;
  if constexpr (std::is_same_v<C, char>) {
    if (state_ == rsQuotedValue) {
      bool ascii;
      pos_ = FindEitherNoting(bytes_, pos_, quoteChar_, u'&', ascii);
      if (pos_ == start) return false;
      SetValue(bytes_.substr(start, pos_ - start), ascii);
      Raise(OnText);
      return true;
    }
  }
  if (state_ == rsQuotedValue) {
    pos_ = FindEither(Src<C>(), pos_, quoteChar_, u'&');
  } else {
    while (!AtEnd() && !EndsUnquotedValue(Current<C>())) ++pos_;
  }
  if (pos_ == start) return false;
  SetValue(Src<C>().substr(start, pos_ - start));
  Raise(OnText);
  return true;
}

template <class C>
void THtmlReader::ReadStartTagEnd() {
  SkipWhitespace<C>();
  if (!AtEnd() && Current<C>() == u'/') {
    // Set before the event so that its handler can ask IsEmptyElement; the next Read clears it.
    isEmptyElement_ = true;
    ++pos_;
  }
  // Drops anything left before ">". The result is ignored, so a tag that never closes takes the
  // rest of the page and still gets its end event.
  SkipPast<C>(skGreater);
  Raise(OnStartTagEnd);
}

}  // namespace pv::html
