// The nodes: their making and destruction, the tree operations (insert, move, remove, copy),
// attributes and elements, references, instructions and the doctype, and the exception that
// reports what an operation refused.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "html/DomCore.h"
#include "html/DomInternal.h"
#include "html/Entities.h"
#include "platform/CodePage.h"
#include "platform/Sanitizer.h"

namespace pv::html {

using namespace dom;

// ---- DomException ----

namespace {
const char* const kMessages[15] = {
    "Index or size is negative, or greater than the allowed value",
    "The specified range of text does not fit into a DOMString",
    "Node is inserted somewhere it doesn't belong ",
    "Node is used in a different document than the one that created it",
    "Invalid or illegal character is specified, such as in a name",
    "Data is specified for a node which does not support data",
    "An attempt is made to modify an object where modifications are not allowed",
    "An attempt is made to reference a node in a context where it does not exist",
    "Implementation does not support the requested type of object or operation",
    "An attempt is made to add an attribute that is already in use elsewhere",
    "An attempt is made to use an object that is not, or is no longer, usable",
    "An invalid or illegal string is specified",
    "An attempt is made to modify the type of the underlying object",
    "An attempt is made to create or change an object in a way which is incorrect with regard to namespaces",
    "A parameter or an operation is not supported by the underlying object",
};
}  // namespace

DomException::DomException(int32_t code) : std::runtime_error(Message(code)), code_(code) {}

const char* DomException::Message(int32_t code) {
  return code >= 1 && code <= 15 ? kMessages[code - 1] : "";
}

// ---- TNode ----

TNode::~TNode() = default;

// ---- TParentNode ----

namespace {
std::u16string_view StoredName(std::u16string_view qualifiedName, bool withNS) {
  // an empty prefix: the name is the local part
  return withNS && !qualifiedName.empty() && qualifiedName[0] == u':' ? qualifiedName.substr(1)
                                                                      : qualifiedName;
}

}  // namespace

namespace dom {

// The static names that nodes name by a row number: a row below kNumberedRows is the name given
// first with that number (a later different name with the same number takes a record); the
// rows above hold names given without a number, found by the address of their characters.
// Rows are set once, under the lock, and never freed, so a reader needs no lock.
std::atomic<const std::u16string_view*> gStaticNames[kStaticNames];

namespace {
std::mutex gStaticNamesLock;

bool SameName(const std::u16string_view* held, std::u16string_view name) {
  return held->data() == name.data() ? held->size() == name.size() : *held == name;
}

// What `row` holds, `name` when it held nothing (set under the lock).
const std::u16string_view* Claim(std::atomic<const std::u16string_view*>& row, std::u16string_view name) {
  std::lock_guard lock(gStaticNamesLock);
  const std::u16string_view* held = row.load(std::memory_order_relaxed);
  if (held == nullptr) {
    held = new std::u16string_view(name);
    row.store(held, std::memory_order_release);
  }
  return held;
}

}  // namespace

uint32_t StaticNameRow(std::u16string_view name, int32_t number) {
  if (number != 0) {
    if (number < 0 || static_cast<uint32_t>(number) >= TParentNode::kNumberedRows) return 0;
    std::atomic<const std::u16string_view*>& row = gStaticNames[number];
    const std::u16string_view* held = row.load(std::memory_order_acquire);
    if (held == nullptr) held = Claim(row, name);
    return SameName(held, name) ? static_cast<uint32_t>(number) : 0;
  }
  constexpr uint32_t kUnnumbered = kStaticNames - TParentNode::kNumberedRows;
  uint32_t at = FirstUnnumberedRow(name);
  for (int probe = 0; probe < 8; ++probe, at = (at + 1) % kUnnumbered) {
    std::atomic<const std::u16string_view*>& row = gStaticNames[TParentNode::kNumberedRows + at];
    const std::u16string_view* held = row.load(std::memory_order_acquire);
    if (held == nullptr) held = Claim(row, name);
    if (held->data() == name.data() && held->size() == name.size()) return TParentNode::kNumberedRows + at;
  }
  return 0;
}

}  // namespace dom

TParentNode::TParentNode(TDocument* ownerDocument, std::u16string_view namespaceURI,
                         std::u16string_view qualifiedName, bool withNS)
    : TNode(ownerDocument, false) {
  uint16_t namespaceIndex = 0, prefixLen = 0;
  if (!namespaceURI.empty() && ownerDocument != nullptr) {
    const int32_t index = ownerDocument->NamespaceURIs().Add(namespaceURI);
    if (index > 0xFFFF) throw DomException(NAMESPACE_ERR);  // more URIs than a node can name
    namespaceIndex = static_cast<uint16_t>(index);
  }
  const size_t colon = withNS ? qualifiedName.find(u':') : std::u16string_view::npos;
  if (colon != 0 && colon != std::u16string_view::npos)
    prefixLen = static_cast<uint16_t>(std::min<size_t>(colon, kLongPrefix));
  const std::u16string_view name = StoredName(qualifiedName, withNS);
  if (namespaceIndex == 0 && prefixLen == 0) {
    // A document passes itself before its own members exist; its name is empty.
    if (name.empty()) return;
    // A plain name: its characters beside the node in its block, when they fit there.
    TNodeBlock* home = HomeBlock();
    void* room = ownerDocument == nullptr || home == nullptr || name.size() > kMaxBesideUnits
                     ? nullptr
                     : ownerDocument->CarveIn(RoundUp(name.size() * sizeof(char16_t)), home);
    if (room != nullptr) {
      std::copy(name.begin(), name.end(), static_cast<char16_t*>(room));
      const uint64_t where =
          static_cast<uint64_t>(static_cast<char*>(room) - reinterpret_cast<char*>(home)) / kAlign;
      name_ = kStaticBit | kBesideBit | where << kRowShift | uint64_t{name.size()} << kBesideSizeShift;
      return;
    }
  }
  TRecord& record = EnsureRecord();
  record.NamespaceIndex = namespaceIndex;
  record.PrefixLen = prefixLen;
  try {
    record.Name.Set(name, ownerDocument, HomeBlock());
  } catch (...) {
    // no destructor runs for a node whose making failed
    record.~TRecord();
    FreeListRoom(&record, sizeof(TRecord));
    throw;
  }
}

TParentNode::~TParentNode() {
  DestroyChildren();
  if (NameBeside()) {
    const std::u16string_view name = BesideName();
    platform::PoisonMemory(name.data(), RoundUp(name.size() * sizeof(char16_t)));
    Release(BlockOf(this));
    return;
  }
  if (!HasRecord()) return;
  TRecord* record = Record();
  record->Name.Free(HomeBlock());
  record->~TRecord();
  FreeListRoom(record, sizeof(TRecord));
}

TParentNode::TRecord& TParentNode::EnsureRecord() {
  if (HasRecord()) return *Record();
  const uint32_t row = StaticRow();
  TRecord* record = new (AllocateListRoom(sizeof(TRecord))) TRecord;
  record->ChildCount = static_cast<uint32_t>(name_ >> kCountShift);
  if (NameBeside()) {
    const std::u16string_view name = BesideName();
    record->Name.Adopt(name.data(), name.size());  // the block's reference goes with it
  } else if (row != 0) {
    record->Name.SetStatic(*gStaticNames[row].load(std::memory_order_acquire), HomeBlock());
    record->Number = row < TParentNode::kNumberedRows ? row : 0;
  }
  name_ = reinterpret_cast<uintptr_t>(record);
  return *record;
}

void TParentNode::SetStaticName(std::u16string_view name, int32_t number) {
  TRecord& record = EnsureRecord();
  record.Name.SetStatic(name, HomeBlock());
  record.Number = number > 0 && number < (1 << 28) ? static_cast<uint32_t>(number) : 0;
}

std::u16string_view TParentNode::BesideName() const {
  const char* block = reinterpret_cast<const char*>(BlockOf(this));
  const size_t where =
      static_cast<size_t>(name_ >> kRowShift & ((1u << (kBesideSizeShift - kRowShift)) - 1)) * kAlign;
  const size_t size = static_cast<size_t>(name_ >> kBesideSizeShift & kMaxBesideUnits);
  return {reinterpret_cast<const char16_t*>(block + where), size};
}

std::u16string_view TParentNode::NodeName() const {
  if (HasRecord()) return Record()->Name.View();
  if (NameBeside()) return BesideName();
  const uint32_t row = StaticRow();
  return row == 0 ? std::u16string_view() : *gStaticNames[row].load(std::memory_order_relaxed);
}

size_t TParentNode::PrefixLength() const {
  if (!HasRecord()) return 0;
  const uint16_t length = Record()->PrefixLen;
  return length == kLongPrefix ? Record()->Name.View().find(u':') : size_t{length};
}

// Depth first through the links: the first child of the current node is descended into, or,
// when it has no children left, taken out and destroyed. Each node is met a bounded number of
// times, no destructor goes deeper than an attribute's children, and nothing is allocated: a
// tree is often destroyed because memory ran out, and a destructor cannot throw.
void TNode::DestroyChildren() noexcept {
  TNode* node = this;
  while (true) {
    TNode* child = node->FirstChild();
    if (child != nullptr) {
      node = child;
      continue;
    }
    if (node == this) return;
    TNode* parent = node->Parent();
    parent->Unlink(node);  // the first child: at once
    delete node;
    node = parent;
  }
}

bool TNode::CanInsert(const TNode*) const {
  return false;
}

void TNode::SetNodeValue(std::u16string_view) {
  throw DomException(NO_MODIFICATION_ALLOWED_ERR);
}

const std::u16string& TNode::NamespaceURI() const {
  const TDocument* owner = OwnerDocument();
  if (IsData() || owner == nullptr) return kEmpty;
  return owner->NamespaceURIs().Item(static_cast<const TParentNode*>(this)->NamespaceIndex());
}

void TNode::CheckInsert(const TNode* newChild) const {
  if (newChild->OwnerDocument() != OwnerDocument()) throw DomException(WRONG_DOCUMENT_ERR);
  if (!CanInsert(newChild)) throw DomException(HIERARCHY_REQUEST_ERR);
  if (newChild == this) throw DomException(HIERARCHY_REQUEST_ERR);
  // A node without children can only be an ancestor of this node by being this node.
  if (newChild->LastChild() == nullptr) return;
  for (const TNode* up = ParentNode(); up != nullptr; up = up->ParentNode())
    if (up == newChild) throw DomException(HIERARCHY_REQUEST_ERR);
}

bool TNode::InsertOwned(TNode* newChild, TNode* refChild) {
  if (newChild == nullptr) throw std::invalid_argument("InsertBefore: no node");
  CheckInsert(newChild);
  if (newChild == refChild) return false;
  if (refChild != nullptr && !HasChild(refChild)) throw DomException(NOT_FOUND_ERR);
  if (newChild->ParentNode() != nullptr) throw std::logic_error("InsertBefore: an owned node is in a tree");
  Link(newChild, refChild);
  newChild->SetParent(this);
  return true;
}

TNode* TNode::InsertBefore(TNode* newChild, TNode* refChild) {
  if (newChild == nullptr) throw std::invalid_argument("InsertBefore: no node");
  CheckInsert(newChild);
  if (newChild == refChild) return newChild;
  if (refChild != nullptr && !HasChild(refChild)) throw DomException(NOT_FOUND_ERR);
  // The node leaves the child list that holds it, whatever its kind; a node that sits in no
  // child list belongs to its caller and must be handed over as std::unique_ptr.
  TNode* oldParent = newChild->Parent();
  if (oldParent == nullptr || !oldParent->HasChild(newChild))
    throw std::invalid_argument("InsertBefore: the node is not in a tree");
  oldParent->Unlink(newChild);
  Link(newChild, refChild);
  newChild->SetParent(this);
  return newChild;
}

bool TNode::HasChild(const TNode* node) const {
  // A child's parent is this node; an attribute's is its element, but it is in no child list.
  if (node == nullptr || node->Parent() != this || node->next_ == nullptr) return false;
  for (const TNode* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child == node) return true;
  return false;
}

std::unique_ptr<TNode> TNode::RemoveChild(TNode* oldChild) {
  if (!HasChild(oldChild)) throw DomException(NOT_FOUND_ERR);
  Unlink(oldChild);
  oldChild->SetParent(nullptr);
  return std::unique_ptr<TNode>(oldChild);
}

// Copies the children of this node below `target`, made by `document`, with an explicit stack.
void TNode::CopyChildrenTo(TNode& target, TDocument* document) const {
  std::vector<std::pair<const TNode*, TNode*>> stack{{this, &target}};
  while (!stack.empty()) {
    auto [source, copy] = stack.back();
    stack.pop_back();
    for (const TNode* child = source->FirstChild(); child != nullptr; child = child->NextSibling()) {
      TNode* childCopy = copy->AppendChild(child->ImportNode(document, false));
      if (child->LastChild() != nullptr) stack.emplace_back(child, childCopy);
    }
  }
}

// ---- TAttr ----

TElement* TAttr::OwnerElement() const {
  TNode* owner = Parent();
  return owner != nullptr && owner->NodeType() == ELEMENT_NODE ? static_cast<TElement*>(owner) : nullptr;
}

std::u16string TAttr::NodeValue() const {
  size_t size = 0;
  for (const TNode* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->NodeType() == TEXT_NODE)
      size += static_cast<size_t>(static_cast<const TTextNode*>(child)->Length());
    else if (child->NodeType() == ENTITY_REFERENCE_NODE)
      size += 1;
  }
  std::u16string value;
  value.reserve(size);
  for (const TNode* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->NodeType() == TEXT_NODE) {
      const TTextNode* text = static_cast<const TTextNode*>(child);
      bool ascii;
      const std::string_view bytes = text->PageBytes(ascii);  // read as held: no widened copy kept
      if (bytes.data() == nullptr)
        value += text->Data();
      else if (ascii)
        value.append(bytes.begin(), bytes.end());
      else
        value += platform::WidenSystem(bytes);
    } else if (child->NodeType() == ENTITY_REFERENCE_NODE) {
      value += static_cast<char16_t>(LookupEntity(child->NodeName()));
    }
  }
  return value;
}

