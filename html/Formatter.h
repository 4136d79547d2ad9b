// The plain-text formatter: a parsed page to the one UTF-16 text whose CR LF pieces are the
// page's lines. Blocks are separated by an empty line, `br` ends a line, list items start with
// "* ", a link is followed by its address, and white space in ordinary text collapses.
//
//   TTextFormatter formatter;
//   std::u16string text = formatter.FormatDocument(*document);  // the document stays the caller's
//
// The walk keeps an explicit stack instead of recursing, so any depth of nesting is safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/DomCore.h"
#include "html/TextScan.h"

namespace pv::html {

// Every maximal run of white space becomes one space; nothing is trimmed.
std::u16string CollapseWhiteSpace(std::u16string_view text);
// Drops the U+0020 characters at the start (tabs, CR and LF stay).
std::u16string TrimLeadingSpaces(std::u16string_view text);

// CR LF and CR LF CR LF, built when the library is loaded.
extern const std::u16string LineBreak;
extern const std::u16string DoubleLineBreak;

class TSystemBytes;

// Receives the pieces of a formatted text that end with CR LF, one at a time (without the
// CR LF; empty pieces too), so that the whole text need never be held.
class TLineSink {
 public:
  virtual ~TLineSink() = default;
  virtual void Piece(std::u16string_view piece) = 0;
  // A sink that takes the pieces narrowed to the system code page (PieceBytes, never Piece)
  // names the code page's bytes (html/SystemBytes.h): the text is then built as bytes, the
  // page's own where they need no conversion. nullptr: UTF-16 pieces.
  virtual const TSystemBytes* Bytes() const { return nullptr; }
  // A piece as NarrowSystem would give it.
  virtual void PieceBytes(std::string_view) {}
};

// A growable UTF-16 buffer whose capacity doubles until an appended text fits. With a sink,
// every piece that a CR LF ends goes to the sink as soon as it is complete and leaves the
// buffer, which then holds only the text after the last CR LF; Length, EndsWith and
// EndsWithWhiteSpace still answer for the whole text. With a sink that takes bytes
// (TLineSink::Bytes) the buffer holds the text narrowed, as bytes: each UTF-16 text appended
// is narrowed at once (a high surrogate at its end waits for the next one, which may end
// the pair), and Length, Capacity count units of the appends as they came: code units for
// UTF-16 texts, bytes for AppendBytes.
class TStringBuilder {
 public:
  explicit TStringBuilder(int32_t capacity, TLineSink* sink = nullptr);
  TStringBuilder(const TStringBuilder&) = delete;
  TStringBuilder& operator=(const TStringBuilder&) = delete;
  ~TStringBuilder();

  // Throws std::length_error rather than let the 32-bit length overflow.
  void Append(std::u16string_view text);
  // Only where BuildsBytes(): text already narrowed to the system code page, which holds no
  // byte that a code page character's bytes would make CR, LF or white space of.
  void AppendBytes(std::string_view bytes);
  // Only where BuildsBytes(): the page's `bytes` (`ascii` or not) with white space collapsed as
  // CollapseWhiteSpace does and narrowed, a leading space dropped when `trim`, written straight
  // into the text held: no copy of the text beside it.
  void AppendCollapsedBytes(std::string_view bytes, bool ascii, bool trim);
  // CR LF, `count` times (1 or 2): with a sink, the text held goes to it as it is, with no
  // search for a CR LF in what is appended.
  void AppendLineBreaks(int count);
  // The system code page's bytes that the buffer holds, nullptr when it holds UTF-16.
  const TSystemBytes* BuildsBytes() const { return narrow_; }
  // Whether the built text ends with `text` (true for an empty `text`); with a sink, for a
  // `text` of at most four characters.
  bool EndsWith(std::u16string_view text) const;
  // Whether the last built character is white space; only for a non-empty builder.
  bool EndsWithWhiteSpace() const { return IsWhiteSpace(tail_[kTail - 1]); }
  // Hands the built text over and leaves the builder empty. Called once, at the end.
  std::u16string GetText();

  int32_t Capacity;
  int32_t Length = 0;

 private:
  // The built text; Capacity characters are reserved behind it, so appends within the
  // capacity never reallocate, and nothing beyond the text is written or cleared.
  std::u16string Buffer;
  TLineSink* sink_;
  static constexpr size_t kTail = 4;
  // The last characters built, the latest last; a byte above ASCII stands as U+FFFD, which
  // no text that EndsWith looks for holds.
  char16_t tail_[kTail] = {};

