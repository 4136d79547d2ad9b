#include "html/DomCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "html/DomDump.h"
#include "html/MemoryBudget.h"
#include "platform/CodePage.h"
#include "platform/Sanitizer.h"

namespace pv::html {
namespace {

std::unique_ptr<TDocument> NewDocument() {
  // The null argument stands for "no doctype". Tests about foreign nodes call this twice, since
  // two documents never share an owner.
  return DomImplementation::CreateEmptyDocument(nullptr);
}

// Runs `f` and returns the DomException code it throws, or 0.
template <class F>
int32_t CodeOf(F&& f) {
  // Only DomException is turned into a number; another exception type passes through and fails the
  // test. 0 is free to mean "nothing thrown" because the codes tested here start at 1.
  try {
    f();
  } catch (const DomException& e) {
    return e.Code();
  }
  return 0;
}

std::string Dump(const TNode& node) {
  // In the compact form, children stand in parentheses, attributes in square brackets and text in
  // quotes: r(n a(deep)) is r with the children n and a, where a holds deep.
  return DumpCompact(node);
}

TEST(DomException, CarriesCodeAndFixedMessage) {
  struct Case {
    int32_t code;
    std::string message;
  };
  // Messages are compared to the letter, including the space that ends the one for code 3.
  const Case cases[] = {
      {1, "Index or size is negative, or greater than the allowed value"},
      {3, "Node is inserted somewhere it doesn't belong "},
      {4, "Node is used in a different document than the one that created it"},
      {7, "An attempt is made to modify an object where modifications are not allowed"},
      {8, "An attempt is made to reference a node in a context where it does not exist"},
      {9, "Implementation does not support the requested type of object or operation"},
      {10, "An attempt is made to add an attribute that is already in use elsewhere"},
      {14,
       "An attempt is made to create or change an object in a way which is incorrect with regard to "
       "namespaces"},
      {15, "A parameter or an operation is not supported by the underlying object"},
  };
  for (const Case& c : cases) {
    DomException e(c.code);
    EXPECT_EQ(e.Code(), c.code);
    EXPECT_EQ(std::string(e.what()), c.message) << c.code;
  }
  // The table leaves out codes 2, 5, 6, 11, 12 and 13; this loop still demands some text for them.
  // The neighbours 0 and 16 give an empty string.
  for (int32_t code = 1; code <= 15; ++code) EXPECT_NE(std::string(DomException::Message(code)), "") << code;
  EXPECT_EQ(std::string(DomException::Message(0)), "");
  EXPECT_EQ(std::string(DomException::Message(16)), "");
}

TEST(Document, EmptyDocument) {
  auto doc = NewDocument();
  EXPECT_EQ(doc->NodeType(), DOCUMENT_NODE);
  EXPECT_EQ(doc->NodeName(), u"#document");
  EXPECT_EQ(doc->NodeValue(), u"");
  EXPECT_EQ(doc->ChildNodes().Length(), 0);
  EXPECT_EQ(doc->FirstChild(), nullptr);
  EXPECT_EQ(doc->DocumentElement(), nullptr);
  EXPECT_EQ(doc->DocType(), nullptr);
  // A document is its own owner here, where the W3C DOM would answer null. Code that compares
  // owners can thus treat the document like its nodes.
  EXPECT_EQ(doc->OwnerDocument(), doc.get());
  EXPECT_EQ(doc->ParentNode(), nullptr);
  EXPECT_EQ(doc->Attributes(), nullptr);
}

TEST(Node, KindsNamesAndValues) {
  auto doc = NewDocument();
  struct Case {
    std::unique_ptr<TNode> node;
    int32_t type;
    std::u16string name, value;
  };
  // Case holds a unique_ptr and cannot be copied, so the rows are built in place in a plain array;
  // a vector filled from an initializer list would need copies.
  Case cases[] = {
      {doc->CreateElement(u"div"), ELEMENT_NODE, u"div", u""},
      {doc->CreateAttribute(u"href"), ATTRIBUTE_NODE, u"href", u""},
      {doc->CreateTextNode(u"t"), TEXT_NODE, u"#text", u"t"},
      {doc->CreateCDATASection(u"c"), CDATA_SECTION_NODE, u"#cdata-section", u"c"},
      {doc->CreateEntityReference(u"amp"), ENTITY_REFERENCE_NODE, u"amp", u""},
      {doc->CreateProcessingInstruction(u"xml", u"v=1"), PROCESSING_INSTRUCTION_NODE, u"xml", u"v=1"},
      {doc->CreateComment(u"m"), COMMENT_NODE, u"#comment", u"m"},
      {DomImplementation::CreateDocumentType(u"html", u"p", u"s"), DOCUMENT_TYPE_NODE, u"html", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.node->NodeType(), c.type);
    EXPECT_EQ(c.node->NodeName(), c.name) << c.type;
    EXPECT_EQ(c.node->NodeValue(), c.value) << c.type;
    EXPECT_EQ(c.node->ParentNode(), nullptr);
    // An element has a map even when it holds no attributes, as the div does here; for the other
    // kinds the pointer is null, so callers must test it before use.
    EXPECT_EQ(c.node->Attributes() != nullptr, c.type == ELEMENT_NODE);
  }
}

TEST(Node, WritingNodeValue) {
  auto doc = NewDocument();
  auto text = doc->CreateTextNode(u"a");
  text->SetNodeValue(u"b");
  EXPECT_EQ(text->Data(), u"b");
  // Writing through the node value changes the same data that Data() and Length() read.
  EXPECT_EQ(text->Length(), 1);
  auto comment = doc->CreateComment(u"a");
  comment->SetNodeValue(u"cc");
  EXPECT_EQ(comment->NodeValue(), u"cc");

  // The order counts: the check at the end of this test takes the processing instruction by its
  // index, 2.
  std::unique_ptr<TNode> refused[] = {doc->CreateElement(u"p"), doc->CreateEntityReference(u"amp"),
                                      doc->CreateProcessingInstruction(u"t", u"d"),
                                      DomImplementation::CreateDocumentType(u"html", u"", u"")};
  for (auto& node : refused) EXPECT_EQ(CodeOf([&] { node->SetNodeValue(u"x"); }), 7) << node->NodeType();
  EXPECT_EQ(CodeOf([&] { doc->SetNodeValue(u"x"); }), 7);
  // The refused write must not have touched the old value.
  EXPECT_EQ(refused[2]->NodeValue(), u"d");
}

TEST(Document, AcceptsTextCommentInstructionAndOneElement) {
  auto doc = NewDocument();
  // Text directly under the document is accepted, which the W3C DOM would refuse.
  doc->AppendChild(doc->CreateTextNode(u"t"));
  doc->AppendChild(doc->CreateComment(u"c"));
  doc->AppendChild(doc->CreateProcessingInstruction(u"xml", u"v"));
  // The result has the type of the node passed in, here TElement. It is a plain pointer, valid as
  // long as something still owns the node.
  TElement* html = doc->AppendChild(doc->CreateElement(u"html"));
  EXPECT_EQ(doc->DocumentElement(), html);
  EXPECT_EQ(html->ParentNode(), doc.get());

  auto second = doc->CreateElement(u"body");
  // std::move alone takes nothing: the pointer is emptied only if AppendChild accepts the node.
  // The code is 3 because the document already has its one element, html.
  EXPECT_EQ(CodeOf([&] { doc->AppendChild(std::move(second)); }), 3);
  ASSERT_NE(second, nullptr);  // a refused node stays with the caller
  EXPECT_EQ(second->ParentNode(), nullptr);
  // These nodes are temporaries: after the refusal they are still owned here and are freed at the
  // end of the statement.
  EXPECT_EQ(CodeOf([&] { doc->AppendChild(doc->CreateCDATASection(u"x")); }), 3);
  EXPECT_EQ(CodeOf([&] { doc->AppendChild(doc->CreateEntityReference(u"amp")); }), 3);
  EXPECT_EQ(CodeOf([&] { doc->AppendChild(doc->CreateAttribute(u"a")); }), 3);
  EXPECT_EQ(Dump(*doc), "\"t\" <!--c--> <?xml v?> html");
}

TEST(Node, LeafKindsAcceptNoChildren) {
  auto doc = NewDocument();
  std::unique_ptr<TNode> leaves[] = {doc->CreateTextNode(u"t"), doc->CreateCDATASection(u"c"),
                                     doc->CreateComment(u"m"), doc->CreateEntityReference(u"amp"),
                                     doc->CreateProcessingInstruction(u"t", u"d")};
  // A text node is the most widely accepted child in these tests, so its refusal shows that the
  // parent takes none at all.
  for (auto& leaf : leaves) {
    EXPECT_EQ(CodeOf([&] { leaf->AppendChild(doc->CreateTextNode(u"x")); }), 3) << leaf->NodeType();
    EXPECT_EQ(leaf->ChildNodes().Length(), 0);
  }
  // An attribute is no leaf, but it takes only text and entity references. The final length of 2
  // proves that the three refused nodes left no trace.
  auto attr = doc->CreateAttribute(u"a");
  attr->AppendChild(doc->CreateTextNode(u"x"));
  attr->AppendChild(doc->CreateEntityReference(u"amp"));
  EXPECT_EQ(CodeOf([&] { attr->AppendChild(doc->CreateCDATASection(u"c")); }), 3);
  EXPECT_EQ(CodeOf([&] { attr->AppendChild(doc->CreateElement(u"b")); }), 3);
  EXPECT_EQ(CodeOf([&] { attr->AppendChild(doc->CreateComment(u"c")); }), 3);
  EXPECT_EQ(attr->ChildNodes().Length(), 2);
}

TEST(Node, RefusesItselfAndItsAncestors) {
  auto doc = NewDocument();
  TElement* a = doc->AppendChild(doc->CreateElement(u"a"));
  TElement* b = a->AppendChild(doc->CreateElement(u"b"));
  TElement* c = b->AppendChild(doc->CreateElement(u"c"));
  // This form takes a plain pointer to a node that is already in the tree, so a success would move
  // it. Putting a under its own descendant c would cut the branch off from the document and close
  // it into a ring.
  EXPECT_EQ(CodeOf([&] { c->AppendChild(a); }), 3);
  EXPECT_EQ(CodeOf([&] { c->AppendChild(b); }), 3);
  EXPECT_EQ(CodeOf([&] { c->AppendChild(c); }), 3);
  // The reference c is a true child of b, so the refusal comes from inserting b into itself and
  // not from a bad reference.
  EXPECT_EQ(CodeOf([&] { b->InsertBefore(b, c); }), 3);
  EXPECT_EQ(Dump(*doc), "a(b(c))");
  // a node without children that is not this node passes the test
  TElement* d = a->AppendChild(doc->CreateElement(u"d"));
  // The node leaves a's list as it enters c's, so a is left with b alone: a(b d) becomes
  // a(b(c(d))).
  c->AppendChild(d);
  EXPECT_EQ(Dump(*doc), "a(b(c(d)))");
}

TEST(Node, NodeOfAnotherDocumentFailsWithCode4BeforeAnyOtherTest) {
  auto doc = NewDocument();
  auto other = NewDocument();
  // Held by doc and passed to the other document further down; the refusal there must leave it
  // where it is.
  TElement* root = doc->AppendChild(doc->CreateElement(u"r"));
  auto text = doc->CreateTextNode(u"t");
  EXPECT_EQ(CodeOf([&] { root->AppendChild(other->CreateElement(u"x")); }), 4);
  // a text node would refuse with 3, and the reference is no child (8): 4 comes first
  EXPECT_EQ(CodeOf([&] { text->InsertBefore(other->CreateElement(u"x"), other.get()); }), 4);
  EXPECT_EQ(CodeOf([&] { other->AppendChild(root); }), 4);
  EXPECT_EQ(Dump(*doc), "r");
}

TEST(Node, InsertBeforeItselfChangesNothing) {
  auto doc = NewDocument();
  TElement* root = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = root->AppendChild(doc->CreateElement(u"a"));
  // With the node as its own reference there is nothing to move, and the node itself is returned.
  EXPECT_EQ(root->InsertBefore(a, a), a);
  auto loose = doc->CreateElement(u"loose");
  TElement* raw = loose.get();
  // The reference is not a child of root, which would otherwise mean code 8, so the test for "same
  // node" has to come before the search for the reference. The plain pointer is taken beforehand
  // because std::move(loose) and raw are arguments of one call.
  EXPECT_EQ(root->InsertBefore(std::move(loose), raw), raw);
  ASSERT_NE(loose, nullptr);  // not inserted, so still the caller's
  EXPECT_EQ(loose->ParentNode(), nullptr);
  EXPECT_EQ(Dump(*doc), "r(a)");
}

TEST(Node, MovesWithinAndBetweenParents) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  r->AppendChild(doc->CreateElement(u"b"));
  TElement* c = r->AppendChild(doc->CreateElement(u"c"));
  // Each step starts from the result of the one before: a b c, then c a b, then a b c again, then
  // b c a, and last a goes below c.
  EXPECT_EQ(r->InsertBefore(c, a), c);
  EXPECT_EQ(Dump(*r), "r(c a b)");
  // Appending a node that is already a child moves it to the end and does not add it twice.
  r->AppendChild(c);
  EXPECT_EQ(Dump(*r), "r(a b c)");
  r->AppendChild(a);
  EXPECT_EQ(Dump(*r), "r(b c a)");
  c->AppendChild(a);
  EXPECT_EQ(Dump(*r), "r(b c(a))");
  EXPECT_EQ(a->ParentNode(), c);
}

TEST(Node, ReferenceThatIsNoChildFailsWithCode8AndLeavesTheNodeWithTheCaller) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  // A grandchild of r: the reference must be a direct child, and being somewhere below is not
  // enough.
  TElement* deep = a->AppendChild(doc->CreateElement(u"deep"));
  auto n = doc->CreateElement(u"n");
  EXPECT_EQ(CodeOf([&] { r->InsertBefore(std::move(n), deep); }), 8);
  ASSERT_NE(n, nullptr);
  // Here the node to insert already has a place in the tree. The reference must be checked before
  // deep is unlinked from a, or the failed call would lose it from the dump.
  EXPECT_EQ(CodeOf([&] { r->InsertBefore(deep, doc.get()); }), 8);
  EXPECT_EQ(Dump(*doc), "r(a(deep))");
  // The node refused above is still whole and can be inserted with a valid reference.
  r->InsertBefore(std::move(n), a);
  EXPECT_EQ(Dump(*doc), "r(n a(deep))");
}