void TAttr::SetNodeValue(std::u16string_view value) {
  std::unique_ptr<TTextNode> text = OwnerDocument()->CreateTextNode(value);
  DestroyChildren();  // nothing else refers to the old children
  AppendChild(std::move(text));
}

bool TAttr::CanInsert(const TNode* node) const {
  int32_t kind = node->NodeType();
  return kind == TEXT_NODE || kind == ENTITY_REFERENCE_NODE;
}

std::unique_ptr<TNode> TAttr::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  std::unique_ptr<TAttr> copy = document->CreateAttribute(NodeName());
  CopyChildrenTo(*copy, document);
  return copy;
}

std::unique_ptr<TNode> TAttr::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

// ---- TElement ----

TElement::TElement(TDocument* ownerDocument, std::u16string_view namespaceURI,
                   std::u16string_view qualifiedName, bool withNS)
    : TParentNode(ownerDocument, namespaceURI, qualifiedName, withNS) {}

TElement::~TElement() {
  TNamedNodeMap* map = HasRecord() ? Record()->Attributes : nullptr;
  if (map == nullptr) return;
  // Each attribute destroys its own children; taking the items moves them, allocating nothing.
  for (TNode* attr : map->TakeAllItems()) delete attr;
  delete map;
  Record()->Attributes = nullptr;
}

