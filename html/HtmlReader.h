// The tokenizer of the HTML-to-text chain: splits a page into start tags, attributes,
// text, references, comments, CDATA sections and document types, one event per Read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv::html {

class THtmlReader;
class TSystemBytes;

// A handler bound to an object; an empty slot is not raised.
struct TReaderEvent {
  void* Object = nullptr;
  void (*Method)(void* object, THtmlReader& sender) = nullptr;

  explicit operator bool() const { return Method != nullptr; }
  void operator()(THtmlReader& sender) const { Method(Object, sender); }

  template <class T, void (T::*M)(THtmlReader&)>
  static TReaderEvent Bind(T* object) {
    return {object, [](void* o, THtmlReader& s) { (static_cast<T*>(o)->*M)(s); }};
  }
};

enum TReaderState : uint8_t { rsContent, rsInStartTag, rsAfterAttrName, rsUnquotedValue, rsQuotedValue };

class THtmlReader {
 public:
  THtmlReader();
  // The views handed to handlers point into the reader itself.
  THtmlReader(const THtmlReader&) = delete;
  THtmlReader& operator=(const THtmlReader&) = delete;

  void SetSourceText(std::u16string text);  // Position := 1; State is kept
  // Reads the page's bytes as they are, in the system code page, without a UTF-16 copy of the
  // whole page: the views handed to handlers hold each piece widened. Only where
  // ReadsBytesExactly(); the bytes must outlive the reading. Position counts bytes then, and
  // SourceText is empty.
  void SetSourceBytes(std::string_view bytes);
  // Whether the system code page lets the bytes be read as they are with the very events
  // that reading the widened page gives: ASCII bytes stand for themselves and no character's
  // bytes hold one of the ASCII characters that end a construct (single-byte code pages and
  // UTF-8; not the double-byte ones, whose second bytes may be "]" or a letter).
  static bool ReadsBytesExactly();
  // Reads past every attribute whose name (as NodeName gives it) is not one of `names`
  // without an event: no OnAttributeStart, no pieces of its value, no OnAttributeEnd; the
  // reading is otherwise the same. For a consumer that would drop those events (the parser's
  // KeepOnlyAttributes); `names` must be small ASCII letters. Empty: every attribute raised.
  void SkipAttributesOtherThan(std::vector<std::u16string> names) { keptAttributes_ = std::move(names); }
  // Reads the next construct and raises its event. False when the input was already
  // exhausted at the call (no event then).
  bool Read();

  // What the handlers read. The views stay valid until the next Read or SetSourceText.
  std::u16string_view NodeName() const;  // Prefix ":" LocalName, or LocalName
  std::u16string_view Prefix() const;
  std::u16string_view LocalName() const;
  std::u16string_view NodeValue() const;
  // NodeValue().size(), without widening a value held as bytes.
  size_t ValueUnits() const;
  // With SetSourceBytes, a value (text, comment, CDATA) as the page's bytes, which NodeValue
  // widens (`ascii`: they are ASCII, their own code units); otherwise a view whose data() is
  // nullptr. Lets a consumer keep the bytes instead of a widened copy.
  std::string_view RawValue(bool& ascii) const {
    ascii = rawAscii_;
    return rawValue_;
  }
  std::u16string_view PublicID() const;
  std::u16string_view SystemID() const;
  bool IsEmptyElement() const;
  TReaderState State() const;
  int32_t Position() const;  // 1-based
  char16_t QuoteChar() const;
  const std::u16string& SourceText() const;

  TReaderEvent OnAttributeEnd;
  TReaderEvent OnAttributeStart;
  TReaderEvent OnCDataSection;
  TReaderEvent OnComment;
  TReaderEvent OnDocType;
  TReaderEvent OnStartTagEnd;
  TReaderEvent OnStartTag;
  TReaderEvent OnEndTag;
  TReaderEvent OnEntityReference;
  TReaderEvent OnText;

 private:
  // What is known about the first place at or after `from` where a search succeeds:
  // nothing matches in [from, found), and `found` is a match (npos: none up to the end).
  // Lets a construct that failed and is re-read as text never cost a second full scan.
  struct TScanCache {
    size_t from = std::u16string::npos;
    size_t found = std::u16string::npos;
  };
  enum TScanKind : uint8_t {
    skGreater,
    skComment,
    skCData,
    skDoubleQuote,
    skSingleQuote,
    skTagName,
    skCount
  };