TEST(Node, RemoveChildHandsTheNodeBackWithItsChildren) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  a->AppendChild(doc->CreateTextNode(u"x"));
  TElement* b = r->AppendChild(doc->CreateElement(u"b"));
  // The document is r's parent, and in the next line a is b's sibling. Neither is a child, so both
  // give 8 and nothing is removed.
  EXPECT_EQ(CodeOf([&] { r->RemoveChild(doc.get()); }), 8);
  EXPECT_EQ(CodeOf([&] { b->RemoveChild(a); }), 8);
  // The parent gives up ownership through the result. Dropping it would free a and its text; while
  // it is held, the pointer a stays valid.
  std::unique_ptr<TNode> removed = r->RemoveChild(a);
  EXPECT_EQ(removed.get(), a);
  EXPECT_EQ(a->ParentNode(), nullptr);
  EXPECT_EQ(Dump(*removed), "a(\"x\")");
  EXPECT_EQ(Dump(*doc), "r(b)");
  // The subtree goes back in as one piece, still with its text child.
  r->InsertBefore(std::move(removed), b);
  EXPECT_EQ(Dump(*doc), "r(a(\"x\") b)");
}

TEST(NodeList, ItemOutsideTheListIsNone) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  // With a single child, -1 and 1 are the nearest indexes outside the list, and both give null
  // instead of throwing.
  EXPECT_EQ(r->ChildNodes().Item(0), a);
  EXPECT_EQ(r->ChildNodes().Item(-1), nullptr);
  EXPECT_EQ(r->ChildNodes().Item(1), nullptr);
  EXPECT_EQ(r->ChildNodes().OwnerNode(), r);
  EXPECT_EQ(r->ChildNodes().IndexOf(a), 0);
  EXPECT_EQ(r->ChildNodes().IndexOf(r), -1);
}

