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
  // private members are the implementation's
};

}  // namespace pv::html
