#include "html/HtmlParser.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "html/MemoryBudget.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

// The placement sets: where a placed start tag looks for its parent among the open elements.
enum TPlacement : int8_t {
  // The value is the index into kParentSets and inSet_ as well as the bit number in TSetMaskTable,
  // so the order here must match kParentSets. The eight sets fill the uint8_t mask exactly; a
  // ninth needs a wider type.
  kBlockParents,   // p and the block start tags
  kListParents,    // li
  kDlParents,      // dd, dt
  kRowParents,     // td, th
  kTableSections,  // tr
  kColgroups,      // col
  kTables,         // colgroup, tbody, tfoot, thead
  kSelects,        // option
  kPlacementCount,
  kNotPlaced = -1,
};

constexpr TTagSet kBlockStartTags =
    TagSetOf({"address", "blockquote", "center", "div", "dl", "fieldset", "h1", "h2", "h3", "h4", "h5", "h6",
              "hr", "noscript", "ol", "pre", "table", "ul"});
// Not the same list as the start tags: table is placed like a block but cannot hold one directly,
// while li, td and th hold blocks but are placed by rules of their own. p is absent, so an open p
// ends at the next block: with a div and a p open, a new div closes the p and becomes a child of
// the first div.
constexpr TTagSet kBlockParentTags =
    TagSetOf({"address", "blockquote", "center", "div", "dl",       "fieldset", "h1",  "h2", "h3", "h4",
              "h5",      "h6",         "hr",     "li",  "noscript", "ol",       "pre", "td", "th", "ul"});
// Closed again as soon as their start tag ends, whatever the page does; otherwise the text after a
// br would become the child of the br.
constexpr TTagSet kEmptyTags = TagSetOf({"area", "base", "basefont", "br", "col", "frame", "hr", "img",
                                         "input", "isindex", "link", "meta", "param"});

// The member opened last wins: a tr goes into an open tbody rather than into the table around it,
// but straight into the table when no section is open.
constexpr TTagSet kParentSets[kPlacementCount] = {
    kBlockParentTags,
    TagSetOf({"dir", "menu", "ol", "ul"}),
    TagSetOf({"dl"}),
    TagSetOf({"tr"}),
    TagSetOf({"table", "tbody", "tfoot", "thead"}),
    TagSetOf({"colgroup"}),
    TagSetOf({"table"}),
    TagSetOf({"optgroup", "select"}),
};

constexpr TPlacement PlacementOf(int32_t tag) {
  if (tag == TagNumber("p") || kBlockStartTags.Has(tag)) return kBlockParents;
  if (tag == TagNumber("li")) return kListParents;
  if (tag == TagNumber("dd") || tag == TagNumber("dt")) return kDlParents;
  if (tag == TagNumber("td") || tag == TagNumber("th")) return kRowParents;
  if (tag == TagNumber("tr")) return kTableSections;
  if (tag == TagNumber("col")) return kColgroups;
  if (tag == TagNumber("colgroup") || tag == TagNumber("tbody") || tag == TagNumber("tfoot") ||
      tag == TagNumber("thead"))
    return kTables;
  if (tag == TagNumber("option")) return kSelects;
  return kNotPlaced;
}

// Turns the chain of comparisons in PlacementOf into one array read per start tag. Callers must
// check that the tag number is below 128 first.
struct TPlacementTable {
  TPlacement Of[128];
  constexpr TPlacementTable() : Of() {
    for (int32_t tag = 0; tag < 128; ++tag) Of[tag] = PlacementOf(tag);
  }
};
constexpr TPlacementTable kPlacement;

// Which placement sets hold a tag, as one bit per set.
struct TSetMaskTable {
  // For example, ul is a block parent (bit 0) and a list parent (bit 1), so its mask is 3; table
  // is in sets 4 and 6, which gives 16 + 64 = 80. A tag in no set has 0, and Push and PopTo then
  // skip their loops.
  uint8_t Of[128];
  constexpr TSetMaskTable() : Of() {
    for (int32_t tag = 0; tag < 128; ++tag)
      for (int k = 0; k < kPlacementCount; ++k)
        if (kParentSets[k].Has(tag)) Of[tag] |= static_cast<uint8_t>(1u << k);
  }
};
constexpr TSetMaskTable kSetMask;