// A view keeps its place for a walk by index, and notices when the list changes under it.
TEST(NodeList, ViewFollowsChangesOfTheList) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  TElement* b = r->AppendChild(doc->CreateElement(u"b"));
  TElement* c = r->AppendChild(doc->CreateElement(u"c"));
  // One reference is kept through all the changes below, so what it remembers from an earlier call
  // could go stale.
  const TNodeList& view = r->ChildNodes();
  // Asked first so that the view has a place to remember, index 2 on c, before the insertion
  // shifts c to index 3.
  EXPECT_EQ(view.Item(2), c);
  auto d = doc->CreateElement(u"d");
  TElement* dp = r->InsertBefore(std::move(d), a);  // d a b c
  EXPECT_EQ(view.Length(), 4);
  EXPECT_EQ(view.Item(2), b);
  EXPECT_EQ(view.Item(3), c);
  r->RemoveChild(b);  // d a c; the view's place was on b
  EXPECT_EQ(view.Item(2), c);
  EXPECT_EQ(view.Item(1), a);
  EXPECT_EQ(view.IndexOf(c), 2);
  EXPECT_EQ(view.IndexOf(b), -1);
  // The sibling links are checked apart from access by index, since a removal must mend both.
  // After b is gone, a must lead straight to c, and c to nothing.
  const struct {
    TNode* Node;
    TNode* Next;
  } links[] = {{dp, a}, {a, c}, {c, nullptr}};
  for (const auto& link : links) EXPECT_EQ(link.Node->NextSibling(), link.Next) << Dump(*link.Node);
  EXPECT_EQ(r->FirstChild(), dp);
  EXPECT_EQ(r->LastChild(), c);
  EXPECT_EQ(r->ChildCount(), 3);
  EXPECT_EQ(dp->FirstChild(), nullptr);
  EXPECT_EQ(doc->NextSibling(), nullptr);
}

// The view's place is after the removed child: the items behind it move up by one.
TEST(NodeList, RemovingAnEarlierChildMovesTheLaterItemsUp) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  TElement* b = r->AppendChild(doc->CreateElement(u"b"));
  TElement* c = r->AppendChild(doc->CreateElement(u"c"));
  TElement* d = r->AppendChild(doc->CreateElement(u"d"));
  const TNodeList& view = r->ChildNodes();
  EXPECT_EQ(view.Item(2), c);
  std::unique_ptr<TNode> removed = r->RemoveChild(a);
  EXPECT_EQ(view.Item(2), d);
  EXPECT_EQ(view.Item(1), c);
  EXPECT_EQ(view.Item(0), b);
}

// Data held as ASCII bytes of a page reads as the same characters and widens when asked.
TEST(CharacterData, AsciiDataHeldWhereItIs) {
  auto doc = NewDocument();
  // The text starts at byte 3, after <p>, and has 10 characters. The comment's data starts at byte
  // 21, after </p> and <!--, and has 6 with its two spaces. The string must outlive the nodes as
  // long as they refer to it.
  const std::string page = "<p>plain text</p><!-- note -->";
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TTextNode* text = r->AppendChild(doc->CreateTextNodeOfAscii(std::string_view(page).substr(3, 10)));
  TComment* comment = r->AppendChild(doc->CreateCommentOfAscii(std::string_view(page).substr(21, 6)));
  // Equal addresses prove that the node points into the page and holds no copy. This has to be
  // checked before Data() is called, which ends that state.
  EXPECT_EQ(text->AsciiData().data(), page.data() + 3);
  EXPECT_EQ(text->Length(), 10);
  EXPECT_EQ(text->NodeValue(), u"plain text");
  EXPECT_EQ(Dump(*text->CloneNode(false)), "\"plain text\"");
  std::unique_ptr<TAttr> attr = doc->CreateAttribute(u"href");
  // Takes "plain", the first five characters of the text; with the entity reference after it the
  // value reads plain&.
  attr->AppendChild(doc->CreateTextNodeOfAscii(std::string_view(page).substr(3, 5)));
  attr->AppendChild(doc->CreateEntityReference(u"amp"));
  EXPECT_EQ(attr->NodeValue(), u"plain&");
  EXPECT_EQ(text->Data(), u"plain text");  // widened for good: no longer the page's bytes
  EXPECT_EQ(text->AsciiData().data(), nullptr);
  EXPECT_EQ(comment->Data(), u" note ");
  EXPECT_EQ(Dump(*r), "r(\"plain text\" <!-- note -->)");
  EXPECT_EQ(doc->CreateTextNodeOfAscii("")->Data(), u"");
  // Bytes of the system code page (UTF-8 here) are widened through it.
  ASSERT_TRUE(platform::SelectSystemCodePage("UTF-8"));
  const std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";
  // The 6 is the length after conversion: c, a, f, é, a space and €. The string itself has 9
  // bytes, as é takes two and € three.
  std::unique_ptr<TTextNode> bytes = doc->CreateTextNodeOfBytes(utf8, 6);
  // Starts as true, so the false expected below must have been set by PageBytes.
  bool ascii = true;
  EXPECT_EQ(bytes->PageBytes(ascii).data(), utf8.data());
  EXPECT_FALSE(ascii);
  // The data is still held as page bytes, but they are not all ASCII, so this accessor has nothing
  // to offer. A caller that can handle both kinds uses PageBytes and its flag.
  EXPECT_EQ(bytes->AsciiData().data(), nullptr);
  EXPECT_EQ(bytes->Length(), 6);
  std::unique_ptr<TAttr> title = doc->CreateAttribute(u"title");
  TTextNode* value = title->AppendChild(doc->CreateTextNodeOfBytes(utf8, 6));
  EXPECT_EQ(title->NodeValue(), u"caf\u00e9 \u20ac");
  EXPECT_NE(value->PageBytes(ascii).data(), nullptr);  // the value was read, not widened for good
  EXPECT_EQ(bytes->Data(), u"caf\u00e9 \u20ac");
  EXPECT_EQ(bytes->PageBytes(ascii).data(), nullptr);
}

// Names of constant tables are referred to, not copied, and behave as any other name.
TEST(Element, StaticNamesAreReferredTo) {
  auto doc = NewDocument();
  // Static, so the characters outlive the nodes. A name passed this way must not be a temporary,
  // since the node keeps only a reference to it.
  static constexpr std::u16string_view kDiv = u"div";
  static constexpr std::u16string_view kHref = u"href";
  TElement* div = doc->AppendChild(doc->CreateElementOfStaticName(kDiv));
  // Comparing addresses and not text is what tells a reference from a copy.
  EXPECT_EQ(div->NodeName().data(), kDiv.data());
  EXPECT_EQ(div->LocalName(), u"div");
  EXPECT_EQ(div->Prefix(), u"");
  std::unique_ptr<TAttr> href = doc->CreateAttributeOfStaticName(kHref);
  href->AppendChild(doc->CreateTextNode(u"x.html"));
  EXPECT_EQ(div->SetAttributeNode(std::move(href)), nullptr);
  ASSERT_NE(div->GetAttributeNode(u"href"), nullptr);
  // The name still refers to the constant after the attribute has moved into the element's map.
  EXPECT_EQ(div->GetAttributeNode(u"href")->NodeName().data(), kHref.data());
  EXPECT_EQ(div->GetAttributeNode(u"href")->NodeValue(), u"x.html");
  // The href is missing although the copy is deep: cloning an element leaves its attributes out.
  EXPECT_EQ(Dump(*div->CloneNode(true)), "div");
  // The tag number given stays with the element, whatever it goes through; others have none.
  TElement* numbered = div->AppendChild(doc->CreateElementOfStaticName(kDiv, 37));
  numbered->AppendChild(doc->CreateTextNode(u"t"));
  numbered->SetAttributeNode(doc->CreateAttribute(u"id"));
  EXPECT_EQ(numbered->TagNumber(), 37);
  EXPECT_EQ(numbered->NodeName(), u"div");
  // 0 stands for "no number", both for a static name given without one and for an ordinary name.
  EXPECT_EQ(div->TagNumber(), 0);
  EXPECT_EQ(doc->CreateElement(u"div")->TagNumber(), 0);
}

