// The document: its namespace list, its factories (which place each node and its characters
// in the document's blocks) and the class-level operations that make documents and doctypes.
#include <memory>
#include <string>
#include <utility>

#include "html/DomCore.h"
#include "html/DomInternal.h"

namespace pv::html {

using namespace dom;

// ---- TNamespaceURIList ----

TNamespaceURIList::TNamespaceURIList() {
  // The empty URI goes in first, so a later Add of u"" finds this entry and appends nothing.
  list_.Add(u"");
}

// A URI already listed gives back its existing index, so adding the same one twice leaves a single
// entry.
int32_t TNamespaceURIList::Add(std::u16string_view uri) {
  int32_t index = list_.IndexOf(uri);
  return index >= 0 ? index : list_.Add(std::u16string(uri));
}

// An index outside the list, negative ones included, gives kEmpty: with one entry, both -1 and 1
// do.
const std::u16string& TNamespaceURIList::Item(int32_t index) const {
  return index >= 0 && index < list_.Count() ? list_.Get(index) : kEmpty;
}

// ---- TDocument ----

namespace {
// A node and its characters, to be placed in one block.
size_t RoomFor(size_t nodeSize, size_t units) {
  // Each part is rounded up by itself, since node and characters are placed as two pieces. Five
  // UTF-16 units count as 10 bytes before rounding.
  return RoundUp(nodeSize) + RoundUp(units * sizeof(char16_t));
}
}  // namespace

// The document passes itself to the base as owner. The namespace list is made after the base
// constructor has run, so that constructor cannot use the list.
TDocument::TDocument() : TParentNode(this, u"", u"", false) {
  namespaceURIs_ = std::make_unique<TNamespaceURIList>();
}

// Child nodes are destroyed by the base destructor, after this body. By then the doctype and the
// namespace list are gone, so node destructors must not reach for either.
TDocument::~TDocument() {
  docType_.reset();
  namespaceURIs_.reset();
  if (block_ != nullptr) Retire(block_);  // the nodes still in it keep it until they go
  // the tree goes with the base
}

// An element is accepted only while there is no other element child. Kinds not listed are refused;
// a doctype is held in docType_, not among the children.
bool TDocument::CanInsert(const TNode* node) const {
  switch (node->NodeType()) {
    case TEXT_NODE:
    case PROCESSING_INSTRUCTION_NODE:
    case COMMENT_NODE:
      return true;
    case ELEMENT_NODE:
      return DocumentElement() == nullptr;
    default:
      return false;
  }
}

std::unique_ptr<TNode> TDocument::ImportNode(TDocument*, bool) const {
  throw DomException(NOT_SUPPORTED_ERR);
}

// The flag is not read: either way the copy gets a new doctype and a new root element, made from
// names and IDs alone.
std::unique_ptr<TNode> TDocument::CloneNode(bool) const {
  std::unique_ptr<TDocumentType> docType;
  // The doctype is made anew because this document keeps its own, and CreateEmptyDocument throws
  // for one that already has an owner.
  if (docType_)
    docType = DomImplementation::CreateDocumentType(docType_->NodeName(), docType_->PublicID(),
                                                    docType_->SystemID());
  std::unique_ptr<TDocument> copy = DomImplementation::CreateEmptyDocument(std::move(docType));
  // The copy creates the element itself, so the node belongs to the copy and lies in its blocks.
  // Without a root here, the copy has none either.
  if (const TElement* element = DocumentElement())
    copy->AppendChild(copy->CreateElementNS(u"", element->NodeName()));
  return copy;
}

// Searches the children on each call, as comments, text or processing instructions may come before
// the element. Null means there is none, which CanInsert relies on.
TElement* TDocument::DocumentElement() const {
  for (TNode* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->NodeType() == ELEMENT_NODE) return static_cast<TElement*>(child);
  return nullptr;
}

// Takes ownership and destroys the previous doctype; passing null leaves the document without one.
void TDocument::SetDocType(std::unique_ptr<TDocumentType> docType) {
  docType_ = std::move(docType);
}

std::unique_ptr<TElement> TDocument::CreateElement(std::u16string_view tagName) {
  // Room for both must be ensured before the new, so that the node and then its name fit in the
  // same block.
  EnsureRoom(RoomFor(sizeof(TElement), tagName.size()));
  return std::unique_ptr<TElement>(new (*this) TElement(this, u"", tagName, false));
}
std::unique_ptr<TElement> TDocument::CreateElementOfStaticName(std::u16string_view tagName,
                                                               int32_t tagNumber) {
  // Row 0 stands both for an empty name and for a name with no row, so the next test has to tell
  // them apart.
  const uint32_t row = tagName.empty() ? 0 : StaticNameRowOf(tagName, tagNumber);
  // An empty name with number 0 is built straight from row 0. An empty name with number 7 also has
  // row 0, but goes on to SetStaticName so that the number is kept.
  if (row != 0 || (tagName.empty() && tagNumber == 0))
    return std::unique_ptr<TElement>(new (*this) TElement(this, row));
  std::unique_ptr<TElement> element(new (*this) TElement(this, u"", u"", false));
  element->SetStaticName(tagName, tagNumber);  // in a record
  return element;
}
std::unique_ptr<TElement> TDocument::CreateElementNS(std::u16string_view namespaceURI,
                                                     std::u16string_view qualifiedName) {
  EnsureRoom(RoomFor(sizeof(TElement), qualifiedName.size()));
  return std::unique_ptr<TElement>(new (*this) TElement(this, namespaceURI, qualifiedName, true));
}
std::unique_ptr<TTextNode> TDocument::CreateTextNode(std::u16string_view data) {
  EnsureRoom(RoomFor(sizeof(TTextNode), data.size()));
  return std::unique_ptr<TTextNode>(new (*this) TTextNode(this, data));
}
std::unique_ptr<TComment> TDocument::CreateComment(std::u16string_view data) {
  EnsureRoom(RoomFor(sizeof(TComment), data.size()));
  return std::unique_ptr<TComment>(new (*this) TComment(this, data));
}
std::unique_ptr<TTextNode> TDocument::CreateTextNodeOfAscii(std::string_view bytes) {
  return std::unique_ptr<TTextNode>(new (*this) TTextNode(this, TTextNode::TAsciiData{bytes}));
}
std::unique_ptr<TComment> TDocument::CreateCommentOfAscii(std::string_view bytes) {
  return std::unique_ptr<TComment>(new (*this) TComment(this, TComment::TAsciiData{bytes}));
}
// The unit count is given separately and may differ from the number of bytes. The constructor
// receives the address of this parameter, so it must read the count during the call and not keep
// the pointer.
std::unique_ptr<TTextNode> TDocument::CreateTextNodeOfBytes(std::string_view bytes, size_t units) {
  return std::unique_ptr<TTextNode>(new (*this) TTextNode(this, TTextNode::TAsciiData{bytes, &units}));
}
std::unique_ptr<TComment> TDocument::CreateCommentOfBytes(std::string_view bytes, size_t units) {
  return std::unique_ptr<TComment>(new (*this) TComment(this, TComment::TAsciiData{bytes, &units}));
}
std::unique_ptr<TCDATASection> TDocument::CreateCDATASection(std::u16string_view data) {
  EnsureRoom(RoomFor(sizeof(TCDATASection), data.size()));
  return std::unique_ptr<TCDATASection>(new (*this) TCDATASection(this, data));
}
std::unique_ptr<TProcessingInstruction> TDocument::CreateProcessingInstruction(std::u16string_view target,
                                                                               std::u16string_view data) {
  // Only the target is counted in the room; the data is not, so nothing here ensures that it
  // shares the node's block.
  EnsureRoom(RoomFor(sizeof(TProcessingInstruction), target.size()));
  return std::unique_ptr<TProcessingInstruction>(new (*this) TProcessingInstruction(this, target, data));
}
std::unique_ptr<TAttr> TDocument::CreateAttribute(std::u16string_view name) {
  EnsureRoom(RoomFor(sizeof(TAttr), name.size()));
  return std::unique_ptr<TAttr>(new (*this) TAttr(this, u"", name, false));
}
std::unique_ptr<TAttr> TDocument::CreateAttributeOfStaticName(std::u16string_view name) {
  const uint32_t row = name.empty() ? 0 : StaticNameRowOf(name, 0);
  // No number is involved for attributes, so an empty name can always use row 0; only a non-empty
  // name without a row goes on to SetStaticName.
  if (row != 0 || name.empty()) return std::unique_ptr<TAttr>(new (*this) TAttr(this, row));
  std::unique_ptr<TAttr> attr(new (*this) TAttr(this, u"", u"", false));
  attr->SetStaticName(name, 0);  // in a record
  return attr;
}
std::unique_ptr<TEntityReference> TDocument::CreateEntityReference(std::u16string_view name) {
  EnsureRoom(RoomFor(sizeof(TEntityReference), name.size()));
  return std::unique_ptr<TEntityReference>(new (*this) TEntityReference(this, name));
}

// ---- DomImplementation ----

std::unique_ptr<TDocumentType> DomImplementation::CreateDocumentType(std::u16string_view qualifiedName,
                                                                     std::u16string_view publicId,
                                                                     std::u16string_view systemId) {
  // The owner is null until CreateEmptyDocument adopts the doctype, so it can be made before its
  // document exists.
  return std::make_unique<TDocumentType>(nullptr, qualifiedName, publicId, systemId);
}

std::unique_ptr<TDocument> DomImplementation::CreateEmptyDocument(std::unique_ptr<TDocumentType>&& docType) {
  // Checked before anything is moved, so after the throw the caller's pointer still holds its
  // doctype.
  if (docType && docType->OwnerDocument() != nullptr) throw DomException(WRONG_DOCUMENT_ERR);
  std::unique_ptr<TDocument> document(new TDocument());
  if (docType) {
    // The owner is set before the move, because docType is null afterwards.
    docType->SetOwnerDocument(document.get());
    document->docType_ = std::move(docType);
  }
  return document;
}

std::unique_ptr<TDocument> DomImplementation::CreateDocument(std::u16string_view namespaceURI,
                                                             std::u16string_view qualifiedName,
                                                             std::unique_ptr<TDocumentType>&& docType) {
  std::unique_ptr<TDocument> document = CreateEmptyDocument(std::move(docType));
  // A root is always requested here; CreateEmptyDocument is the way to get a document without one.
  // If this step throws, the document is freed together with the doctype it has already taken.
  document->AppendChild(document->CreateElementNS(namespaceURI, qualifiedName));
  return document;
}

}  // namespace pv::html