constexpr int CountPlaced() {
  int n = 0;
  for (int32_t tag = 0; tag < 128; ++tag) n += kPlacement.Of[tag] != kNotPlaced;
  return n;
}
// p and the 18 block tags make 19; li adds 1, dd and dt 2, td and th 2, tr 1, col 1, the four
// table parts 4 and option 1. A change to the rules that adds or drops a placed tag must change
// this number too.
static_assert(CountPlaced() == 31, "every placed start tag has exactly one rule");

// Attribute names that most pages use, sorted: an attribute of one of these names refers to
// the table's characters instead of a copy of its own.
constexpr std::u16string_view kCommonAttributeNames[] = {u"action",
                                                         u"align",
                                                         u"allowfullscreen",
                                                         u"alt",
                                                         u"aria-controls",
                                                         u"aria-expanded",
                                                         u"aria-hidden",
                                                         u"aria-label",
                                                         u"aria-labelledby",
                                                         u"async",
                                                         u"autocomplete",
                                                         u"bgcolor",
                                                         u"border",
                                                         u"cellpadding",
                                                         u"cellspacing",
                                                         u"charset",
                                                         u"checked",
                                                         u"class",
                                                         u"color",
                                                         u"colspan",
                                                         u"content",
                                                         u"crossorigin",
                                                         u"d",
                                                         u"data-src",
                                                         u"datetime",
                                                         u"defer",
                                                         u"dir",
                                                         u"disabled",
                                                         u"face",
                                                         u"fill",
                                                         u"for",
                                                         u"frameborder",
                                                         u"height",
                                                         u"hidden",
                                                         u"href",
                                                         u"http-equiv",
                                                         u"id",
                                                         u"integrity",
                                                         u"itemprop",
                                                         u"itemscope",
                                                         u"itemtype",
                                                         u"label",
                                                         u"lang",
                                                         u"loading",
                                                         u"maxlength",
                                                         u"media",
                                                         u"method",
                                                         u"name",
                                                         u"nonce",
                                                         u"onclick",
                                                         u"placeholder",
                                                         u"property",
                                                         u"readonly",
                                                         u"referrerpolicy",
                                                         u"rel",
                                                         u"role",
                                                         u"rowspan",
                                                         u"scrolling",
                                                         u"selected",
                                                         u"size",
                                                         u"sizes",
                                                         u"src",
                                                         u"srcset",
                                                         u"stroke",
                                                         u"style",
                                                         u"tabindex",
                                                         u"target",
                                                         u"title",
                                                         u"type",
                                                         u"valign",
                                                         u"value",
                                                         u"viewbox",
                                                         u"width",
                                                         u"xlink:href",
                                                         u"xmlns",
                                                         u"xmlns:xlink"};

// The strict comparison rejects equal neighbours as well. CommonAttributeName searches by halves,
// so a name out of order could be missed.
constexpr bool SortedNames() {
  for (size_t i = 1; i < std::size(kCommonAttributeNames); ++i)
    if (!(kCommonAttributeNames[i - 1] < kCommonAttributeNames[i])) return false;
  return true;
}
static_assert(SortedNames(), "the common attribute names are sorted and distinct");

// The table's copy of `name`, or an empty view.
std::u16string_view CommonAttributeName(std::u16string_view name) {
  // The search stops at the first entry not less than the name, so equality still has to be
  // tested: "aria" stops at "aria-controls" and yields the empty view. A view that is found refers
  // to static storage and stays valid for as long as any attribute uses it.
  const auto* const end = std::end(kCommonAttributeNames);
  const auto* found = std::lower_bound(std::begin(kCommonAttributeNames), end, name);
  return found != end && *found == name ? *found : std::u16string_view();
}

constexpr int32_t kHtmlTag = TagNumber("html");
constexpr int32_t kBodyTag = TagNumber("body");

}  // namespace

// tops_ starts with one slot for each table id, so the names outside the tag table get the ids
// from kTableIds upwards as Push appends their slots.
THtmlParser::THtmlParser() : reader_(std::make_unique<THtmlReader>()), tops_(kTableIds, kNone) {
  BindHandlers();
}

THtmlParser::~THtmlParser() = default;

namespace {

// The reader compares attribute names with kept names of small ASCII letters only.
bool ReaderCanSkipFor(const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) {
    if (name.empty()) return false;
    for (const char16_t c : name)
      if (c < u'a' || c > u'z') return false;
  }
  return true;
}

}  // namespace