// An element keeps its name (a row of the static names, or characters beside it), number and
// child count in one word until it needs a record (attributes; a namespace or prefix; another
// name for a number already named; a name too long for its block): whatever it went through,
// it reads the same.
TEST(Element, NamesAndCountsReadTheSameInTheWordAndInARecord) {
  auto doc = NewDocument();
  static constexpr std::u16string_view kName = u"q";
  static constexpr std::u16string_view kOther = u"blockquote";
  const std::u16string longName(20000, u'n');  // more than a quarter block: on the heap
  // Numbers beyond the tag table's, so that these tests name them first.
  struct TCase {
    std::u16string_view Name;
    int32_t Number;  // -100: made by CreateElement, -200: by CreateElementNS without a namespace
    int32_t Kept;    // the number TagNumber gives
  } cases[] = {
      {kName, 1990, 1990},
      {kOther, 1990, 1990},  // the number is named already: a record
      {kOther, 1991, 1991},
      {kOther.substr(0, 5), 1991, 1991},  // the same characters, fewer of them: a record
      {kName, 0, 0},
      {kName, 2047, 2047},
      {kName, 2048, 2048},
      {kName, (1 << 28) - 1, (1 << 28) - 1},
      {kName, 1 << 28, 0},
      {kName, -3, 0},
      {u"", 0, 0},
      {u"", 42, 42},
      {u"x-custom", -100, 0},
      {u"x-custom", -200, 0},
      {longName, -100, 0},
  };
  auto make = [&](const TCase& c) {
    if (c.Number == -100) return doc->CreateElement(c.Name);
    if (c.Number == -200) return doc->CreateElementNS(u"", c.Name);
    return doc->CreateElementOfStaticName(c.Name, c.Number);
  };
  TElement* root = doc->AppendChild(doc->CreateElement(u"r"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Number) + " " + std::to_string(c.Name.size()));
    TElement* e = root->AppendChild(make(c));
    for (int i = 0; i < 3; ++i) e->AppendChild(doc->CreateTextNode(u"t"));
    EXPECT_EQ(e->NodeName(), c.Name);
    EXPECT_EQ(e->LocalName(), c.Name);
    EXPECT_EQ(e->TagNumber(), c.Kept);
    EXPECT_EQ(e->ChildNodes().Length(), 3);
    e->SetAttributeNode(doc->CreateAttribute(u"id"));  // now in a record
    EXPECT_EQ(e->NodeName(), c.Name);
    EXPECT_EQ(e->TagNumber(), c.Kept);
    EXPECT_EQ(e->ChildNodes().Length(), 3);
    e->RemoveChild(e->FirstChild());
    e->AppendChild(make(c))->AppendChild(doc->CreateTextNode(u"u"));
    EXPECT_EQ(e->ChildNodes().Length(), 3);
    EXPECT_EQ(e->ChildNodes().Item(2)->ChildNodes().Length(), 1);
    EXPECT_EQ(e->LastChild()->NodeName(), c.Name);
    EXPECT_EQ(e->Prefix(), u"");
    EXPECT_EQ(e->NamespaceURI(), u"");
    EXPECT_TRUE(e->HasAttribute(u"id"));
    EXPECT_EQ(e->GetAttributeNode(u"id")->NodeName(), u"id");
  }
  EXPECT_EQ(root->ChildNodes().Length(), static_cast<int32_t>(std::size(cases)));
  EXPECT_EQ(root->NodeName(), u"r");
  // Nodes that hold no children take none, wherever they keep their data.
  TTextNode* text = root->AppendChild(doc->CreateTextNodeOfAscii("ascii"));
  EXPECT_EQ(text->LastChild(), nullptr);
  EXPECT_EQ(text->ChildCount(), 0);
  EXPECT_EQ(text->ParentNode(), root);
  EXPECT_EQ(text->Prefix(), u"");
  // Many names beside their nodes, over many blocks, each its own.
  auto nameOf = [](int i) {
    const std::string digits = std::to_string(i);
    return u"e" + std::u16string(digits.begin(), digits.end());
  };
  TElement* many = root->AppendChild(doc->CreateElement(u"many"));
  for (int i = 0; i < 20000; ++i) many->AppendChild(doc->CreateElement(nameOf(i)));
  int i = 0;
  for (const TNode* e = many->FirstChild(); e != nullptr; e = e->NextSibling(), ++i)
    ASSERT_EQ(e->NodeName(), nameOf(i));
  EXPECT_EQ(i, 20000);
}

// Names without a number are found by the address of their characters: equal characters
// elsewhere are another name, and more names than the rows still keep each its own.
TEST(Attr, StaticNamesWithoutANumberKeepTheirOwnCharacters) {
  auto doc = NewDocument();
  static constexpr char16_t kFirst[] = u"title";
  static constexpr char16_t kSecond[] = u"title";
  TElement* e = doc->AppendChild(doc->CreateElementOfStaticName(u"p", 0));
  auto first = doc->CreateAttributeOfStaticName(std::u16string_view(kFirst, 5));
  auto second = doc->CreateAttributeOfStaticName(std::u16string_view(kSecond, 5));
  auto shorter = doc->CreateAttributeOfStaticName(std::u16string_view(kFirst, 4));
  EXPECT_EQ(first->NodeName().data(), kFirst);
  EXPECT_EQ(second->NodeName().data(), kSecond);
  EXPECT_EQ(shorter->NodeName(), u"titl");
  static std::vector<std::u16string> names;  // alive as long as the program, as such names are
  if (names.empty())
    for (int i = 0; i < 5000; ++i)
      names.push_back(u"a" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                      std::u16string(static_cast<size_t>(i / 10 + 1), u'x'));
  for (const std::u16string& name : names) e->SetAttributeNode(doc->CreateAttributeOfStaticName(name));
  ASSERT_EQ(e->Attributes()->Length(), 5000);
  for (size_t i = 0; i < names.size(); i += 7) {
    ASSERT_NE(e->GetAttributeNode(names[i]), nullptr) << i;
    EXPECT_EQ(e->Attributes()->Item(static_cast<int32_t>(i))->NodeName(), names[i]) << i;
  }
}

// Threads naming elements by the same numbers at once all read the names they gave.
TEST(Element, NumberedNamesFromManyThreadsAtOnce) {
  static std::vector<std::u16string> names;
  for (int i = 0; i < 200; ++i) names.push_back(u"n" + std::u16string(static_cast<size_t>(i + 1), u'y'));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      auto doc = NewDocument();
      for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 200; ++i) {
          auto e = doc->CreateElementOfStaticName(names[static_cast<size_t>(i)], 1700 + i);
          if (e->NodeName() != names[static_cast<size_t>(i)] || e->TagNumber() != 1700 + i) ++wrong[t];
        }
      doc.reset();
      ReleaseThreadListRoom();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Element, NamesWithAColon) {
  auto doc = NewDocument();
  // CreateElement takes the name as it is, so the colon is just one of its characters and the
  // prefix stays empty. Only CreateElementNS splits.
  auto plain = doc->CreateElement(u"o:p");
  EXPECT_EQ(plain->Prefix(), u"");
  EXPECT_EQ(plain->LocalName(), u"o:p");
  EXPECT_EQ(plain->NodeName(), u"o:p");
  auto ns = doc->CreateElementNS(u"urn:o", u"o:p");
  EXPECT_EQ(ns->Prefix(), u"o");
  EXPECT_EQ(ns->LocalName(), u"p");
  EXPECT_EQ(ns->NodeName(), u"o:p");
  EXPECT_EQ(ns->NamespaceURI(), u"urn:o");
  EXPECT_EQ(plain->NamespaceURI(), u"");
  // The split is at the first colon, and the rest may contain more. An empty namespace does not
  // prevent it.
  auto twoColons = doc->CreateElementNS(u"", u"a:b:c");
  EXPECT_EQ(twoColons->Prefix(), u"a");
  EXPECT_EQ(twoColons->LocalName(), u"b:c");
  // Prefixes around and past the length a node keeps itself.
  for (size_t length : {size_t{65533}, size_t{65534}, size_t{65535}, size_t{70000}}) {
    // 65535 is the largest number 16 bits can hold, so the lengths run from just below it to well
    // above. The second colon in the name checks that even a very long prefix ends at the first
    // one.
    const std::u16string prefix(length, u'x');
    auto element = doc->CreateElementNS(u"urn:o", prefix + u":p:q");
    EXPECT_EQ(element->Prefix(), prefix) << length;
    EXPECT_EQ(element->LocalName(), u"p:q") << length;
  }
}

