#include "html/Formatter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "html/Entities.h"
#include "html/HtmlTags.h"
#include "html/MemoryBudget.h"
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
template <class C>
std::u16string_view CollapseInto(std::basic_string_view<C> text, std::u16string& out) {
  if (out.size() < text.size()) out.resize(std::max(text.size(), out.capacity()));
  size_t w = 0;
  bool inRun = false;
  char16_t* const dest = out.data();
  for (const C unit : text) {
    const char16_t c = static_cast<char16_t>(unit);  // ASCII bytes are their code units
    if (c > u' ' || !IsWhiteSpace(c)) {              // most characters lie above the space
      dest[w++] = c;
      inRun = false;
    } else {
      if (!inRun) dest[w++] = u' ';
      inRun = true;
    }
  }
  return std::u16string_view(dest, w);
}

std::u16string_view WithoutLeadingSpaces(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  return first == std::u16string_view::npos ? std::u16string_view{} : text.substr(first);
}

}  // namespace

std::u16string CollapseWhiteSpace(std::u16string_view text) {
  std::u16string out;
  out.resize(CollapseInto<char16_t>(text, out).size());
  return out;
}

std::u16string TrimLeadingSpaces(std::u16string_view text) {
  return std::u16string(WithoutLeadingSpaces(text));
}

// --- TStringBuilder -----------------------------------------------------------------------

TStringBuilder::TStringBuilder(int32_t capacity, TLineSink* sink)
    : Capacity(std::max(capacity, int32_t{0})), sink_(sink) {
  Buffer.reserve(static_cast<size_t>(Capacity));
  TMemoryBudget::Charge(static_cast<size_t>(Capacity) * sizeof(char16_t));
}

TStringBuilder::~TStringBuilder() {
  TMemoryBudget::Credit(static_cast<size_t>(Capacity) * sizeof(char16_t));
}

void TStringBuilder::Append(std::u16string_view text) {
  const int64_t needed = int64_t{Length} + static_cast<int64_t>(text.size());
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (needed > kMax) throw std::length_error("TStringBuilder: text too long");
  // Without a sink the buffer holds the whole text; with one, the text after the last CR LF.
  const size_t held = Buffer.size();
  const int64_t room = static_cast<int64_t>(held) + static_cast<int64_t>(text.size());
  if (room > Capacity) {
    int64_t capacity = std::max<int64_t>(Capacity, 1);
    while (capacity < room) capacity *= 2;
    capacity = std::min(capacity, kMax);
    TMemoryBudget::Charge(static_cast<size_t>(capacity - Capacity) * sizeof(char16_t));
    Capacity = static_cast<int32_t>(capacity);
    Buffer.reserve(static_cast<size_t>(Capacity));
  }
  Buffer.append(text);
  Length = static_cast<int32_t>(needed);
  const size_t keep = text.size() >= kTail ? 0 : kTail - text.size();
  std::copy(tail_ + kTail - keep, tail_ + kTail, tail_);
  std::copy(text.end() - static_cast<std::ptrdiff_t>(kTail - keep), text.end(), tail_ + keep);
  if (sink_ == nullptr) return;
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

bool TStringBuilder::EndsWith(std::u16string_view text) const {
  if (text.size() > static_cast<size_t>(Length)) return false;
  if (text.size() <= kTail) return std::u16string_view(tail_, kTail).ends_with(text);
  return std::u16string_view(Buffer).ends_with(text);
}

std::u16string TStringBuilder::GetText() {
  std::u16string text = std::move(Buffer);
  // The text has moved out: the builder is empty again.
  Buffer.clear();
  TMemoryBudget::Credit(static_cast<size_t>(Capacity) * sizeof(char16_t));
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
  if (Builder->Length > 0 && !Builder->EndsWith(LineBreak)) Builder->Append(LineBreak);
}

void TBaseFormatter::EnsureBlankLine() {
  if (Builder->Length == 0) return;
  if (!Builder->EndsWith(LineBreak)) {
    Builder->Append(DoubleLineBreak);
  } else if (!Builder->EndsWith(DoubleLineBreak)) {
    Builder->Append(LineBreak);
  }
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

void TTextFormatter::ProcessEntityReference(TEntityReference& node) {
  // A plain space, not U+00A0: the lines compare and print as ordinary text.
  if (node.NodeName() == u"nbsp") {
    AppendText(u" ");
  } else {
    TBaseFormatter::ProcessEntityReference(node);
  }
}

TTextFormatter::~TTextFormatter() {
  TMemoryBudget::Credit((collapsed_.capacity() + widened_.capacity()) * sizeof(char16_t));
}

void TTextFormatter::ProcessTextNode(TTextNode& node) {
  if (const size_t before = collapsed_.capacity(); static_cast<size_t>(node.Length()) > before) {
    collapsed_.reserve(static_cast<size_t>(node.Length()));
    TMemoryBudget::Charge((collapsed_.capacity() - before) * sizeof(char16_t));
  }
  // Data held as the page's bytes is read as such: asking for it as UTF-16 would widen it for
  // good. Bytes that are not ASCII are widened here, for the moment.
  bool ascii;
  const std::string_view bytes = node.PageBytes(ascii);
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
    AppendText(GetAnchorText(element));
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

std::u16string TTextFormatter::GetImageAltText(TElement& element) {
  const TAttr* alt = element.GetAttributeNode(u"alt");
  return alt == nullptr ? std::u16string{} : alt->NodeValue();
}

}  // namespace pv::html