// The handlers belong to the reader, not to the parser, so this must run again whenever reader_ is
// replaced; a new reader would otherwise report its events to nobody.
void THtmlParser::BindHandlers() {
  THtmlReader& r = *reader_;
  r.OnStartTag = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoStartTag>(this);
  r.OnAttributeStart = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoAttributeStart>(this);
  r.OnText = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoText>(this);
  r.OnEntityReference = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoEntityReference>(this);
  r.OnAttributeEnd = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoAttributeEnd>(this);
  r.OnStartTagEnd = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoStartTagEnd>(this);
  r.OnEndTag = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoEndTag>(this);
  r.OnComment = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoComment>(this);
  r.OnCDataSection = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoCDataSection>(this);
  r.OnDocType = TReaderEvent::Bind<THtmlParser, &THtmlParser::DoDocType>(this);
}

std::unique_ptr<TDocument> THtmlParser::Parse(std::u16string html) {
  // The page's text counts while the reader holds it.
  const size_t sourceBytes = html.size() * sizeof(char16_t);
  // The size was taken above because the string is moved into the reader when Run calls this
  // function.
  return Run([&html](THtmlReader& reader) { reader.SetSourceText(std::move(html)); }, sourceBytes);
}

// The reader works on the caller's bytes directly, so nothing is charged for them, and text and
// comment nodes may refer to them: the page must stay alive as long as the returned document.
// Where the reader cannot read the bytes exactly, the page is widened first and takes the route of
// Parse.
std::unique_ptr<TDocument> THtmlParser::ParseBytes(std::string_view page) {
  if (!THtmlReader::ReadsBytesExactly()) return Parse(platform::WidenSystem(page));
  return Run([page](THtmlReader& reader) { reader.SetSourceBytes(page); }, 0);
}

template <class F>
std::unique_ptr<TDocument> THtmlParser::Run(F setSource, size_t sourceBytes) {
  TMemoryBudget::Charge(sourceBytes);
  TMemoryBudget* const budget = TMemoryBudget::Current();
  std::exception_ptr failure;
  try {
    if (used_) {  // a later page starts from a reader in its initial state
      reader_ = std::make_unique<THtmlReader>();
      BindHandlers();
    }
    used_ = true;
    // The reader need not raise what the handlers would drop.
    reader_->SkipAttributesOtherThan(ReaderCanSkipFor(keptAttributes_) ? keptAttributes_
                                                                       : std::vector<std::u16string>());
    setSource(*reader_);
    document_ = DomImplementation::CreateEmptyDocument(nullptr);
    currentNode_ = document_.get();
    while (reader_->Read()) {
      if (budget != nullptr) budget->Check();
    }
  } catch (const std::bad_alloc&) {
    // Not the page's fault: a tree cut short by the memory would pass for the whole page
    // (its lines saved as the snapshot, or fewer new lines than there are).
    failure = std::current_exception();
  } catch (const TMemoryBudgetExceeded&) {
    // The same for a page past the conversion's budget.
    failure = std::current_exception();
  } catch (...) {
    // Whatever else stops the reading, the document holds what was built before it.
  }
  // The page's text and the index go now, not when the parser does: the caller goes on to
  // format the document while the parser may still be alive.
  reader_->SetSourceText(std::u16string());
  currentNode_ = nullptr;
  currentTag_ = nullptr;
  skippingAttribute_ = false;
  documentElement_ = nullptr;
  body_ = nullptr;
  open_ = {};
  top_ = nullptr;
  for (auto& positions : inSet_) positions = {};
  byName_ = {};
  tops_ = std::vector<uint32_t>(kTableIds, kNone);
  TMemoryBudget::Credit(sourceBytes + openCharged_ + namesCharged_);
  openCharged_ = namesCharged_ = 0;
  std::unique_ptr<TDocument> result = std::move(document_);
  if (failure) {
    result.reset();  // gives the memory back before the caller hears of it
    std::rethrow_exception(failure);
  }
  return result ? std::move(result) : DomImplementation::CreateEmptyDocument(nullptr);
}