TEST(NamespaceURIList, StartsWithTheEmptyURIAndAddsEachOnce) {
  auto doc = NewDocument();
  TNamespaceURIList& uris = doc->NamespaceURIs();
  EXPECT_EQ(uris.Count(), 1);
  EXPECT_EQ(uris.Item(0), u"");
  EXPECT_EQ(uris.Add(u""), 0);
  // Add returns the index of the URI, new or old, so adding urn:a a second time gives 1 again.
  EXPECT_EQ(uris.Add(u"urn:a"), 1);
  EXPECT_EQ(uris.Add(u"urn:b"), 2);
  EXPECT_EQ(uris.Add(u"urn:a"), 1);
  // The comparison is case-sensitive, so this is a new entry.
  EXPECT_EQ(uris.Add(u"URN:A"), 3);
  EXPECT_EQ(uris.Item(3), u"URN:A");
  // Outside the list the answer is the empty string, the same text as entry 0; a caller cannot
  // tell the two apart by the result.
  EXPECT_EQ(uris.Item(4), u"");
  EXPECT_EQ(uris.Item(-1), u"");
  // The element registers its namespace in the same list. urn:b is there already, so the count
  // stays at 4.
  auto e = doc->CreateElementNS(u"urn:b", u"x");
  EXPECT_EQ(uris.Count(), 4);
  EXPECT_EQ(e->NamespaceURI(), u"urn:b");
}

TEST(Attr, ValueFromTextAndEntityReferenceChildren) {
  auto doc = NewDocument();
  struct Case {
    std::vector<std::u16string> children;  // "&name" for an entity reference
    std::u16string value;
  };
  // A known reference gives its character. An unknown one gives a single space, so x, &amp, y
  // reads x&y while a, &nosuch, b reads "a b". Names are case-sensitive, so &AMP counts as
  // unknown.
  const Case cases[] = {
      {{u"x", u"&amp", u"y"}, u"x&y"},
      {{u"&lt", u"&gt", u"&quot"}, u"<>\""},
      {{u"a", u"&nosuch", u"b"}, u"a b"},
      {{u"&AMP"}, u" "},
      {{u"&eacute", u"t\u00e9"}, u"\u00e9t\u00e9"},
      {{u"", u"&nbsp", u""}, u"\u00a0"},
      {{}, u""},
  };
  for (const Case& c : cases) {
    auto attr = doc->CreateAttribute(u"v");
    for (const auto& piece : c.children) {
      // Empty pieces go to the other branch and become text nodes without characters, which must
      // add nothing to the value.
      if (!piece.empty() && piece[0] == u'&')
        attr->AppendChild(doc->CreateEntityReference(piece.substr(1)));
      else
        attr->AppendChild(doc->CreateTextNode(piece));
    }
    EXPECT_EQ(attr->NodeValue(), c.value) << Dump(*attr);
  }
}

TEST(Attr, WritingTheValueReplacesTheChildren) {
  auto doc = NewDocument();
  auto attr = doc->CreateAttribute(u"v");
  attr->AppendChild(doc->CreateTextNode(u"x"));
  attr->AppendChild(doc->CreateEntityReference(u"amp"));
  // The new value is not parsed: the & stays a plain character in one text node. The dump writes
  // it as \& to tell it from a real entity reference.
  attr->SetNodeValue(u"new&");
  EXPECT_EQ(Dump(*attr), "v=\"new\\&\"");
  ASSERT_EQ(attr->ChildNodes().Length(), 1);
  EXPECT_EQ(attr->ChildNodes().Item(0)->NodeType(), TEXT_NODE);
  EXPECT_EQ(attr->NodeValue(), u"new&");
}

TEST(Element, SetAttributeNodeReplacesAndMovesToTheEnd) {
  auto doc = NewDocument();
  auto owned = doc->CreateElement(u"a");
  TElement* a = owned.get();
  auto href1 = doc->CreateAttribute(u"href");
  // Still valid after the replacement below, because the result of that call keeps the old
  // attribute alive.
  TAttr* first = href1.get();
  EXPECT_EQ(a->SetAttributeNode(std::move(href1)), nullptr);
  EXPECT_EQ(first->OwnerElement(), a);
  // An attribute in a map has an owner element but no parent, since it is not in the child list.
  EXPECT_EQ(first->ParentNode(), nullptr);
  a->SetAttributeNode(doc->CreateAttribute(u"b"));
  auto href2 = doc->CreateAttribute(u"href");
  href2->SetNodeValue(u"2");
  TAttr* second = href2.get();
  // The new attribute does not take over the old one's position: it goes to the end, after b. The
  // old one comes back to the caller with its owner cleared, so it could be used elsewhere.
  std::unique_ptr<TNode> old = a->SetAttributeNode(std::move(href2));
  EXPECT_EQ(old.get(), first);
  EXPECT_EQ(first->OwnerElement(), nullptr);
  EXPECT_EQ(a->GetAttributeNode(u"href"), second);
  EXPECT_EQ(a->GetAttributeNode(u"HREF"), nullptr);
  EXPECT_TRUE(a->HasAttribute(u"b"));
  EXPECT_FALSE(a->HasAttribute(u"B"));
  EXPECT_EQ(Dump(*a), "a[b href=\"2\"]");
}

TEST(Element, AttributeInUseElsewhereFailsWithCode10) {
  auto doc = NewDocument();
  auto a = doc->CreateElement(u"a");
  auto b = doc->CreateElement(u"b");
  a->SetAttributeNode(doc->CreateAttribute(u"x"));
  std::unique_ptr<TNode> old = a->SetAttributeNode(doc->CreateAttribute(u"x"));
  ASSERT_NE(old, nullptr);
  // an attribute whose owner element is still set, handed back by the map itself
  std::unique_ptr<TNode> held = a->Attributes()->SetNamedItem(doc->CreateAttribute(u"x"));
  ASSERT_NE(held, nullptr);
  // SetNamedItem hands the replaced attribute back with its owner still set, unlike
  // SetAttributeNode, which clears it. That is how this test gets an attribute that counts as in
  // use.
  EXPECT_EQ(static_cast<TAttr*>(held.get())->OwnerElement(), a.get());
  // SetAttributeNode wants a TAttr pointer and the map gave a TNode pointer. Ownership passes from
  // one to the other through release, so the attribute has one owner throughout.
  std::unique_ptr<TAttr> heldAttr(static_cast<TAttr*>(held.release()));
  EXPECT_EQ(CodeOf([&] { b->SetAttributeNode(std::move(heldAttr)); }), 10);
  ASSERT_NE(heldAttr, nullptr);
  // Turned back into a TNode pointer to try the same attribute on the map directly. Both ways in
  // must refuse with 10 and leave it with the caller.
  std::unique_ptr<TNode> asNode(heldAttr.release());
  EXPECT_EQ(CodeOf([&] { b->Attributes()->SetNamedItem(std::move(asNode)); }), 10);
  ASSERT_NE(asNode, nullptr);
  EXPECT_EQ(b->Attributes()->Length(), 0);
  auto other = NewDocument();
  EXPECT_EQ(CodeOf([&] { b->SetAttributeNode(other->CreateAttribute(u"y")); }), 4);
  EXPECT_EQ(Dump(*b), "b");
}