TNamedNodeMap* TElement::Attributes() const {
  TRecord& record = const_cast<TElement*>(this)->EnsureRecord();
  if (record.Attributes == nullptr) record.Attributes = new TNamedNodeMap(this);
  return record.Attributes;
}

bool TElement::CanInsert(const TNode* node) const {
  int32_t kind = node->NodeType();
  return kind != ENTITY_NODE && kind != DOCUMENT_NODE && kind != DOCUMENT_TYPE_NODE && kind != NOTATION_NODE;
}

std::unique_ptr<TNode> TElement::ImportNode(TDocument* document, bool deep) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  std::unique_ptr<TElement> copy = document->CreateElement(NodeName());
  if (deep) CopyChildrenTo(*copy, document);
  return copy;
}

std::unique_ptr<TNode> TElement::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

TAttr* TElement::GetAttributeNode(std::u16string_view name) const {
  TNamedNodeMap* map = HasRecord() ? Record()->Attributes : nullptr;
  if (map == nullptr) return nullptr;
  TNode* item = map->GetNamedItem(name);
  return item != nullptr && item->NodeType() == ATTRIBUTE_NODE ? static_cast<TAttr*>(item) : nullptr;
}

std::unique_ptr<TNode> TElement::SetAttributeNode(std::unique_ptr<TAttr>&& attr) {
  if (attr->Parent() != nullptr) throw DomException(INUSE_ATTRIBUTE_ERR);
  std::unique_ptr<TNode> old(Attributes()->SetItem(attr.get()));
  if (old && old->NodeType() == ATTRIBUTE_NODE) old->SetParent(nullptr);
  attr.release()->SetParent(this);
  return old;
}

// ---- references, instructions, doctype ----

std::unique_ptr<TNode> TEntityReference::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateEntityReference(NodeName());
}
std::unique_ptr<TNode> TEntityReference::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TProcessingInstruction::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateProcessingInstruction(NodeName(), data_);
}
std::unique_ptr<TNode> TProcessingInstruction::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TDocumentType::ImportNode(TDocument*, bool) const {
  throw DomException(NOT_SUPPORTED_ERR);
}
std::unique_ptr<TNode> TDocumentType::CloneNode(bool) const {
  return std::make_unique<TDocumentType>(OwnerDocument(), NodeName(), publicID_, systemID_);
}

}  // namespace pv::html