const THtmlTag& THtmlParser::LookupTag(std::u16string_view name) {
  if (name.empty()) return HtmlTagList.LookupTag(name);
  const size_t slot = (name.size() ^ (static_cast<size_t>(name[0]) << 1) ^ (name.back() * 7u)) & 63;
  TTagCacheEntry& entry = tagCache_[slot];
  // Names are short: compared here, not by a library call.
  bool same = entry.Tag != nullptr && entry.Name.size() == name.size();
  for (size_t i = 0; same && i < name.size(); ++i) same = entry.Name[i] == name[i];
  if (!same) {
    entry.Tag = &HtmlTagList.LookupTag(name);
    entry.Name.assign(name);
  }
  return *entry.Tag;
}

// ---- the index of the open elements ----

uint32_t THtmlParser::NameIdOf(const TElement& element) const {
  // Must give the same id that Push used, or PopTo would restore the wrong slot of tops_. The
  // element has to have been pushed before, as the result of the find is used without a test.
  const int32_t tagNumber = element.TagNumber();
  if (tagNumber > 0 && static_cast<uint32_t>(tagNumber) < kTableIds) return static_cast<uint32_t>(tagNumber);
  return byName_.find(element.NodeName())->second;  // there since the element was pushed
}

// The element must already be in the tree, under the element on top of the stack or under the
// document when the stack is empty. PopTo relies on this: it finds the next open element through
// the parent.
void THtmlParser::Push(TElement* element) {
  const uint32_t pos = static_cast<uint32_t>(open_.size());
  uint32_t id;
  if (const int32_t tagNumber = element->TagNumber();
      tagNumber > 0 && static_cast<uint32_t>(tagNumber) < kTableIds) {
    // a table tag's name is the table's name, so its number stands for it
    id = static_cast<uint32_t>(tagNumber);
    // Positions are added in rising order, so the last one in each list is the nearest open member
    // of that set. kSetMask has 128 entries, so kTableIds must not exceed that.
    for (unsigned mask = kSetMask.Of[tagNumber], k = 0; mask != 0; mask >>= 1, ++k) {
      if ((mask & 1) == 0) continue;
      std::vector<uint32_t>& positions = inSet_[k];
      const size_t capacity = positions.capacity();
      positions.push_back(pos);
      // Room is charged when it grows, not per element: popping leaves a vector's capacity as it
      // is, so refilling the same room costs nothing more.
      if (positions.capacity() != capacity) {
        const size_t grown = (positions.capacity() - capacity) * sizeof(uint32_t);
        openCharged_ += grown;
        TMemoryBudget::Charge(grown);
      }
    }
  } else {
    std::u16string_view name = element->NodeName();
    auto it = byName_.find(name);
    // A name keeps its id and its charge until the page ends, even after its elements are closed;
    // opening it again finds the same slot.
    if (it == byName_.end()) {
      it = byName_.emplace(std::u16string(name), static_cast<uint32_t>(tops_.size())).first;
      tops_.push_back(kNone);
      constexpr size_t kEntryCost = 96;  // the map's node, its bucket, the string's room, the top
      namesCharged_ += kEntryCost + name.size() * sizeof(char16_t);
      TMemoryBudget::Charge(kEntryCost + name.size() * sizeof(char16_t));
    }
    id = it->second;
  }
  if (!open_.HasRoom()) {
    constexpr size_t grown = TOpenStack::kChunk * sizeof(TOpenElement) + sizeof(void*);
    openCharged_ += grown;
    TMemoryBudget::Charge(grown);
    open_.AddChunk();
  }
  assert(element->ParentNode() == (top_ != nullptr ? static_cast<TNode*>(top_) : document_.get()));
  // The entry saves the previous position of the same name before tops_ is overwritten, which
  // makes a chain. With html, body, div, div at 0 to 3, the slot for div holds 3, entry 3 holds 2
  // and entry 2 holds kNone; popping the inner div puts 2 back.
  open_.push_back({tops_[id]});
  tops_[id] = pos;
  top_ = element;
}

// Closes elements until `depth` of them are open; they stay in the tree. Returns the parent of the
// last one closed, or null when there was nothing to close, so a caller that may already be at
// that depth must use top_ instead.
TNode* THtmlParser::PopTo(size_t depth) {
  TNode* parent = nullptr;
  while (open_.size() > depth) {
    const TOpenElement& top = open_.back();
    const uint32_t id = NameIdOf(*top_);
    // The element on top has the highest position, so its entry is the last one in every set that
    // holds it.
    if (id < kTableIds)
      for (unsigned mask = kSetMask.Of[id], k = 0; mask != 0; mask >>= 1, ++k)
        if (mask & 1) inSet_[k].pop_back();
    tops_[id] = top.PrevSameName;
    open_.pop_back();
    parent = top_->ParentNode();
    // The parent of the bottom element is the document, which is no element, so the cast is made
    // only while something is still open.
    top_ = open_.empty() ? nullptr : static_cast<TElement*>(parent);
  }
  return parent;
}