  void Raise(const TReaderEvent& slot) {
    if (slot && !muted_) slot(*this);
  }
  bool AtEnd() const { return pos_ >= size_; }

  // The reading itself works on the page's code units: UTF-16 or, with SetSourceBytes, bytes.
  template <class C>
  std::basic_string_view<C> Src() const;
  template <class C>
  char16_t Current() const {
    return Unit(Src<C>()[pos_]);
  }
  static char16_t Unit(char16_t c) { return c; }
  static char16_t Unit(char c) { return static_cast<unsigned char>(c); }
  // A piece of the source as UTF-16: the view itself, or the bytes widened into `buffer`.
  std::u16string_view Wide(std::u16string_view piece, std::u16string&) { return piece; }
  std::u16string_view Wide(std::string_view piece, std::u16string& buffer);
  // The value of the event: with bytes, an ASCII one widened only when a handler asks.
  void SetValue(std::u16string_view piece) { value_ = piece; }
  void SetValue(std::string_view piece);
  void SetValue(std::string_view piece, bool ascii);

  template <class C>
  bool ReadAny();
  template <class C>
  size_t Find(TScanKind kind, size_t from);
  template <class C>
  size_t FindTagNameEnd(size_t from, size_t limit) const;
  template <class C>
  void SkipWhitespace();
  template <class C>
  std::basic_string_view<C> ReadUntilTagNameEnd();
  template <class C>
  std::basic_string_view<C> ReadUntilAttrNameEnd();
  template <class C>
  bool MatchAt(std::u16string_view text, bool ignoreCase) const;
  template <class C>
  bool SkipPast(TScanKind kind);
  template <class C>
  bool ReadQuoted(std::basic_string_view<C>& value);
  std::u16string_view LowerName(std::u16string_view name);
  std::u16string_view LowerName(std::string_view name);
  void SetName(std::u16string_view name);

  template <class C>
  void ReadText();
  template <class C>
  bool ReadMarkup();
  template <class C>
  bool ReadStartTag();
  template <class C>
  bool ReadEndTag();
  template <class C>
  bool ReadDeclaration();
  template <class C>
  bool ReadDelimited(size_t opener, TScanKind closer, const TReaderEvent& slot);
  template <class C>
  bool ReadDocType();
  template <class C>
  bool ReadReference();
  template <class C>
  bool ReadNamedReference();
  template <class C>
  bool ReadCharReference();
  enum TAttributeStart { kAttribute, kNoAttribute, kInputEnded };
  template <class C>
  TAttributeStart ReadAttributeStart();
  template <class C>
  bool Kept(std::basic_string_view<C> name) const;
  template <class C>
  bool ReadAttributeValue();
  template <class C>
  bool ReadAttributeText();
  template <class C>
  void ReadStartTagEnd();

  std::u16string source_;
  std::string_view bytes_;  // the page's bytes, when read as they are
  bool readBytes_ = false;
  size_t size_ = 0;  // of the source being read
  size_t pos_ = 0;   // 0-based; Position() is pos_ + 1
  std::u16string_view name_;
  std::u16string_view prefix_;
  std::u16string_view localName_;
  mutable std::u16string_view value_;
  std::string_view rawValue_;
  bool rawAscii_ = false;
  mutable bool valuePending_ = false;                // value_ is rawValue_, not yet widened
  size_t rawUnits_ = 0;                              // NodeValue's size for a value held as bytes
  std::shared_ptr<const TSystemBytes> systemBytes_;  // with SetSourceBytes
  std::u16string_view publicId_;
  std::u16string_view systemId_;
  bool isEmptyElement_ = false;
  TReaderState state_ = rsContent;
  char16_t quoteChar_ = 0;
  std::vector<std::u16string> keptAttributes_;  // empty: all
  bool muted_ = false;                          // reading past an attribute: no events
  char16_t charValue_ = 0;                      // the character of a numeric reference
  std::u16string nameBuf_;                      // a lower-cased name that differs from the source
  // Pieces of a page read as bytes, widened for the handlers.
  mutable std::u16string valueBuf_;
  std::u16string publicBuf_;
  std::u16string systemBuf_;
  TScanCache scans_[skCount];
};

template <>
inline std::u16string_view THtmlReader::Src<char16_t>() const {
  return source_;
}
template <>
inline std::string_view THtmlReader::Src<char>() const {
  return bytes_;
}

}  // namespace pv::html
