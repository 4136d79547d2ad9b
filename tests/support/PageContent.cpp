/*
 * Reduces a page to comparable items in two independent ways: by listening to the reader's events,
 * and by walking a finished tree. Both build their items through the same helper, so equal content
 * gives equal strings. The reader's list follows the page while the tree's does not, so a
 * comparison has to disregard order.
 */
#include "tests/support/PageContent.h"

#include <string_view>

#include "html/DomCore.h"
#include "html/HtmlReader.h"

namespace pv::testsupport {

using namespace pv::html;

namespace {

// One item: its kind letter, then the text. Built by appending rather than with
// u"t" + text, whose inlined copy GCC 12 at -O2 wrongly reports as overlapping (-Wrestrict).
std::u16string Item(char16_t kind, std::u16string_view text) {
  std::u16string item;
  item.reserve(text.size() + 1);
  item.push_back(kind);
  item.append(text);
  return item;
}

// Collects the reader's events. Text and entities inside an attribute value arrive through the
// same handlers as page content, so the start and end events of an attribute switch collecting off
// and on.
struct ContentEvents {
  std::vector<std::u16string> items;
  bool inAttribute = false;
  void Add(char16_t kind, std::u16string_view text) {
    if (inAttribute) return;
    items.push_back(Item(kind, text));
  }
  void OnText(THtmlReader& r) { Add(u't', r.NodeValue()); }
  // An entity reference is identified by its name, not by a value; TreeContent makes the same
  // choice, or the two lists would never match.
  void OnEntity(THtmlReader& r) { Add(u'e', r.NodeName()); }
  void OnComment(THtmlReader& r) { Add(u'c', r.NodeValue()); }
  void OnCData(THtmlReader& r) { Add(u'd', r.NodeValue()); }
  void OnAttrStart(THtmlReader&) { inAttribute = true; }
  void OnAttrEnd(THtmlReader&) { inAttribute = false; }
};

}  // namespace

std::vector<std::u16string> ReaderContent(const std::u16string& page) {
  ContentEvents events;
  THtmlReader reader;
  // The handlers keep a pointer to events, so it has to stay in place for as long as the reader
  // runs.
  reader.OnText = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnText>(&events);
  reader.OnEntityReference = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnEntity>(&events);
  reader.OnComment = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnComment>(&events);
  reader.OnCDataSection = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnCData>(&events);
  reader.OnAttributeStart = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnAttrStart>(&events);
  reader.OnAttributeEnd = TReaderEvent::Bind<ContentEvents, &ContentEvents::OnAttrEnd>(&events);
  reader.SetSourceText(page);
  // The body is empty because the handlers do the work during each Read(), until it returns false.
  while (reader.Read()) {
  }
  return events.items;
}

std::vector<std::u16string> TreeContent(const TDocument& doc) {
  std::vector<std::u16string> items;
  // An explicit stack instead of recursion, so a very deeply nested page cannot exhaust the call
  // stack.
  std::vector<const TNode*> stack{&doc};
  while (!stack.empty()) {
    const TNode* node = stack.back();
    stack.pop_back();
    switch (node->NodeType()) {
      case TEXT_NODE:
        items.push_back(Item(u't', node->NodeValue()));
        break;
      case ENTITY_REFERENCE_NODE:
        items.push_back(Item(u'e', node->NodeName()));
        break;
      case COMMENT_NODE:
        items.push_back(Item(u'c', node->NodeValue()));
        break;
      case CDATA_SECTION_NODE:
        items.push_back(Item(u'd', node->NodeValue()));
        break;
      // Elements and other nodes give no item of their own, but their children are still visited
      // below.
      default:
        break;
    }
    // Children are pushed first to last and popped last to first: for <p>one</p>two, "two" is
    // listed before "one".
    for (const TNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
      stack.push_back(child);
  }
  return items;
}

}  // namespace pv::testsupport