// A large map (indexed by name) against a plain list: order, look-ups and replacements agree.
TEST(NamedNodeMap, LargeMapWithReplacementsKeepsListOrder) {
  auto doc = NewDocument();
  auto e = doc->CreateElement(u"e");
  // The names in the order the map should have: a replaced name is erased from its place and added
  // at the end.
  std::vector<std::u16string> model;
  auto set = [&](const std::u16string& name) {
    auto attr = doc->CreateAttribute(name);
    // The value is the name with an apostrophe added, so an attribute can be matched to its name
    // when looked at in a debugger or dump.
    attr->SetNodeValue(name + u"'");
    TAttr* raw = attr.get();
    std::unique_ptr<TNode> old = e->SetAttributeNode(std::move(attr));
    auto pos = std::find(model.begin(), model.end(), name);
    // Something is handed back exactly when the name was there already.
    EXPECT_EQ(old != nullptr, pos != model.end()) << std::string(name.begin(), name.end());
    if (pos != model.end()) model.erase(pos);
    model.push_back(name);
    EXPECT_EQ(e->GetAttributeNode(name), raw);
  };
  auto name = [](int i) {
    // Gives a different name for each number used: 0 is aAa, 25 is aZa, 26 is aAb and 59 is aHc.
    std::u16string text = u"a";
    text += static_cast<char16_t>(u'A' + i % 26);
    text += static_cast<char16_t>(u'a' + i / 26);
    return text;
  };
  for (int i = 0; i < 60; ++i) set(name(i));
  // The step grows with the round, so 60, then 30, then 20 names are replaced, which leaves gaps
  // at different distances. The last two calls put name 59 and then name 0 at the end.
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 60; i += 1 + round) set(name(i));
  set(name(59));
  set(name(0));
  const TNamedNodeMap& map = *e->Attributes();
  ASSERT_EQ(map.Length(), static_cast<int32_t>(model.size()));
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(map.Item(static_cast<int32_t>(i))->NodeName(), model[i]) << i;
    // The look-up by name and the access by index must meet in the same attribute, not just in one
    // with an equal name.
    EXPECT_EQ(map.GetNamedItem(model[i]), map.Item(static_cast<int32_t>(i)));
  }
  EXPECT_EQ(map.GetNamedItem(u"nope"), nullptr);
  EXPECT_EQ(map.Item(map.Length()), nullptr);
}

// Replacements in a fixed pseudo-random order over a pool of names, checked after every step
// against a plain list: the map's holes, squeezing and index rebuilds never show.
TEST(NamedNodeMap, RandomReplacementsAgreeWithAList) {
  auto doc = NewDocument();
  auto e = doc->CreateElement(u"e");
  std::vector<std::u16string> model;
  // A fixed start makes each run use the same sequence, so a failing step number can be
  // reproduced. The arithmetic wraps at 32 bits, which is well defined for unsigned numbers.
  uint32_t state = 12345;
  for (int step = 0; step < 3000; ++step) {
    state = state * 1103515245u + 12345u;
    // Uses the upper bits, as the low bits of such a generator repeat after short periods. There
    // are at most 300 different names, so at least 2700 of the 3000 steps replace an attribute.
    const std::u16string name{u'n', static_cast<char16_t>(u'0' + (state >> 16) % 300)};
    std::unique_ptr<TNode> old = e->SetAttributeNode(doc->CreateAttribute(name));
    auto pos = std::find(model.begin(), model.end(), name);
    ASSERT_EQ(old != nullptr, pos != model.end()) << step;
    if (pos != model.end()) model.erase(pos);
    model.push_back(name);
    // Whether a name was replaced is checked at each step. The whole order is compared at every
    // 97th step and in the last nine only, because each comparison goes through the entire map.
    if (step % 97 == 0 || step > 2990) {
      const TNamedNodeMap& map = *e->Attributes();
      ASSERT_EQ(map.Length(), static_cast<int32_t>(model.size()));
      for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(map.Item(static_cast<int32_t>(i))->NodeName(), model[i]) << step;
        ASSERT_EQ(map.GetNamedItem(model[i]), map.Item(static_cast<int32_t>(i))) << step;
        // IndexOf has to undo Item, also when earlier replacements have left gaps in front of the
        // attribute.
        ASSERT_EQ(map.IndexOf(map.Item(static_cast<int32_t>(i))), static_cast<int32_t>(i));
      }
    }
  }
  // Every name in use has a second character, so the bare first letter must not be found.
  EXPECT_EQ(e->GetAttributeNode(u"n"), nullptr);
}

