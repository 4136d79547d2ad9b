// Arbitrary bytes through the tree builder: widen (system code page, or raw UTF-16 code units
// when the first byte is odd), parse, dump and walk the document, free it. Beyond memory
// errors it traps when the tree lost content the reader reported, or when a second parse of
// the same text by the same parser builds another tree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "html/DomCore.h"
#include "html/DomDump.h"
#include "html/HtmlParser.h"
#include "html/HtmlReader.h"
#include "platform/CodePage.h"

namespace {

using namespace pv::html;

// Texts, references, comments and CDATA sections outside attribute values, as the reader reports them.
struct Content {
  std::vector<std::u16string> items;
  bool inAttribute = false;
  void Add(char16_t kind, std::u16string_view text) {
    if (inAttribute) return;
    items.push_back(std::u16string(1, kind));
    items.back() += text;
  }
  void OnText(THtmlReader& r) { Add(u't', r.NodeValue()); }
  void OnEntity(THtmlReader& r) { Add(u'e', r.NodeName()); }
  void OnComment(THtmlReader& r) { Add(u'c', r.NodeValue()); }
  void OnCData(THtmlReader& r) { Add(u'd', r.NodeValue()); }
  void OnAttrStart(THtmlReader&) { inAttribute = true; }
  void OnAttrEnd(THtmlReader&) { inAttribute = false; }
};

std::vector<std::u16string> ReaderContent(const std::u16string& text) {
  Content c;
  THtmlReader reader;
  reader.OnText = TReaderEvent::Bind<Content, &Content::OnText>(&c);
  reader.OnEntityReference = TReaderEvent::Bind<Content, &Content::OnEntity>(&c);
  reader.OnComment = TReaderEvent::Bind<Content, &Content::OnComment>(&c);
  reader.OnCDataSection = TReaderEvent::Bind<Content, &Content::OnCData>(&c);
  reader.OnAttributeStart = TReaderEvent::Bind<Content, &Content::OnAttrStart>(&c);
  reader.OnAttributeEnd = TReaderEvent::Bind<Content, &Content::OnAttrEnd>(&c);
  reader.SetSourceText(text);
  while (reader.Read()) {
  }
  return c.items;
}

// Walks the tree without recursion, reading what the formatter reads, and collects its content.
std::vector<std::u16string> TreeContent(const TDocument& doc) {
  std::vector<std::u16string> items;
  std::vector<const TNode*> stack{&doc};
  while (!stack.empty()) {
    const TNode* node = stack.back();
    stack.pop_back();
    switch (node->NodeType()) {
      case ELEMENT_NODE: {
        const TNamedNodeMap* attrs = node->Attributes();
        for (int32_t i = 0; i < attrs->Length(); ++i) {
          const TNode* attr = attrs->Item(i);
          if (static_cast<const TElement*>(node)->GetAttributeNode(attr->NodeName()) != attr)
            __builtin_trap();
          (void)attr->NodeValue();
        }
        break;
      }
      case TEXT_NODE:
        items.push_back(u"t" + node->NodeValue());
        break;
      case ENTITY_REFERENCE_NODE:
        items.push_back(u"e" + std::u16string(node->NodeName()));
        break;
      case COMMENT_NODE:
        items.push_back(u"c" + node->NodeValue());
        break;
      case CDATA_SECTION_NODE:
        items.push_back(u"d" + node->NodeValue());
        break;
      default:
        break;
    }
    for (int32_t i = node->ChildNodes().Length(); i-- > 0;) {
      const TNode* child = node->ChildNodes().Item(i);
      if (child->ParentNode() != node) __builtin_trap();
      stack.push_back(child);
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      text.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  } else {
    text = pv::platform::WidenSystem(bytes);
  }

  THtmlParser parser;
  std::unique_ptr<TDocument> doc = parser.Parse(text);
  const std::string tree = DumpTree(*doc);
  const std::string compact = DumpCompact(*doc);

  std::vector<std::u16string> expected = ReaderContent(text);
  std::vector<std::u16string> actual = TreeContent(*doc);
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  if (expected != actual) __builtin_trap();

  std::unique_ptr<TDocument> again = parser.Parse(text);
  if (DumpCompact(*again) != compact || DumpTree(*again) != tree) __builtin_trap();
  return 0;
}