  void Count(size_t units);  // Length, with the 32-bit check
  void Grow(size_t room);    // Capacity, to hold `room` units of the buffer
  void Hand(size_t held);    // with a sink: the pieces a CR LF now ends, searched from `held - 1`
  void HandBytes(size_t held);
  void FlushPending();
  void AppendToBytes(std::string_view bytes);
  void TailOfBytes(size_t from);  // tail_ after bytes appended from `from` on
  const TSystemBytes* narrow_ = nullptr;
  // The text narrowed, when BuildsBytes(): its room is Capacity, never cleared before use.
  struct TBytes {
    std::unique_ptr<char[]> Data;
    size_t Size = 0;
    size_t Room = 0;
    void Reserve(size_t room);
  } bytes_;
  std::string narrowed_;      // a UTF-16 text narrowed, before it joins the bytes
  char16_t pendingHigh_ = 0;  // a high surrogate not yet narrowed
};

// Node kind bits of Options: 2 to the power (kind - 1).
inline constexpr uint32_t KindBit(int32_t kind) {
  return uint32_t{1} << (kind - 1);
}

// Walks a document and dispatches each node by its kind.
class TBaseFormatter {
 public:
  TBaseFormatter() = default;
  TBaseFormatter(const TBaseFormatter&) = delete;
  TBaseFormatter& operator=(const TBaseFormatter&) = delete;
  virtual ~TBaseFormatter() = default;

  // The document's text. The builder is freed on every path; failures pass to the caller.
  std::u16string FormatDocument(TDocument& document);
  // The same text, given to `sink` piece by piece (see TStringBuilder); the text after the
  // last CR LF is dropped. The document element's subtree is destroyed as it is written, so
  // that the text and the tree are never held whole at once; the document keeps its other
  // children. Should a failure stop the walk, the document holds what was not yet written.
  void FormatDocumentInto(TDocument& document, TLineSink& sink);

  uint32_t Options = 0xFFFFFFFFu;  // node kinds to write
  bool ExpandEntities = false;
  bool InPre = false;  // text nodes keep their white space

 protected:
  virtual void AppendText(std::u16string_view text);
  virtual void ProcessAttribute(TAttr& attr);
  virtual void ProcessAttributes(TElement& element);
  virtual void ProcessCDATASection(TCDATASection& node);
  virtual void ProcessComment(TComment& node);
  virtual void ProcessDocument();
  // The element and its whole subtree, depth first, children in index order. The work done
  // for each element before and after its children is ElementStart and ElementEnd, so that
  // nested elements need no recursion.
  virtual void ProcessElement(TElement& element);
  virtual void ProcessEntityReference(TEntityReference& node);
  virtual void ProcessProcessingInstruction(TProcessingInstruction& node);
  virtual void ProcessTextNode(TTextNode& node);

  // Before an element's children; the returned tag number is handed to ElementEnd.
  virtual int32_t ElementStart(TElement& element);
  virtual void ElementEnd(TElement& element, int32_t tagNumber);

  // Dispatches by NodeType; elements are always walked, other kinds only when their bit is set.
  void ProcessNode(TNode& node);
  void EnsureLineBreak();
  void EnsureBlankLine();
  // Where the builder holds bytes: a text of the page's bytes, narrowed (see
  // TStringBuilder::AppendBytes).
  virtual void AppendBytes(std::string_view bytes);

  TDocument* Document = nullptr;      // borrowed
  TStringBuilder* Builder = nullptr;  // only during FormatDocument
  // ProcessElement destroys the nodes below the element as it writes them.
  bool FreeWalked = false;
};

class TTextFormatter : public TBaseFormatter {
 public:
  TTextFormatter();
  ~TTextFormatter() override;
  // The names of the only attributes it reads (a parser may leave the others out).
  static std::vector<std::u16string> ReadAttributes() { return {u"href", u"alt"}; }

  bool InAnchor = false;  // one flag: the end of a nested `a` clears it

 protected:
  void AppendText(std::u16string_view text) override;
  void AppendBytes(std::string_view bytes) override;
  void ProcessEntityReference(TEntityReference& node) override;
  void ProcessTextNode(TTextNode& node) override;
  int32_t ElementStart(TElement& element) override;
  void ElementEnd(TElement& element, int32_t tagNumber) override;

  // " " plus the href (with "http://" before an address of no known scheme); "" without href.
  virtual std::u16string GetAnchorText(TElement& element);
  // The alt text, uncollapsed; "" without alt.
  virtual std::u16string GetImageAltText(TElement& element);
  // GetAnchorText written as bytes, without a UTF-16 copy, where the builder holds bytes and
  // the address is one text of ASCII bytes; false (nothing written) otherwise.
  bool AppendAnchorBytes(TElement& element);

 private:
  std::u16string collapsed_;   // reused by ProcessTextNode
  std::u16string widened_;     // a text held as the page's bytes, widened
  std::string narrowedBytes_;  // bytes that narrowing would change, changed
  std::string anchor_;         // a link's address as AppendAnchorBytes writes it
};

}  // namespace pv::html