TEST(DomImplementation, DocumentsAndDoctypes) {
  auto type = DomImplementation::CreateDocumentType(u"html", u"-//W3C//DTD HTML 4.01//EN", u"sys");
  // A doctype is made without a document and gets its owner when a document takes it in.
  EXPECT_EQ(type->OwnerDocument(), nullptr);
  TDocumentType* raw = type.get();
  // The qualified name is split as in CreateElementNS, so the root's local name is html without
  // the h.
  auto doc = DomImplementation::CreateDocument(u"urn:x", u"h:html", std::move(type));
  EXPECT_EQ(doc->DocType(), raw);
  EXPECT_EQ(raw->OwnerDocument(), doc.get());
  EXPECT_EQ(raw->PublicID(), u"-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(raw->SystemID(), u"sys");
  ASSERT_NE(doc->DocumentElement(), nullptr);
  EXPECT_EQ(doc->DocumentElement()->LocalName(), u"html");
  EXPECT_EQ(doc->DocumentElement()->NamespaceURI(), u"urn:x");

  // a doctype that belongs to a document is refused and stays with its caller
  std::unique_ptr<TDocumentType> copy(static_cast<TDocumentType*>(raw->CloneNode(true).release()));
  EXPECT_EQ(copy->OwnerDocument(), doc.get());
  EXPECT_EQ(CodeOf([&] { DomImplementation::CreateEmptyDocument(std::move(copy)); }), 4);
  ASSERT_NE(copy, nullptr);
  doc->SetDocType(std::move(copy));  // replaces (and frees) the first
  // From here on raw points to a freed doctype and must not be used; the current one has to be
  // asked for again.
  EXPECT_EQ(doc->DocType()->NodeName(), u"html");
  EXPECT_EQ(Dump(*doc), "<!DOCTYPE html \"-//W3C//DTD HTML 4.01//EN\" \"sys\"> h:html");
}

TEST(Copies, ImportNodeMakesEveryCopyInTheTargetDocument) {
  auto source = NewDocument();
  TElement* div = source->AppendChild(source->CreateElement(u"div"));
  TElement* p = div->AppendChild(source->CreateElement(u"p"));
  p->AppendChild(source->CreateTextNode(u"x"));
  p->AppendChild(source->CreateEntityReference(u"amp"));
  div->AppendChild(source->CreateComment(u"c"));
  div->AppendChild(source->CreateCDATASection(u"d"));
  div->AppendChild(source->CreateProcessingInstruction(u"t", u"v"));
  div->SetAttributeNode(source->CreateAttribute(u"class"));

  auto target = NewDocument();
  // The call is made on the source node, and the target document is only an argument. The result
  // is loose and still has to be inserted.
  std::unique_ptr<TNode> shallow = div->ImportNode(target.get(), false);
  EXPECT_EQ(Dump(*shallow), "div");
  std::unique_ptr<TNode> deep = div->ImportNode(target.get(), true);
  EXPECT_EQ(Dump(*deep), "div(p(\"x\" &amp;) <!--c--> <![CDATA[d]]> <?t v?>)");  // attributes are not copied
  // the copies belong to the target: the whole copy can go into it
  TNode* inserted = target->AppendChild(std::move(deep));
  // Walks the inserted tree with its own stack and checks each node, since one copy made in the
  // source document would be enough to break the target.
  std::vector<const TNode*> stack{inserted};
  while (!stack.empty()) {
    const TNode* n = stack.back();
    stack.pop_back();
    EXPECT_EQ(n->OwnerDocument(), target.get());
    for (int32_t i = 0; i < n->ChildNodes().Length(); ++i) stack.push_back(n->ChildNodes().Item(i));
  }
  auto attr = source->CreateAttribute(u"v");
  attr->AppendChild(source->CreateTextNode(u"x"));
  attr->AppendChild(source->CreateEntityReference(u"lt"));
  // The children come along although the copy is not deep, because they are the attribute's value:
  // x and &lt; read x<.
  std::unique_ptr<TNode> attrCopy = attr->ImportNode(target.get(), false);
  EXPECT_EQ(attrCopy->OwnerDocument(), target.get());
  EXPECT_EQ(attrCopy->NodeValue(), u"x<");
  EXPECT_EQ(attrCopy->ChildNodes().Item(0)->OwnerDocument(), target.get());

  // Documents and doctypes cannot be imported; both give 9.
  EXPECT_EQ(CodeOf([&] { source->ImportNode(target.get(), true); }), 9);
  auto type = DomImplementation::CreateDocumentType(u"html", u"", u"");
  EXPECT_EQ(CodeOf([&] { type->ImportNode(target.get(), true); }), 9);
}

TEST(Copies, CloneNodeStaysInItsDocument) {
  auto doc = NewDocument();
  TElement* ul = doc->AppendChild(doc->CreateElement(u"ul"));
  // AppendChild returns the new li, so the second call in the chain adds the text to the li and
  // not to ul.
  ul->AppendChild(doc->CreateElement(u"li"))->AppendChild(doc->CreateTextNode(u"a"));
  ul->AppendChild(doc->CreateElement(u"li"));
  std::unique_ptr<TNode> deep = ul->CloneNode(true);
  EXPECT_EQ(Dump(*deep), "ul(li(\"a\") li)");
  EXPECT_EQ(deep->OwnerDocument(), doc.get());
  // The copy is loose even though the original has a parent; its owner here is the unique_ptr.
  EXPECT_EQ(deep->ParentNode(), nullptr);
  EXPECT_EQ(Dump(*ul->CloneNode(false)), "ul");
  auto attr = doc->CreateAttribute(u"v");
  attr->SetNodeValue(u"z");
  EXPECT_EQ(attr->CloneNode(false)->NodeValue(), u"z");  // attribute children are always copied
}

TEST(Copies, CloneOfADocumentMakesWhatExists) {
  struct Case {
    bool doctype, element;
    std::string dump;
  };
  const Case cases[] = {
      {true, true, "<!DOCTYPE html \"p\" \"s\"> o:html"},
      {false, true, "o:html"},
      {true, false, "<!DOCTYPE html \"p\" \"s\">"},
      {false, false, ""},
  };
  for (const Case& c : cases) {
    auto doc = DomImplementation::CreateEmptyDocument(
        c.doctype ? DomImplementation::CreateDocumentType(u"html", u"p", u"s") : nullptr);
    // The text is there to be lost: the copied document gets its root element without children,
    // even though the clone is asked to be deep.
    if (c.element) doc->AppendChild(doc->CreateElement(u"o:html"))->AppendChild(doc->CreateTextNode(u"t"));
    doc->AppendChild(doc->CreateComment(u"dropped"));
    std::unique_ptr<TNode> copy = doc->CloneNode(true);
    ASSERT_EQ(copy->NodeType(), DOCUMENT_NODE);
    auto* copyDoc = static_cast<TDocument*>(copy.get());
    EXPECT_EQ(Dump(*copyDoc), c.dump);
    if (c.doctype) {
      // The copy has a doctype of its own that belongs to the copy, not a link to the one in the
      // original.
      EXPECT_EQ(copyDoc->DocType()->OwnerDocument(), copyDoc);
    }
    if (c.element) {
      // The original root came from CreateElement and has no prefix. The copy's name is split at
      // the colon, so the two differ in prefix although their dumps look alike.
      EXPECT_EQ(copyDoc->DocumentElement()->Prefix(), u"o");
    }
  }
}

// An attribute may be an element's child; moving it takes it out of that child list, so it is
// never held twice.
TEST(Node, AttributeAsChildMovesOutOfItsList) {
  auto doc = NewDocument();
  TElement* r = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* a = r->AppendChild(doc->CreateElement(u"a"));
  TElement* b = r->AppendChild(doc->CreateElement(u"b"));
  TAttr* attr = a->AppendChild(doc->CreateAttribute(u"x"));
  // Being in the child list also counts as belonging to the element.
  EXPECT_EQ(attr->OwnerElement(), a);
  // A plain pointer is enough here because a holds the attribute in its child list and can hand it
  // over.
  b->AppendChild(attr);
  EXPECT_EQ(a->ChildNodes().Length(), 0);
  EXPECT_EQ(b->ChildNodes().Item(0), attr);
  // an attribute held in an attribute map is in no child list and cannot be moved as a child
  a->SetAttributeNode(doc->CreateAttribute(u"y"));
  // This is a std::invalid_argument and not a DomException, so CodeOf would not catch it.
  EXPECT_THROW(b->AppendChild(a->GetAttributeNode(u"y")), std::invalid_argument);
  // The brackets and parentheses show the two ways of holding an attribute: y is in a's map, x is
  // among b's children.
  EXPECT_EQ(Dump(*r), "r(a[y] b(x))");
}

TEST(DomDump, TreeAndCompactFormsWithEscapes) {
  auto doc =
      DomImplementation::CreateEmptyDocument(DomImplementation::CreateDocumentType(u"html", u"p\"", u""));
  doc->AppendChild(doc->CreateComment(u"c"));
  TElement* html = doc->AppendChild(doc->CreateElement(u"html"));
  auto attr = doc->CreateAttribute(u"title");
  // Holds the three characters that the dump must escape inside quotes: the ampersand, the quote
  // and the backslash.
  attr->AppendChild(doc->CreateTextNode(u"a&\"\\"));
  attr->AppendChild(doc->CreateEntityReference(u"amp"));
  html->SetAttributeNode(std::move(attr));
  html->SetAttributeNode(doc->CreateAttribute(u"hidden"));
  TElement* p = html->AppendChild(doc->CreateElement(u"p"));
  // The length is given because the text contains a NUL: counted up to it, only the first 5 of the
  // 7 characters would be kept.
  p->AppendChild(doc->CreateTextNode(std::u16string(u"x\n\r\t\u00e9\0\u20ac", 7)));
  p->AppendChild(doc->CreateEntityReference(u"nbsp"));
  html->AppendChild(doc->CreateCDATASection(u"d"));
  html->AppendChild(doc->CreateProcessingInstruction(u"php", u"echo 1;"));
  html->AppendChild(doc->CreateElement(u"br"));
  // The tree form puts each node on a line of its own, two spaces further in per level. The
  // doctype stands on the document's line, and an attribute with an empty value is written as its
  // bare name.
  EXPECT_EQ(DumpTree(*doc),
            "#document <!DOCTYPE html \"p\\\"\" \"\">\n"
            "  <!--c-->\n"
            "  html title=\"a\\&\\\"\\\\&amp;\" hidden\n"
            "    p\n"
            "      \"x\\n\\r\\t\\u00E9\\u0000\\u20AC\"\n"
            "      &nbsp;\n"
            "    <![CDATA[d]]>\n"
            "    <?php echo 1;?>\n"
            "    br\n");
  // The compact form uses the same escapes but puts siblings on one line with a space between
  // them.
  EXPECT_EQ(DumpCompact(*doc),
            "<!DOCTYPE html \"p\\\"\" \"\"> <!--c--> html[title=\"a\\&\\\"\\\\&amp;\" hidden]("
            "p(\"x\\n\\r\\t\\u00E9\\u0000\\u20AC\" &nbsp;) <![CDATA[d]]> <?php echo 1;?> br)");
  EXPECT_EQ(DumpCompact(*p), "p(\"x\\n\\r\\t\\u00E9\\u0000\\u20AC\" &nbsp;)");
  EXPECT_EQ(DumpTree(*html->GetAttributeNode(u"hidden")), "hidden\n");
}

TEST(DomDump, DeepTreesKeepABoundedIndent) {
  auto doc = NewDocument();
  TNode* at = doc.get();
  // The elements lie at depths 1 to 102. With two spaces per level, depth 100 reaches 200 spaces,
  // and the two below it must not go further in.
  for (int i = 0; i < 102; ++i) at = at->AppendChild(doc->CreateElement(u"b"));
  const std::string dump = DumpTree(*doc);
  const std::string indent100(200, ' ');
  // Past depth 100 the number in brackets takes over from the indent, so the level can still be
  // read.
  EXPECT_NE(dump.find("\n" + indent100 + "b\n" + indent100 + "[101] b\n" + indent100 + "[102] b\n"),
            std::string::npos);
  EXPECT_EQ(dump.find(indent100 + ' '), std::string::npos);
}

// Nodes share memory blocks drawn by their document; a node handed out lives on after the
// document is gone and may be freed on another thread.
TEST(Destruction, NodesOutliveTheirDocumentAndGoOnAnyThread) {
  auto doc = NewDocument();
  TElement* root = doc->AppendChild(doc->CreateElement(u"r"));
  TElement* keep = root->AppendChild(doc->CreateElement(u"keep"));
  // Nodes of both branches are made in turn, so those that are kept are mixed in memory with those
  // that go away with the document.
  for (int i = 0; i < 20000; ++i) {
    root->AppendChild(doc->CreateTextNode(u"filler text that is longer than a short string"));
    keep->AppendChild(doc->CreateElement(u"k"))->AppendChild(doc->CreateTextNode(u"v"));
  }
  std::unique_ptr<TNode> kept = root->RemoveChild(keep);
  std::unique_ptr<TNode> loose = doc->CreateComment(u"loose");
  // Frees root and its filler texts, but not kept, which was detached before, nor loose, which was
  // never in the tree.
  doc.reset();
  EXPECT_EQ(kept->ChildNodes().Length(), 20000);
  EXPECT_EQ(DumpCompact(*kept->ChildNodes().Item(19999)), "k(\"v\")");
  // The join comes before anything else is touched, so the thread's use of kept is over when this
  // test goes on.
  std::thread([&] { kept.reset(); }).join();
  EXPECT_EQ(DumpCompact(*loose), "<!--loose-->");
}

// A tree of many blocks, lists and heap texts gives every byte back to the budget that counted
// it: nothing of it stays held once the document and the thread's list room are gone.
TEST(Destruction, EveryBlockGoesBackToTheBudget) {
  ReleaseThreadListRoom();  // what earlier tests left is not this budget's
  TMemoryBudget budget(std::size_t{1} << 30);
  {
    auto doc = NewDocument();
    TElement* root = doc->AppendChild(doc->CreateElement(u"r"));
    const std::u16string longText(20000, u'x');  // beyond a quarter block: on the heap
    for (int i = 0; i < 4000; ++i) {
      TElement* e = root->AppendChild(doc->CreateElement(u"p"));
      auto attr = doc->CreateAttribute(u"k");
      attr->AppendChild(doc->CreateTextNode(u"v"));
      e->SetAttributeNode(std::move(attr));
      e->AppendChild(doc->CreateTextNode(i % 1000 == 0 ? longText : u"some text of a paragraph"));
    }
    EXPECT_GT(budget.Used(), std::size_t{4} * 64 * 1024);
    // A subtree that outlives its document holds its blocks until it goes too.
    std::unique_ptr<TNode> kept = root->RemoveChild(root->FirstChild());
    doc.reset();
    EXPECT_GT(budget.Used(), 0u);
    kept.reset();
  }
  ReleaseThreadListRoom();
  EXPECT_EQ(budget.Used(), 0u);
}

// A thread's block for node lists goes back when the thread ends, also when the thread never
// gave it back itself. Not on Windows: MinGW-w64 runs thread_local destructors after the
// thread's storage is freed, so there the check run's worker gives it back itself.
TEST(Destruction, AThreadsListBlockGoesBackWhenTheThreadEnds) {
#ifdef _WIN32
  GTEST_SKIP() << "a thread gives its list block back itself (ReleaseThreadListRoom)";
#endif
  // The budget is the worker's (made on it) and outlives it, so that what the thread's end
  // gives back shows here; its destructor only resets the calling thread's budget, none here.
  std::optional<TMemoryBudget> budget;
  std::thread([&] {
    budget.emplace(std::size_t{1} << 30);
    auto doc = NewDocument();
    TElement* e = doc->AppendChild(doc->CreateElement(u"p"));
    e->SetAttributeNode(doc->CreateAttribute(u"k"));  // the attribute map is list room
    doc.reset();
    EXPECT_GT(budget->Used(), 0u);  // the list block is still the thread's
  }).join();
  EXPECT_EQ(budget->Used(), 0u);
}

// A node freed inside its block, and the characters kept beside it, are marked for
// AddressSanitizer: the block stays allocated for its other nodes, so nothing else would show
// a use after free.
TEST(Destruction, RoomFreedInsideABlockIsMarkedForTheSanitizer) {
  if (!platform::kAddressSanitizer) GTEST_SKIP() << "needs AddressSanitizer";
  auto doc = NewDocument();
  auto stays = doc->CreateTextNode(u"keeps the block");
  auto element = doc->CreateElement(u"a-name-kept-beside-its-node");
  auto text = doc->CreateTextNode(u"characters kept beside the node");
  const void* node = element.get();
  const void* name = element->NodeName().data();
  const void* data = text->Data().data();
  ASSERT_FALSE(platform::MemoryIsPoisoned(node));
  ASSERT_FALSE(platform::MemoryIsPoisoned(name));
  element.reset();
  EXPECT_TRUE(platform::MemoryIsPoisoned(node));
  EXPECT_TRUE(platform::MemoryIsPoisoned(name));
  text->SetNodeValue(u"new characters, on the heap");  // the old ones go back to the block
  EXPECT_TRUE(platform::MemoryIsPoisoned(data));
  EXPECT_FALSE(platform::MemoryIsPoisoned(stays.get()));
}

TEST(Destruction, DeepAndWideTrees) {
  auto doc = NewDocument();
  TNode* at = doc.get();
  // deep enough that a recursive destructor would overflow an 8 MB stack
  for (int i = 0; i < 300000; ++i) {
    TElement* e = at->AppendChild(doc->CreateElement(u"b"));
    // Every fourth element also carries an attribute with a text child, so freeing the chain has
    // to clear attribute maps on its way down.
    if (i % 4 == 0) {
      auto attr = doc->CreateAttribute(u"k");
      attr->AppendChild(doc->CreateTextNode(u"v"));
      e->SetAttributeNode(std::move(attr));
    }
    at = e;
  }
  // Hangs at the very bottom, so one tree tests both great depth and 100000 siblings.
  TElement* wide = at->AppendChild(doc->CreateElement(u"w"));
  for (int i = 0; i < 100000; ++i) wide->AppendChild(doc->CreateTextNode(u"t"));
  // a detached deep subtree goes the same way
  std::unique_ptr<TNode> detached = doc->CreateElement(u"d");
  at = detached.get();
  // This chain has no parent and is freed on its own while the document still exists; the document
  // with its own chain follows.
  for (int i = 0; i < 300000; ++i) at = at->AppendChild(doc->CreateElement(u"i"));
  detached.reset();
  doc.reset();
  SUCCEED();  // reaching here without overflowing the stack is the test; ASan checks the frees
}

}  // namespace
}  // namespace pv::html
