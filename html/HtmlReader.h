// The tokenizer of the HTML-to-text chain: splits a page into start tags, attributes,
// text, references, comments, CDATA sections and document types, one event per Read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pv::html {

class THtmlReader;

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
  // Reads the next construct and raises its event. False when the input was already
  // exhausted at the call (no event then).
  bool Read();

  // What the handlers read. The views stay valid until the next Read or SetSourceText.
  std::u16string_view NodeName() const;  // Prefix ":" LocalName, or LocalName
  std::u16string_view Prefix() const;
  std::u16string_view LocalName() const;
  std::u16string_view NodeValue() const;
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
    if (slot) slot(*this);
  }
  bool AtEnd() const { return pos_ >= source_.size(); }
  char16_t Current() const { return source_[pos_]; }

  size_t Find(TScanKind kind, size_t from);
  size_t FindTagNameEnd(size_t from, size_t limit) const;
  void SkipWhitespace();
  std::u16string_view ReadUntilTagNameEnd();
  std::u16string_view ReadUntilAttrNameEnd();
  bool MatchAt(std::u16string_view text, bool ignoreCase) const;
  bool SkipPast(TScanKind kind);
  bool ReadQuoted(std::u16string_view& value);
  std::u16string_view LowerName(std::u16string_view name);
  void SetName(std::u16string_view name);

  void ReadText();
  bool ReadMarkup();
  bool ReadStartTag();
  bool ReadEndTag();
  bool ReadDeclaration();
  bool ReadCDataSection();
  bool ReadComment();
  bool ReadDelimited(size_t opener, TScanKind closer, const TReaderEvent& slot);
  bool ReadDocType();
  bool ReadReference();
  bool ReadNamedReference();
  bool ReadCharReference();
  bool ReadAttributeStart();
  bool ReadAttributeValue();
  bool ReadAttributeText();
  void ReadStartTagEnd();

  std::u16string source_;
  size_t pos_ = 0;  // 0-based; Position() is pos_ + 1
  std::u16string_view name_;
  std::u16string_view prefix_;
  std::u16string_view localName_;
  std::u16string_view value_;
  std::u16string_view publicId_;
  std::u16string_view systemId_;
  bool isEmptyElement_ = false;
  TReaderState state_ = rsContent;
  char16_t quoteChar_ = 0;
  char16_t charValue_ = 0;  // the character of a numeric reference
  std::u16string nameBuf_;  // a lower-cased name that differs from the source
  TScanCache scans_[skCount];
};

}  // namespace pv::html