// Finds or creates the body without touching the stack or currentNode_, so content can be put
// there while the parser stays where it is. The result is kept for the rest of the page.
TElement* THtmlParser::BodySection() {
  if (body_ != nullptr) return body_;
  if (documentElement_ == nullptr) {
    documentElement_ = document_->AppendChild(document_->CreateElementOfStaticName(u"html", kHtmlTag));
  }
  const TNodeList& children = documentElement_->ChildNodes();
  // The top element need not be html: when a page starts with a b element and goes on with a div,
  // the body is created inside that b.
  for (int32_t i = 0, n = children.Length(); i < n && body_ == nullptr; ++i) {
    TNode* child = children.Item(i);
    if (child->NodeType() == ELEMENT_NODE && child->NodeName() == u"body")
      body_ = static_cast<TElement*>(child);
  }
  if (body_ == nullptr)
    body_ = documentElement_->AppendChild(document_->CreateElementOfStaticName(u"body", kBodyTag));
  return body_;
}

// Both elements may have been closed already, or lie below others still open. Emptying the stack
// and pushing the two again covers either case and leaves the stack, the index and currentNode_ in
// agreement.
void THtmlParser::EnterBodySection() {
  TElement* body = BodySection();
  PopTo(0);
  Push(documentElement_);
  Push(body);
  currentNode_ = body;
}

// ---- the handlers ----

void THtmlParser::DoStartTag(THtmlReader& sender) {
  std::u16string_view name = sender.NodeName();
  currentTag_ = &LookupTag(name);
  const int32_t tag = currentTag_->Number;
  const TPlacement placement = tag > 0 && tag < 128 ? kPlacement.Of[tag] : kNotPlaced;
  if (placement != kNotPlaced) {
    // The nearest open element of the rule's set; without one, the body section.
    if (inSet_[placement].empty()) {
      EnterBodySection();
    } else {
      // The + 1 keeps the parent itself open. With html, body, ul, li, b at 0 to 4, a new li finds
      // ul at 2; PopTo(3) closes b and the old li, and the new one goes under ul. If ul is already
      // on top nothing is closed and PopTo returns null, hence top_ on the next line.
      PopTo(inSet_[placement].back() + 1);
      currentNode_ = top_;
    }
  } else if (currentNode_ == document_.get() && documentElement_ != nullptr) {
    // The document holds one element only; a page going on after its top element closed
    // (or that began with something else) continues in the body section.
    EnterBodySection();
  }
  // Noted before currentNode_ moves on to the new element.
  const bool atTop = currentNode_ == document_.get();
  // A name of the tag table is that row's name, exactly: the element refers to the table's.
  TElement* element =
      currentNode_->AppendChild(tag != 0 ? document_->CreateElementOfStaticName(currentTag_->Name, tag)
                                         : document_->CreateElement(name));
  if (atTop) documentElement_ = element;
  // Has to follow AppendChild, because Push expects the element to have its parent.
  Push(element);
  currentNode_ = element;
}

void THtmlParser::DoStartTagEnd(THtmlReader& sender) {
  skippingAttribute_ = false;
  if (sender.IsEmptyElement() || (currentTag_ != nullptr && kEmptyTags.Has(currentTag_->Number))) {
    // Closes just the element this start tag opened. The parent is read first, and PopTo then
    // takes that one entry off the stack.
    if (currentNode_->NodeType() == ELEMENT_NODE && top_ == currentNode_) {
      currentNode_ = currentNode_->ParentNode();
      PopTo(open_.size() - 1);
    }
  }
  currentTag_ = nullptr;
}

