#include "html/HtmlReader.h"

#include <algorithm>
#include <utility>

#include "html/TextScan.h"
#include "platform/Ascii.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

constexpr size_t npos = std::u16string::npos;

bool EndsTagName(char16_t c) {
  return IsWhiteSpace(c) || c == u'/' || c == u'>';
}
bool EndsAttrName(char16_t c) {
  return EndsTagName(c) || c == u'=';
}
bool EndsUnquotedValue(char16_t c) {
  return EndsTagName(c) || c == u'"' || c == u'\'';
}
bool EndsEntityName(char16_t c) {
  return IsWhiteSpace(c) || c == u'&' || c == u';' || c == u'<';
}

// The texts of the searches that SkipPast makes; the tag-name class has none.
constexpr std::u16string_view kPatterns[] = {u">", u"-->", u"]]>", u"\"", u"'", u""};

constexpr std::u16string_view kLt = u"lt";
constexpr std::u16string_view kAmp = u"amp";

}  // namespace

THtmlReader::THtmlReader() = default;

void THtmlReader::SetSourceText(std::u16string text) {
  source_ = std::move(text);
  pos_ = 0;
  for (TScanCache& c : scans_) c = TScanCache{};
  name_ = prefix_ = localName_ = value_ = publicId_ = systemId_ = {};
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
  return value_;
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

size_t THtmlReader::FindTagNameEnd(size_t from, size_t limit) const {
  const size_t end = std::min(limit, source_.size());
  for (size_t i = from; i < end; ++i) {
    if (EndsTagName(source_[i])) return i;
  }
  return npos;
}

size_t THtmlReader::Find(TScanKind kind, size_t from) {
  const auto search = [&](size_t limit) {
    if (kind == skTagName) return FindTagNameEnd(from, limit);
    const std::u16string_view pattern = kPatterns[kind];
    std::u16string_view text = source_;
    if (limit != npos) text = text.substr(0, std::min(text.size(), limit + pattern.size() - 1));
    return text.find(pattern, from);
  };
  TScanCache& cache = scans_[kind];
  size_t found;
  if (cache.from != npos && from >= cache.from && from <= cache.found) {
    return cache.found;
  } else if (cache.from != npos && from < cache.from) {
    found = search(cache.from);
    if (found == npos) found = cache.found;
  } else {
    found = search(npos);
  }
  cache = {from, found};
  return found;
}

void THtmlReader::SkipWhitespace() {
  while (!AtEnd() && IsWhiteSpace(Current())) ++pos_;
}

std::u16string_view THtmlReader::ReadUntilTagNameEnd() {
  if (AtEnd()) return {};
  const size_t start = pos_;
  const size_t end = Find(skTagName, pos_);
  pos_ = end == npos ? source_.size() : end;
  return std::u16string_view(source_).substr(start, pos_ - start);
}

std::u16string_view THtmlReader::ReadUntilAttrNameEnd() {
  const size_t start = pos_;
  while (!AtEnd() && !EndsAttrName(Current())) ++pos_;
  return std::u16string_view(source_).substr(start, pos_ - start);
}

bool THtmlReader::MatchAt(std::u16string_view text, bool ignoreCase) const {
  if (pos_ > source_.size() || source_.size() - pos_ < text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = source_[pos_ + i];
    if (ignoreCase ? platform::LowerAscii(c) != platform::LowerAscii(text[i]) : c != text[i]) return false;
  }
  return true;
}

bool THtmlReader::SkipPast(TScanKind kind) {
  const size_t found = AtEnd() ? npos : Find(kind, pos_);
  if (found == npos) {
    pos_ = source_.size();
    return false;
  }
  pos_ = found + kPatterns[kind].size();
  return true;
}

bool THtmlReader::ReadQuoted(std::u16string_view& value) {
  if (AtEnd()) return false;
  const char16_t quote = Current();
  ++pos_;
  const size_t start = pos_;
  size_t found;
  if (quote == u'"' || quote == u'\'') {
    found = AtEnd() ? npos : Find(quote == u'"' ? skDoubleQuote : skSingleQuote, pos_);
  } else {
    found = source_.find(quote, pos_);
  }
  if (found == npos) {
    pos_ = source_.size();
    return false;
  }
  value = std::u16string_view(source_).substr(start, found - start);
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
  name_ = prefix_ = localName_ = value_ = publicId_ = systemId_ = {};
  isEmptyElement_ = false;
  if (AtEnd()) return false;
  switch (state_) {
    case rsAfterAttrName:
    case rsUnquotedValue:
    case rsQuotedValue:
      if (ReadAttributeValue()) break;
      // The state after the value was looked at: an empty quoted value still has its closing quote.
      if (state_ == rsQuotedValue) ++pos_;
      Raise(OnAttributeEnd);
      state_ = rsInStartTag;
      break;
    case rsInStartTag:
      if (!ReadAttributeStart()) {
        ReadStartTagEnd();
        state_ = rsContent;
      }
      break;
    case rsContent:
      if (Current() == u'<') {
        if (!ReadMarkup()) {
          ++pos_;
          SetName(kLt);
          Raise(OnEntityReference);
        }
      } else if (Current() == u'&') {
        if (!ReadReference()) {
          ++pos_;
          SetName(kAmp);
          Raise(OnEntityReference);
        }
      } else {
        ReadText();
      }
      break;
  }
  return true;
}

void THtmlReader::ReadText() {
  const size_t start = pos_;
  pos_ = FindEither(source_, pos_, u'&', u'<');
  value_ = std::u16string_view(source_).substr(start, pos_ - start);
  Raise(OnText);
}

bool THtmlReader::ReadMarkup() {
  const size_t start = pos_;
  ++pos_;
  bool ok = false;
  if (!AtEnd()) {
    if (Current() == u'/') {
      ok = ReadEndTag();
    } else if (Current() == u'!') {
      ok = ReadDeclaration();
    } else {
      ok = ReadStartTag();
    }
  }
  if (!ok) {
    pos_ = start;
    publicId_ = systemId_ = {};
  }
  return ok;
}

bool THtmlReader::ReadStartTag() {
  if (pos_ + 1 >= source_.size()) return false;
  const std::u16string_view name = ReadUntilTagNameEnd();
  if (name.empty()) return false;
  SetName(LowerName(name));
  state_ = rsInStartTag;
  Raise(OnStartTag);
  return true;
}

bool THtmlReader::ReadEndTag() {
  ++pos_;
  if (AtEnd()) return false;
  const std::u16string_view name = ReadUntilTagNameEnd();
  if (name.empty()) return false;
  if (!SkipPast(skGreater)) return false;
  SetName(LowerName(name));
  Raise(OnEndTag);
  return true;
}

bool THtmlReader::ReadDeclaration() {
  ++pos_;
  if (AtEnd()) return false;
  if (MatchAt(u"DOCTYPE", true)) return ReadDocType();
  if (MatchAt(u"[CDATA[", false)) return ReadCDataSection();
  if (MatchAt(u"--", false)) return ReadComment();
  return false;
}

bool THtmlReader::ReadCDataSection() {
  return ReadDelimited(7, skCData, OnCDataSection);
}

bool THtmlReader::ReadComment() {
  return ReadDelimited(2, skComment, OnComment);
}

bool THtmlReader::ReadDelimited(size_t opener, TScanKind closer, const TReaderEvent& slot) {
  pos_ += opener;
  const size_t start = pos_;
  if (!SkipPast(closer)) return false;
  value_ = std::u16string_view(source_).substr(start, pos_ - kPatterns[closer].size() - start);
  Raise(slot);
  return true;
}

bool THtmlReader::ReadDocType() {
  pos_ += 7;
  SkipWhitespace();
  const std::u16string_view name = ReadUntilTagNameEnd();
  if (name.empty()) return false;
  SkipWhitespace();
  ReadUntilTagNameEnd();  // the keyword, such as PUBLIC
  SkipWhitespace();
  // Only a quote opens the public identifier: the short form has none, and taking its closing
  // ">" as a quote would swallow the tags that follow it.
  if (!AtEnd() && (Current() == u'"' || Current() == u'\'')) {
    if (!ReadQuoted(publicId_)) return false;
  }
  SkipWhitespace();
  if (!AtEnd() && Current() == u'"') {
    if (!ReadQuoted(systemId_)) return false;
  }
  if (!SkipPast(skGreater)) return false;
  // Named only now: splitting a name that runs to the end of a page that never closes the
  // declaration would cost a scan of the rest for every such declaration.
  SetName(name);
  Raise(OnDocType);
  return true;
}

bool THtmlReader::ReadReference() {
  const size_t start = pos_;
  ++pos_;
  bool ok = false;
  if (!AtEnd()) {
    if (Current() == u'#') {
      ++pos_;
      ok = ReadCharReference();
    } else {
      ok = ReadNamedReference();
    }
  }
  if (!ok) pos_ = start;
  return ok;
}

bool THtmlReader::ReadNamedReference() {
  if (AtEnd()) return false;
  const size_t start = pos_;
  while (!AtEnd() && !EndsEntityName(Current())) ++pos_;
  if (AtEnd() || Current() != u';') return false;
  SetName(std::u16string_view(source_).substr(start, pos_ - start));
  ++pos_;
  Raise(OnEntityReference);
  return true;
}

bool THtmlReader::ReadCharReference() {
  if (AtEnd()) return false;
  uint32_t base = 10;
  if (Current() == u'x' || Current() == u'X') {
    base = 16;
    ++pos_;
  }
  uint32_t value = 0;
  while (!AtEnd()) {
    const char16_t c = Current();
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
    value = (value * base + digit) % 65536;
    ++pos_;
  }
  if (AtEnd() || Current() != u';') return false;
  ++pos_;
  charValue_ = static_cast<char16_t>(value);
  value_ = std::u16string_view(&charValue_, 1);
  Raise(OnText);
  return true;
}

bool THtmlReader::ReadAttributeStart() {
  SkipWhitespace();
  const std::u16string_view name = ReadUntilAttrNameEnd();
  if (name.empty()) return false;
  SetName(LowerName(name));
  Raise(OnAttributeStart);
  state_ = rsAfterAttrName;
  quoteChar_ = 0;
  return true;
}

bool THtmlReader::ReadAttributeValue() {
  if (state_ == rsAfterAttrName) {
    SkipWhitespace();
    if (AtEnd() || Current() != u'=') return false;
    ++pos_;
    SkipWhitespace();
    if (AtEnd()) return false;
    if (Current() == u'"' || Current() == u'\'') {
      quoteChar_ = Current();
      ++pos_;
      state_ = rsQuotedValue;
    } else {
      state_ = rsUnquotedValue;
    }
  }
  if (AtEnd()) return false;
  if (Current() == u'&') {
    if (!ReadReference()) {
      ++pos_;
      SetName(kAmp);
      Raise(OnEntityReference);
    }
    return true;
  }
  return ReadAttributeText();
}

bool THtmlReader::ReadAttributeText() {
  const size_t start = pos_;
  if (state_ == rsQuotedValue) {
    pos_ = FindEither(source_, pos_, quoteChar_, u'&');
  } else {
    while (!AtEnd() && !EndsUnquotedValue(Current())) ++pos_;
  }
  if (pos_ == start) return false;
  value_ = std::u16string_view(source_).substr(start, pos_ - start);
  Raise(OnText);
  return true;
}

void THtmlReader::ReadStartTagEnd() {
  SkipWhitespace();
  if (!AtEnd() && Current() == u'/') {
    isEmptyElement_ = true;
    ++pos_;
  }
  SkipPast(skGreater);
  Raise(OnStartTagEnd);
}

}  // namespace pv::html
