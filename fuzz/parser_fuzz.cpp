// Arbitrary bytes through the tree builder: widen (system code page, or raw UTF-16 code units
// when the first byte is odd), parse, dump and walk the document, free it. Beyond memory
// errors it traps when the tree lost content the reader reported, when a second parse of the
// same text by the same parser builds another tree, or when the tree differs from the one the
// placement rules give when walked literally.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzText.h"
#include "html/DomCore.h"
#include "html/DomDump.h"
#include "html/HtmlParser.h"
#include "html/HtmlReader.h"
#include "html/HtmlTags.h"
#include "tests/support/PageContent.h"

namespace {

using namespace pv::html;

// Walks the tree without recursion, reading what the formatter reads, and traps when a child
// does not name its parent or an attribute is not found under its own name.
void CheckLinks(const TDocument& doc) {
  std::vector<const TNode*> stack{&doc};
  while (!stack.empty()) {
    const TNode* node = stack.back();
    stack.pop_back();
    if (node->NodeType() == ELEMENT_NODE) {
      const TNamedNodeMap* attrs = node->Attributes();
      for (int32_t i = 0; i < attrs->Length(); ++i) {
        const TNode* attr = attrs->Item(i);
        if (static_cast<const TElement*>(node)->GetAttributeNode(attr->NodeName()) != attr) __builtin_trap();
        (void)attr->NodeValue();
      }
    }
    const size_t mark = stack.size();
    for (const TNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
      if (child->ParentNode() != node) __builtin_trap();
      stack.push_back(child);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
}

// The placement rules as their plain reading gives them: every walk goes up through
// ParentNode, the body section is searched for each time. The parser's index of open
// elements and its remembered body section must build the very same tree.
class TLiteralBuilder {
 public:
  std::unique_ptr<TDocument> Build(const std::u16string& text) {
    THtmlReader reader;
    reader.OnStartTag = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::StartTag>(this);
    reader.OnStartTagEnd = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::StartTagEnd>(this);
    reader.OnEndTag = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::EndTag>(this);
    reader.OnAttributeStart = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::AttributeStart>(this);
    reader.OnAttributeEnd = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::AttributeEnd>(this);
    reader.OnText = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::Text>(this);
    reader.OnComment = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::Comment>(this);
    reader.OnEntityReference = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::Entity>(this);
    reader.OnCDataSection = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::CData>(this);
    reader.OnDocType = TReaderEvent::Bind<TLiteralBuilder, &TLiteralBuilder::DocType>(this);
    doc_ = DomImplementation::CreateEmptyDocument(nullptr);
    current_ = doc_.get();
    reader.SetSourceText(text);
    while (reader.Read()) {
    }
    return std::move(doc_);
  }

 private:
  static int32_t Tag(std::u16string_view name) { return HtmlTagList.LookupTag(name).Number; }

  // The parent set of a placed tag, or nullptr.
  static const TTagSet* ParentsOf(int32_t tag) {
    static constexpr TTagSet kBlockStart =
        TagSetOf({"p", "address", "blockquote", "center", "div", "dl", "fieldset", "h1", "h2", "h3", "h4",
                  "h5", "h6", "hr", "noscript", "ol", "pre", "table", "ul"});
    static constexpr TTagSet kBlockParents =
        TagSetOf({"address", "blockquote", "center", "div", "dl",       "fieldset", "h1",  "h2", "h3", "h4",
                  "h5",      "h6",         "hr",     "li",  "noscript", "ol",       "pre", "td", "th", "ul"});
    static constexpr TTagSet kLists = TagSetOf({"dir", "menu", "ol", "ul"});
    static constexpr TTagSet kDl = TagSetOf({"dl"});
    static constexpr TTagSet kTr = TagSetOf({"tr"});
    static constexpr TTagSet kSections = TagSetOf({"table", "tbody", "tfoot", "thead"});
    static constexpr TTagSet kColgroup = TagSetOf({"colgroup"});
    static constexpr TTagSet kTable = TagSetOf({"table"});
    static constexpr TTagSet kSelect = TagSetOf({"optgroup", "select"});
    if (kBlockStart.Has(tag)) return &kBlockParents;
    if (tag == TagNumber("li")) return &kLists;
    if (tag == TagNumber("dd") || tag == TagNumber("dt")) return &kDl;
    if (tag == TagNumber("td") || tag == TagNumber("th")) return &kTr;
    if (tag == TagNumber("tr")) return &kSections;
    if (tag == TagNumber("col")) return &kColgroup;
    if (TagSetOf({"colgroup", "tbody", "tfoot", "thead"}).Has(tag)) return &kTable;
    if (tag == TagNumber("option")) return &kSelect;
    return nullptr;
  }

  TElement* BodySection() {
    if (doc_->DocumentElement() == nullptr) doc_->AppendChild(doc_->CreateElement(u"html"));
    TElement* top = doc_->DocumentElement();
    for (TNode* child = top->FirstChild(); child != nullptr; child = child->NextSibling()) {
      if (child->NodeType() == ELEMENT_NODE && child->NodeName() == u"body")
        return static_cast<TElement*>(child);
    }
    return top->AppendChild(doc_->CreateElement(u"body"));
  }

  void StartTag(THtmlReader& r) {
    tag_ = Tag(r.NodeName());
    if (const TTagSet* parents = ParentsOf(tag_)) {
      TNode* at = current_;
      while (at != nullptr && at->NodeType() == ELEMENT_NODE && !parents->Has(Tag(at->NodeName())))
        at = at->ParentNode();
      current_ = at != nullptr && at->NodeType() == ELEMENT_NODE ? at : BodySection();
    } else if (current_ == doc_.get() && doc_->DocumentElement() != nullptr) {
      current_ = BodySection();
    }
    current_ = current_->AppendChild(doc_->CreateElement(r.NodeName()));
  }
  void StartTagEnd(THtmlReader& r) {
    static constexpr TTagSet kEmpty = TagSetOf({"area", "base", "basefont", "br", "col", "frame", "hr", "img",
                                                "input", "isindex", "link", "meta", "param"});
    if (r.IsEmptyElement() || kEmpty.Has(tag_)) current_ = current_->ParentNode();
    tag_ = 0;
  }
  void EndTag(THtmlReader& r) {
    for (TNode* at = current_; at != nullptr && at->NodeType() == ELEMENT_NODE; at = at->ParentNode()) {
      if (at->NodeName() == r.NodeName()) {
        current_ = at->ParentNode();
        return;
      }
    }
  }
  void AttributeStart(THtmlReader& r) {
    std::unique_ptr<TAttr> attr = doc_->CreateAttribute(r.NodeName());
    TAttr* raw = attr.get();
    static_cast<TElement*>(current_)->SetAttributeNode(std::move(attr));
    current_ = raw;
  }
  void AttributeEnd(THtmlReader&) { current_ = static_cast<TAttr*>(current_)->OwnerElement(); }
  void Append(std::unique_ptr<TNode> node) {
    if (current_ == doc_.get() && !doc_->CanInsert(node.get()))
      BodySection()->AppendChild(std::move(node));
    else
      current_->AppendChild(std::move(node));
  }
  void Text(THtmlReader& r) { Append(doc_->CreateTextNode(r.NodeValue())); }
  void Comment(THtmlReader& r) { Append(doc_->CreateComment(r.NodeValue())); }
  void Entity(THtmlReader& r) { Append(doc_->CreateEntityReference(r.NodeName())); }
  void CData(THtmlReader& r) { Append(doc_->CreateCDATASection(r.NodeValue())); }
  void DocType(THtmlReader& r) {
    doc_->SetDocType(DomImplementation::CreateDocumentType(r.NodeName(), r.PublicID(), r.SystemID()));
  }

  std::unique_ptr<TDocument> doc_;
  TNode* current_ = nullptr;
  int32_t tag_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::u16string text = pv::fuzz::FuzzText(data, size);

  THtmlParser parser;
  std::unique_ptr<TDocument> doc = parser.Parse(text);
  const std::string tree = DumpTree(*doc);
  const std::string compact = DumpCompact(*doc);

  CheckLinks(*doc);
  std::vector<std::u16string> expected = pv::testsupport::ReaderContent(text);
  std::vector<std::u16string> actual = pv::testsupport::TreeContent(*doc);
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  if (expected != actual) __builtin_trap();

  std::unique_ptr<TDocument> again = parser.Parse(text);
  if (DumpCompact(*again) != compact || DumpTree(*again) != tree) __builtin_trap();

  TLiteralBuilder literal;
  if (DumpCompact(*literal.Build(text)) != compact) __builtin_trap();
  return 0;
}