void THtmlParser::DoEndTag(THtmlReader& sender) {
  uint32_t id;
  if (const int32_t tag = LookupTag(sender.NodeName()).Number;
      tag > 0 && static_cast<uint32_t>(tag) < kTableIds) {
    id = static_cast<uint32_t>(tag);
  } else {
    // A name outside the tag table has an id only if it was opened on this page; an end tag
    // without one is ignored.
    auto it = byName_.find(sender.NodeName());
    if (it == byName_.end()) return;
    id = it->second;
  }
  const uint32_t pos = tops_[id];
  if (pos == kNone) return;
  // Also closes whatever was opened inside: with b at 2 and i at 3, the end of b closes both, and
  // a later end of i finds no open i and does nothing. Closing the bottom element makes the
  // document the current node.
  currentNode_ = PopTo(pos);
}

void THtmlParser::DoAttributeStart(THtmlReader& sender) {
  // Run catches this, ends the reading and returns the tree built so far.
  if (currentNode_->NodeType() != ELEMENT_NODE) throw std::logic_error("attribute outside a start tag");
  // An empty list keeps all attributes; otherwise those not named in it get no node.
  if (!keptAttributes_.empty() &&
      std::find(keptAttributes_.begin(), keptAttributes_.end(), sender.NodeName()) == keptAttributes_.end()) {
    // currentNode_ stays on the element here, so without the flag the attribute's value would be
    // added as content of the element.
    skippingAttribute_ = true;
    return;
  }
  const std::u16string_view common = CommonAttributeName(sender.NodeName());
  std::unique_ptr<TAttr> attr = common.empty() ? document_->CreateAttribute(sender.NodeName())
                                               : document_->CreateAttributeOfStaticName(common);
  // The element owns the attribute after the move, so the pointer is taken before. While it is the
  // current node, text and entity references become the attribute's children.
  TAttr* current = attr.get();
  // A name repeated in one start tag: the later attribute takes the earlier one's place, and
  // the earlier one, handed back here, is destroyed.
  static_cast<TElement*>(currentNode_)->SetAttributeNode(std::move(attr));
  currentNode_ = current;
}

void THtmlParser::DoAttributeEnd(THtmlReader&) {
  skippingAttribute_ = false;
  // For a skipped attribute the current node is still the element and must not change.
  if (currentNode_->NodeType() == ATTRIBUTE_NODE)
    currentNode_ = static_cast<TAttr*>(currentNode_)->OwnerElement();
}

void THtmlParser::AppendContent(std::unique_ptr<TNode>&& node) {
  // At document level the document takes text and comments; an entity reference or a CDATA
  // section goes to the body section instead, and the current node stays.
  if (currentNode_ == document_.get() && !document_->CanInsert(node.get()))
    BodySection()->AppendChild(std::move(node));
  else
    currentNode_->AppendChild(std::move(node));
}

// A value of a page read as bytes stays in the page (which outlives the document in a
// conversion, see ParseBytes) instead of a widened copy in the tree.
void THtmlParser::DoText(THtmlReader& sender) {
  if (skippingAttribute_) return;
  bool ascii;
  const std::string_view raw = sender.RawValue(ascii);
  if (raw.data() == nullptr)
    AppendContent(document_->CreateTextNode(sender.NodeValue()));
  else if (ascii)
    AppendContent(document_->CreateTextNodeOfAscii(raw));
  else
    AppendContent(document_->CreateTextNodeOfBytes(raw, sender.ValueUnits()));
}

void THtmlParser::DoEntityReference(THtmlReader& sender) {
  if (skippingAttribute_) return;
  AppendContent(document_->CreateEntityReference(sender.NodeName()));
}

void THtmlParser::DoComment(THtmlReader& sender) {
  bool ascii;
  const std::string_view raw = sender.RawValue(ascii);
  if (raw.data() == nullptr)
    AppendContent(document_->CreateComment(sender.NodeValue()));
  else if (ascii)
    AppendContent(document_->CreateCommentOfAscii(raw));
  else
    AppendContent(document_->CreateCommentOfBytes(raw, sender.ValueUnits()));
}

void THtmlParser::DoCDataSection(THtmlReader& sender) {
  AppendContent(document_->CreateCDATASection(sender.NodeValue()));
}

void THtmlParser::DoDocType(THtmlReader& sender) {
  // Set on the document itself, wherever the current node is, so a doctype in the middle of a page
  // does not disturb the open elements.
  document_->SetDocType(
      DomImplementation::CreateDocumentType(sender.NodeName(), sender.PublicID(), sender.SystemID()));
}

}  // namespace pv::html
