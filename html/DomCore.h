// The document object model of one parsed page (W3C DOM Level 2 Core vocabulary and kind numbers).
//
// Ownership: a node owns its children and (an element) its attributes; a TDocument also owns its
// doctype. Factory operations hand out std::unique_ptr; inserting moves ownership into the tree,
// RemoveChild / SetNamedItem / SetAttributeNode hand a node back as std::unique_ptr.
//
//   auto doc = DomImplementation::CreateEmptyDocument(nullptr);
//   TElement* html = doc->AppendChild(doc->CreateElement(u"html"));
//   html->AppendChild(doc->CreateTextNode(u"hi"));
//
// Walking a tree read-only (what the formatter does):
//   for (int32_t i = 0; i < node->ChildNodes().Length(); ++i) {
//     TNode* child = node->ChildNodes().Item(i);
//     switch (child->NodeType()) { case ELEMENT_NODE: ... child->NodeName() ...;
//                                   case TEXT_NODE: static_cast<TTextNode*>(child)->Data(); ... }
//   }
//   element->GetAttributeNode(u"href") -> TAttr* or nullptr; attr->NodeValue() is its value.
//
// Failures throw DomException (Code 1..15, fixed English message) and leave the tree unchanged;
// an insert that fails leaves the unique_ptr argument with the caller.
// Destroying a tree never recurses, so any depth is safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "html/WStrings.h"

namespace pv::html {

enum TNodeKind : int32_t {
  ELEMENT_NODE = 1,
  ATTRIBUTE_NODE = 2,
  TEXT_NODE = 3,
  CDATA_SECTION_NODE = 4,
  ENTITY_REFERENCE_NODE = 5,
  ENTITY_NODE = 6,
  PROCESSING_INSTRUCTION_NODE = 7,
  COMMENT_NODE = 8,
  DOCUMENT_NODE = 9,
  DOCUMENT_TYPE_NODE = 10,
  DOCUMENT_FRAGMENT_NODE = 11,
  NOTATION_NODE = 12,
};

enum TDomExceptionCode : int32_t {
  INDEX_SIZE_ERR = 1,
  DOMSTRING_SIZE_ERR = 2,
  HIERARCHY_REQUEST_ERR = 3,
  WRONG_DOCUMENT_ERR = 4,
  INVALID_CHARACTER_ERR = 5,
  NO_DATA_ALLOWED_ERR = 6,
  NO_MODIFICATION_ALLOWED_ERR = 7,
  NOT_FOUND_ERR = 8,
  NOT_SUPPORTED_ERR = 9,
  INUSE_ATTRIBUTE_ERR = 10,
  INVALID_STATE_ERR = 11,
  SYNTAX_ERR = 12,
  INVALID_MODIFICATION_ERR = 13,
  NAMESPACE_ERR = 14,
  INVALID_ACCESS_ERR = 15,
};

class DomException : public std::runtime_error {
 public:
  explicit DomException(int32_t code);
  int32_t Code() const { return code_; }
  // The fixed text of a code 1..15; empty for any other number.
  static const char* Message(int32_t code);

 private:
  int32_t code_;
};

class TNode;
class TAttr;
class TElement;
class TDocument;
class TDocumentType;

// Room for the node lists: carved from the calling thread's current block (like nodes, a block
// goes back to the system when the last thing in it goes), so a page's lists cost no
// allocation of their own. Any thread may free what another one took.
void* AllocateListRoom(size_t bytes);
void FreeListRoom(void* p, size_t bytes) noexcept;

// Gives back the calling thread's block for node lists (a new one is taken when needed). A
// thread that made documents calls it before it ends: on Windows the block has no destructor
// (MinGW runs thread_local destructors after the thread's storage is freed), so a thread that
// skips it leaves its last block behind. Elsewhere the thread's end does it too.
void ReleaseThreadListRoom() noexcept;

template <class T>
struct TListAllocator {
  using value_type = T;
  TListAllocator() = default;
  template <class U>
  TListAllocator(const TListAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateListRoom(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeListRoom(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TListAllocator<U>&) const {
    return true;
  }
};

using TNodeArray = std::vector<TNode*, TListAllocator<TNode*>>;

// The children of a node, or (as TNamedNodeMap) the attributes of an element. A node's
// ChildNodes() is a small view of the children, which the nodes link themselves (so a node
// costs no list of its own); a walk by increasing index through one view is linear. The list
// does not own its items; the node that holds the list does.
class TNodeList {
 public:
  explicit TNodeList(const TNode* ownerNode) : ownerNode_(const_cast<TNode*>(ownerNode)) {}
  TNodeList(const TNodeList&) = delete;
  TNodeList& operator=(const TNodeList&) = delete;
  virtual ~TNodeList() = default;
  // An element's attribute map, made on its own, goes into the node blocks as its items do.
  static void* operator new(size_t size) { return AllocateListRoom(size); }
  static void operator delete(void* p, size_t size) noexcept { FreeListRoom(p, size); }

  virtual int32_t Length() const;
  // The item at a 0-based index; nullptr when the index is out of range.
  virtual TNode* Item(int32_t index) const;

  TNode* OwnerNode() const { return ownerNode_; }
  // Position of the first occurrence of `node`, or -1.
  virtual int32_t IndexOf(const TNode* node) const;

 protected:
  TNode* ownerNode_;
};

// The children of a node as ChildNodes() hands them out: Item keeps its place, so that a walk
// by increasing index through one view is linear.
class TChildNodeList final : public TNodeList {
 public:
  explicit TChildNodeList(const TNode* ownerNode) : TNodeList(ownerNode) {}
  TNode* Item(int32_t index) const override;

 private:
  // The item last found, valid while the owner's children are unchanged.
  mutable TNode* cursor_ = nullptr;
  mutable int32_t cursorIndex_ = -1;
  mutable uint64_t cursorVersion_ = 0;
};

// The attribute map of an element. Names in the map are distinct; once the map holds more
// than a handful of items, look-ups by name go through a hash index.
class TNamedNodeMap final : public TNodeList {
 public:
  explicit TNamedNodeMap(const TNode* ownerNode) : TNodeList(ownerNode) {}
  ~TNamedNodeMap() override;
  int32_t Length() const override { return static_cast<int32_t>(items_.size() - holes_); }
  TNode* Item(int32_t index) const override;
  int32_t IndexOf(const TNode* node) const override;

  // The item whose NodeName equals `name` exactly (case matters), or nullptr.
  TNode* GetNamedItem(std::u16string_view name) const;
  // Adds `node` at the end, taking out and returning the item of the same name, if any.
  // Throws code 4 (other document) or 10 (attribute held by another element); the caller
  // then still owns `node`.
  std::unique_ptr<TNode> SetNamedItem(std::unique_ptr<TNode>&& node);

 private:
  friend class TNode;
  friend class TElement;
  int32_t FindPos(std::u16string_view name) const;  // index into items_, or -1
  void BuildIndex() const;
  void IndexInsert(size_t pos) const;
  // The slot holding `name` (whose hash is `hash`), or the free slot where it would go.
  size_t IndexSlotOf(std::u16string_view name, uint32_t hash) const;
  static uint32_t HashOf(std::u16string_view name);
  // The checks and the replacement of SetNamedItem; throws before changing anything.
  TNode* SetItem(TNode* node);
  void Remove(int32_t pos);
  void Append(TNode* node);
  void Compact() const;  // squeezes out the holes that removals leave
  TNodeArray TakeAllItems();

  mutable TNodeArray items_;
  // A removal leaves a hole (nullptr in items_), so that repeated replacements stay linear.
  mutable uint32_t holes_ = 0;
  mutable bool moved_ = false;  // Compact moved items since the index was built
  // Open addressing over positions in items_ (Pos: kFree, kGone, or a position), with the
  // name's hash beside it so that a probe rarely touches a node; empty until the map
  // outgrows a plain search.
  struct TSlot {
    uint32_t Hash;
    int32_t Pos;
  };
  // The slots behind a head slot that holds their number and how many are used (positions and
  // kGone marks), so that a map without an index pays one pointer.
  class TSlots {
   public:
    bool empty() const { return data_ == nullptr; }
    size_t size() const { return data_ == nullptr ? 0 : data_[0].Hash; }
    TSlot& operator[](size_t i) const { return data_[i + 1]; }
    uint32_t Used() const { return data_ == nullptr ? 0 : static_cast<uint32_t>(data_[0].Pos); }
    void SetUsed(uint32_t used) { data_[0].Pos = static_cast<int32_t>(used); }
    void assign(size_t n, TSlot value) {
      data_.reset(new TSlot[n + 1]);
      data_[0] = {static_cast<uint32_t>(n), 0};
      std::fill_n(data_.get() + 1, n, value);
    }
    void clear() { data_.reset(); }

   private:
    std::unique_ptr<TSlot[]> data_;
  };
  mutable TSlots slots_;
};

class TNamespaceURIList {
 public:
  TNamespaceURIList();  // index 0 holds the empty URI
  // The index of the first equal URI; appended when none is equal.
  int32_t Add(std::u16string_view uri);
  int32_t Count() const { return list_.Count(); }
  // The URI at an index; empty for an index out of range.
  const std::u16string& Item(int32_t index) const;

 private:
  TWStringList list_;
};

// The name or the data of one node, kept by the node, which hands every call the block it
// sits in (its `home`, nullptr for a node allocated on its own). A node made for a document
// keeps its characters beside it in its home block, so a page's strings cost no allocation of
// their own; otherwise, or when too long for a block, on the heap. Data may also be bytes of a
// page that stay where they are (a page being converted, which outlives its tree): ASCII
// bytes, which are their own code units, or bytes in the system code page. They are widened,
// once, only when asked for as UTF-16.
class TNodeText {
 public:
  std::u16string_view View() const {
    if (kind_ >= kAscii) Widen();
    return {static_cast<const char16_t*>(data_), size_};
  }
  size_t Size() const { return size_; }  // in UTF-16 code units
  // The page's bytes, when held as such (`ascii` tells whether they are their own code units);
  // otherwise a view whose data() is nullptr.
  std::string_view Bytes(bool& ascii) const {
    ascii = kind_ == kAscii;
    if (kind_ < kAscii) return {};
    return {static_cast<const char*>(data_), kind_ == kAscii ? size_ : bytes_};
  }
  // Copies `text` in (beside the node in `home` when `document` is given and it fits), then
  // lets the old characters go.
  void Set(std::u16string_view text, TDocument* document, struct TNodeBlock* home);
  // Refers to `bytes` (alive while this text is) instead of a copy: ASCII ones when `units` is
  // nullptr, else bytes in the system code page that widen to `units` code units.
  void Borrow(std::string_view bytes, const size_t* units, struct TNodeBlock* home);
  // Refers to characters that live as long as the program (a constant table's).
  void SetStatic(std::u16string_view text, struct TNodeBlock* home);
  // Takes over characters carved from the node's block (with the reference they hold on it).
  void Adopt(const char16_t* data, size_t size);
  void Free(struct TNodeBlock* home) noexcept;

  // Bytes of a page longer than this are copied rather than referred to.
  static constexpr size_t kMaxBorrowed = (size_t{1} << 28) - 1;

 private:
  enum TKind : uint32_t { kHeap, kBlock, kStatic, kAscii, kBytes };
  void Widen() const;
  mutable const void* data_ = nullptr;
  uint32_t size_ = 0;
  mutable uint32_t kind_ : 4 = kHeap;
  uint32_t bytes_ : 28 = 0;  // the number of bytes (kBytes)
};

class TNode {
 public:
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  virtual ~TNode();

  // A document's factories place its nodes in blocks that the document draws from, so a page's
  // tree costs a few large allocations instead of one per node; a block goes back to the
  // system when its last node is destroyed, wherever and whenever that happens.
  static void* operator new(size_t size);
  static void* operator new(size_t size, TDocument& document);
  static void operator delete(void* p, size_t size) noexcept;
  static void operator delete(void* p, TDocument& document) noexcept;

  virtual std::u16string_view NodeName() const = 0;
  virtual std::u16string NodeValue() const { return {}; }
  virtual int32_t NodeType() const = 0;
  virtual TNode* ParentNode() const { return Parent(); }
  virtual bool CanInsert(const TNode* node) const;
  // A copy made by `document`; throws code 9 for a document or doctype.
  virtual std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const = 0;
  virtual void SetNodeValue(std::u16string_view value);  // code 7 unless overridden
  virtual std::unique_ptr<TNode> CloneNode(bool deep) const = 0;

  TDocument* OwnerDocument() const;
  std::u16string_view Prefix() const;
  std::u16string_view LocalName() const;
  const std::u16string& NamespaceURI() const;
  // A view of the children (keep it for a walk by index: each view walks from the start).
  TChildNodeList ChildNodes() const { return TChildNodeList(this); }
  // The attribute map of an element; nullptr for every other kind.
  virtual TNamedNodeMap* Attributes() const { return nullptr; }
  TNode* FirstChild() const {
    TNode* last = LastChild();
    return last != nullptr ? last->next_ : nullptr;
  }
  // Character data takes no children and has no room for them (see TParentNode).
  TNode* LastChild() const;
  // The child after this one in its parent's list; nullptr after the last and for a node in no
  // child list (an attribute included).
  TNode* NextSibling() const;
  int32_t ChildCount() const;

  // Inserting a detached node (one the caller owns): the tree takes it over on success and
  // returns it; on failure the exception leaves `newChild` untouched.
  template <class T>
  T* InsertBefore(std::unique_ptr<T>&& newChild, TNode* refChild) {
    if (!InsertOwned(newChild.get(), refChild)) return newChild.get();  // refChild is newChild
    return newChild.release();
  }
  template <class T>
  T* AppendChild(std::unique_ptr<T>&& newChild) {
    return InsertBefore(std::move(newChild), nullptr);
  }
  // Moving a node that already sits in a tree (it has a parent). A node without a parent must
  // be passed as std::unique_ptr; passing it here throws std::invalid_argument.
  TNode* InsertBefore(TNode* newChild, TNode* refChild);
  TNode* AppendChild(TNode* newChild) { return InsertBefore(newChild, nullptr); }
  // Takes `oldChild` out of the child list and hands it to the caller; code 8 if not a child.
  // The first child is taken out at once, whatever the number of children.
  std::unique_ptr<TNode> RemoveChild(TNode* oldChild);

 protected:
  // `data`: character data, which takes no children (see TParentNode).
  TNode(TDocument* ownerDocument, bool data) : parentBits_(data ? kDataBit : 0) {
    SetOwnerDocument(ownerDocument);
  }
  // Copies the children into `target` (clones made by target's document), in order.
  void CopyChildrenTo(TNode& target, TDocument* document) const;
  // Destroys every child and the subtrees below, without recursion or allocation.
  void DestroyChildren() noexcept;
  // The child list, linked through the children: `before` nullptr appends.
  void Link(TNode* child, TNode* before) noexcept;
  void Unlink(TNode* child) noexcept;

  // Character data (a TCharacterData: there is no room for children).
  bool IsData() const { return (parentBits_ & kDataBit) != 0; }
  // The parent in a child list; the owner element in a TAttr.
  TNode* Parent() const { return reinterpret_cast<TNode*>(parentBits_ & ~kDataBit); }
  void SetParent(TNode* parent) {
    parentBits_ = reinterpret_cast<uintptr_t>(parent) | (parentBits_ & kDataBit);
  }
  // Changes with every change of a child list in the node's block (for list views): one
  // counter for a block's nodes instead of one each.
  uint64_t& ListVersion() const;

  // The block the node sits in, or nullptr when allocated on its own. The owner document is
  // not a field: the block knows it, and a node on its own keeps it just before itself.
  struct TNodeBlock* HomeBlock() const;
  void SetOwnerDocument(TDocument* document);  // a node allocated on its own (a doctype)

  // The parent, with IsData in the bit that the nodes' alignment leaves free, so that the
  // kind of layout costs no field of its own.
  static constexpr uintptr_t kDataBit = 1;
  uintptr_t parentBits_ = 0;
  TNode* next_ = nullptr;  // in the parent's list; the last child's next_ is the first child

 private:
  friend class TElement;
  friend class TDocument;
  friend class TNodeList;
  friend class TChildNodeList;
  friend class TNamedNodeMap;
  friend class DomImplementation;
  friend class TParentNode;
  TNode*& LastChildRef();  // of a node that takes children
  void CheckInsert(const TNode* newChild) const;
  bool HasChild(const TNode* node) const;
  bool InsertOwned(TNode* newChild, TNode* refChild);  // false when refChild is newChild
};

// A node that may have children and has a name that may hold a namespace prefix; character
// data has room for neither. A name of the tag table with its number, no namespace and no
// attributes costs no more than one word beside the last child (the number and the child
// count); any other name, a namespace, a prefix or attributes take a record of their own.
class TParentNode : public TNode {
 public:
  ~TParentNode() override;
  std::u16string_view NodeName() const override;

 protected:
  // With `withNS` set, a name holding ":" is split at its first colon into Prefix and LocalName.
  TParentNode(TDocument* ownerDocument, std::u16string_view namespaceURI, std::u16string_view qualifiedName,
              bool withNS);
  // Named by a row of the static names (see dom::StaticNameRow), without children yet.
  TParentNode(TDocument* ownerDocument, uint32_t staticRow)
      : TNode(ownerDocument, false), name_(kStaticBit | uint64_t{staticRow} << kRowShift) {}
  // Names the node, in its record, with characters that live as long as the program, and
  // `number` (its row in the tag table; 0 when not known).
  void SetStaticName(std::u16string_view name, int32_t number);
  int32_t Number() const {
    if (HasRecord()) return static_cast<int32_t>(Record()->Number);
    return StaticRow() < kNumberedRows ? static_cast<int32_t>(StaticRow()) : 0;
  }

  // What a node keeps aside whose name_ cannot say all (see name_).
  struct TRecord {
    TNodeText Name;
    TNamedNodeMap* Attributes = nullptr;  // an element's, made at the first use
    uint32_t Number = 0;
    uint32_t ChildCount = 0;
    uint16_t NamespaceIndex = 0;
    uint16_t PrefixLen = 0;  // Name is Prefix ":" LocalName when this is not 0, else LocalName
  };
  bool HasRecord() const { return (name_ & kStaticBit) == 0; }
  TRecord* Record() const { return reinterpret_cast<TRecord*>(static_cast<uintptr_t>(name_)); }
  // The record, made now (from the thread's list room: the document may be gone) when the
  // node has none yet.
  TRecord& EnsureRecord();

 private:
  friend class TNode;
  friend class TDocument;                          // names the nodes its factories make
  static constexpr uint16_t kLongPrefix = 0xFFFF;  // a prefix this long or longer: the colon is looked up
  // name_ with kStaticBit: bits 32-63 the child count, and either bits 2-17 the row of a name
  // in the table of static names (0: the empty name), or, with kBesideBit, the name's
  // characters in the node's own block: bits 2-14 where (in units of 8 bytes), bits 15-31
  // how many. Without kStaticBit: a TRecord*.
  static constexpr uint64_t kStaticBit = 1;
  static constexpr uint64_t kBesideBit = 2;
  static constexpr int kRowShift = 2;
  static constexpr int kBesideSizeShift = 15;
  static constexpr uint32_t kMaxBesideUnits = (1u << 17) - 1;
  static constexpr int kCountShift = 32;

 public:
  // Rows of the static names below this one are numbered (a name's number is its row).
  static constexpr uint32_t kNumberedRows = 1u << 11;

 private:
  size_t PrefixLength() const;
  uint32_t ChildCountOf() const {
    return HasRecord() ? Record()->ChildCount : static_cast<uint32_t>(name_ >> kCountShift);
  }
  void CountChildren(int delta) {
    if (HasRecord())
      Record()->ChildCount += static_cast<uint32_t>(delta);
    else
      name_ += static_cast<uint64_t>(static_cast<int64_t>(delta)) << kCountShift;
  }
  uint16_t NamespaceIndex() const { return HasRecord() ? Record()->NamespaceIndex : 0; }
  // The row of a static name; 0 for the empty name, a record or characters beside the node.
  uint32_t StaticRow() const {
    return (name_ & (kStaticBit | kBesideBit)) == kStaticBit
               ? static_cast<uint32_t>(name_ >> kRowShift) & 0xFFFF
               : 0;
  }
  bool NameBeside() const { return (name_ & (kStaticBit | kBesideBit)) == (kStaticBit | kBesideBit); }
  // The characters of a name beside the node (NameBeside).
  std::u16string_view BesideName() const;
  TNode* lastChild_ = nullptr;
  uint64_t name_ = kStaticBit;
};

inline TNode* TNode::NextSibling() const {
  return next_ == nullptr || static_cast<const TParentNode*>(Parent())->lastChild_ == this ? nullptr : next_;
}
inline TNode* TNode::LastChild() const {
  return IsData() ? nullptr : static_cast<const TParentNode*>(this)->lastChild_;
}
inline int32_t TNode::ChildCount() const {
  return IsData() ? 0 : static_cast<int32_t>(static_cast<const TParentNode*>(this)->ChildCountOf());
}
inline std::u16string_view TNode::Prefix() const {
  if (IsData()) return {};
  return NodeName().substr(0, static_cast<const TParentNode*>(this)->PrefixLength());
}
inline std::u16string_view TNode::LocalName() const {
  if (IsData()) return {};
  const size_t prefix = static_cast<const TParentNode*>(this)->PrefixLength();
  return NodeName().substr(prefix == 0 ? 0 : prefix + 1);
}
inline TNode*& TNode::LastChildRef() {
  return static_cast<TParentNode*>(this)->lastChild_;
}

class TAttr final : public TParentNode {
 public:
  TAttr(TDocument* ownerDocument, std::u16string_view namespaceURI, std::u16string_view qualifiedName,
        bool withNS)
      : TParentNode(ownerDocument, namespaceURI, qualifiedName, withNS) {}
  int32_t NodeType() const override { return ATTRIBUTE_NODE; }
  // The texts of the children, an entity reference child as its one character.
  std::u16string NodeValue() const override;
  // Destroys the children and appends one text node holding `value`.
  void SetNodeValue(std::u16string_view value) override;
  TNode* ParentNode() const override { return nullptr; }
  bool CanInsert(const TNode* node) const override;
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;

  TElement* OwnerElement() const;

 private:
  friend class TDocument;
  // Named by a row of the static names (what CreateAttributeOfStaticName makes).
  TAttr(TDocument* ownerDocument, uint32_t staticRow) : TParentNode(ownerDocument, staticRow) {}
};

class TElement final : public TParentNode {
 public:
  TElement(TDocument* ownerDocument, std::u16string_view namespaceURI, std::u16string_view qualifiedName,
           bool withNS);
  int32_t NodeType() const override { return ELEMENT_NODE; }
  bool CanInsert(const TNode* node) const override;
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;

  // The element's row in the tag table when it was made with its number
  // (CreateElementOfStaticName); 0 when not known.
  int32_t TagNumber() const { return Number(); }
  TAttr* GetAttributeNode(std::u16string_view name) const;
  bool HasAttribute(std::u16string_view name) const { return GetAttributeNode(name) != nullptr; }
  // Sets `attr` (last in Attributes) and returns the attribute of the same name it replaced,
  // owner element cleared, or nullptr. Throws code 10 when `attr` already has an owner element.
  std::unique_ptr<TNode> SetAttributeNode(std::unique_ptr<TAttr>&& attr);
  // Made at the first use, so that elements without attributes carry no map.
  TNamedNodeMap* Attributes() const override;
  ~TElement() override;

 private:
  friend class TNode;
  friend class TDocument;
  // Named by a row of the static names (what CreateElementOfStaticName makes).
  TElement(TDocument* ownerDocument, uint32_t staticRow) : TParentNode(ownerDocument, staticRow) {}
};

class TCharacterData : public TNode {
 public:
  // Data given as ASCII bytes that the node refers to (see TDocument::CreateTextNodeOfAscii).
  struct TAsciiData {
    std::string_view Bytes;
    const size_t* Units = nullptr;  // when not ASCII: bytes in the system code page, so many units
  };
  ~TCharacterData() override { text_.Free(HomeBlock()); }
  std::u16string NodeValue() const override { return std::u16string(text_.View()); }
  // On the heap: the node may have outlived its document.
  void SetNodeValue(std::u16string_view value) override { text_.Set(value, nullptr, HomeBlock()); }
  // A view of the node's own characters, valid until the data changes or the node goes.
  std::u16string_view Data() const { return text_.View(); }
  int32_t Length() const { return static_cast<int32_t>(text_.Size()); }
  // The data as ASCII bytes when the node holds them so (see TDocument::CreateTextNodeOfAscii);
  // otherwise a view whose data() is nullptr. Reading them spares widening the data.
  std::string_view AsciiData() const {
    bool ascii;
    const std::string_view bytes = text_.Bytes(ascii);
    return ascii ? bytes : std::string_view();
  }
  // The data as the page's bytes, ASCII or not (see CreateTextNodeOfBytes), or a view whose
  // data() is nullptr; `ascii` tells whether they are their own code units.
  std::string_view PageBytes(bool& ascii) const { return text_.Bytes(ascii); }

 protected:
  TCharacterData(TDocument* ownerDocument, std::u16string_view data) : TNode(ownerDocument, true) {
    text_.Set(data, ownerDocument, HomeBlock());
  }
  TCharacterData(TDocument* ownerDocument, TAsciiData data) : TNode(ownerDocument, true) {
    text_.Borrow(data.Bytes, data.Units, HomeBlock());
  }
  TNodeText text_;  // the data
};

class TTextNode : public TCharacterData {
 public:
  TTextNode(TDocument* ownerDocument, std::u16string_view data) : TCharacterData(ownerDocument, data) {}
  TTextNode(TDocument* ownerDocument, TAsciiData data) : TCharacterData(ownerDocument, data) {}
  std::u16string_view NodeName() const override { return u"#text"; }
  int32_t NodeType() const override { return TEXT_NODE; }
  bool CanInsert(const TNode*) const override { return false; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;
};

class TCDATASection final : public TTextNode {
 public:
  TCDATASection(TDocument* ownerDocument, std::u16string_view data) : TTextNode(ownerDocument, data) {}
  std::u16string_view NodeName() const override { return u"#cdata-section"; }
  int32_t NodeType() const override { return CDATA_SECTION_NODE; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;
};

class TComment final : public TCharacterData {
 public:
  TComment(TDocument* ownerDocument, std::u16string_view data) : TCharacterData(ownerDocument, data) {}
  TComment(TDocument* ownerDocument, TAsciiData data) : TCharacterData(ownerDocument, data) {}
  std::u16string_view NodeName() const override { return u"#comment"; }
  int32_t NodeType() const override { return COMMENT_NODE; }
  bool CanInsert(const TNode*) const override { return false; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;
};

class TEntityReference final : public TParentNode {
 public:
  TEntityReference(TDocument* ownerDocument, std::u16string_view name)
      : TParentNode(ownerDocument, u"", name, false) {}
  int32_t NodeType() const override { return ENTITY_REFERENCE_NODE; }
  bool CanInsert(const TNode*) const override { return false; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;
};

class TProcessingInstruction final : public TParentNode {
 public:
  TProcessingInstruction(TDocument* ownerDocument, std::u16string_view target, std::u16string_view data)
      : TParentNode(ownerDocument, u"", target, false), data_(data) {}
  std::u16string NodeValue() const override { return data_; }
  int32_t NodeType() const override { return PROCESSING_INSTRUCTION_NODE; }
  bool CanInsert(const TNode*) const override { return false; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;
  std::unique_ptr<TNode> CloneNode(bool deep) const override;

  std::u16string_view Target() const { return NodeName(); }
  const std::u16string& Data() const { return data_; }

 private:
  std::u16string data_;
};

class TDocumentType final : public TParentNode {
 public:
  // Without owner document until a document adopts it.
  TDocumentType(TDocument* ownerDocument, std::u16string_view name, std::u16string_view publicId,
                std::u16string_view systemId)
      : TParentNode(ownerDocument, u"", name, false), publicID_(publicId), systemID_(systemId) {}
  int32_t NodeType() const override { return DOCUMENT_TYPE_NODE; }
  std::u16string NodeValue() const override { return {}; }
  bool CanInsert(const TNode*) const override { return false; }
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;  // code 9
  std::unique_ptr<TNode> CloneNode(bool deep) const override;  // keeps the owner document

  const std::u16string& PublicID() const { return publicID_; }
  const std::u16string& SystemID() const { return systemID_; }

 private:
  friend class TDocument;
  friend class DomImplementation;
  std::u16string publicID_;
  std::u16string systemID_;
};

class TDocument final : public TParentNode {
 public:
  ~TDocument() override;
  std::u16string_view NodeName() const override { return u"#document"; }
  std::u16string NodeValue() const override { return {}; }
  int32_t NodeType() const override { return DOCUMENT_NODE; }
  bool CanInsert(const TNode* node) const override;
  std::unique_ptr<TNode> ImportNode(TDocument* document, bool deep) const override;  // code 9
  // A new document with a copy of the doctype (owned by the new document) and a new, empty
  // element of the document element's name; whichever of the two is missing is left out.
  std::unique_ptr<TNode> CloneNode(bool deep) const override;

  TElement* DocumentElement() const;
  TDocumentType* DocType() const { return docType_.get(); }
  // Destroys the previous doctype and keeps `docType` (its owner document unchanged).
  void SetDocType(std::unique_ptr<TDocumentType> docType);
  TNamespaceURIList& NamespaceURIs() { return *namespaceURIs_; }
  const TNamespaceURIList& NamespaceURIs() const { return *namespaceURIs_; }

  std::unique_ptr<TElement> CreateElement(std::u16string_view tagName);
  // The same for a name whose characters live as long as the program (the tag table's): the
  // element refers to them instead of a copy, and keeps `tagNumber`, its row in the table.
  std::unique_ptr<TElement> CreateElementOfStaticName(std::u16string_view tagName, int32_t tagNumber = 0);
  std::unique_ptr<TElement> CreateElementNS(std::u16string_view namespaceURI,
                                            std::u16string_view qualifiedName);
  std::unique_ptr<TTextNode> CreateTextNode(std::u16string_view data);
  std::unique_ptr<TComment> CreateComment(std::u16string_view data);
  // The same with data given as ASCII bytes (each below 128, the code unit it stands for), which
  // the node refers to instead of copying: they must stay unchanged while the node lives.
  std::unique_ptr<TTextNode> CreateTextNodeOfAscii(std::string_view bytes);
  std::unique_ptr<TComment> CreateCommentOfAscii(std::string_view bytes);
  // The same with bytes in the system code page that widen to `units` code units; they are
  // widened in the code page in force when the data is asked for.
  std::unique_ptr<TTextNode> CreateTextNodeOfBytes(std::string_view bytes, size_t units);
  std::unique_ptr<TComment> CreateCommentOfBytes(std::string_view bytes, size_t units);
  std::unique_ptr<TCDATASection> CreateCDATASection(std::u16string_view data);
  std::unique_ptr<TProcessingInstruction> CreateProcessingInstruction(std::u16string_view target,
                                                                      std::u16string_view data);
  std::unique_ptr<TAttr> CreateAttribute(std::u16string_view name);
  // The same for a name whose characters live as long as the program (a table's).
  std::unique_ptr<TAttr> CreateAttributeOfStaticName(std::u16string_view name);
  std::unique_ptr<TEntityReference> CreateEntityReference(std::u16string_view name);

 private:
  friend class DomImplementation;
  friend class TNode;
  friend class TNodeText;
  friend class TParentNode;  // places a name beside its node
  TDocument();
  // Room for `bytes` (a multiple of 8) in the current block, which gains a reference; nullptr
  // when that is too large for a block.
  void* Carve(size_t bytes);
  // The same, only in `home` while it is the current block and has the room; else nullptr.
  void* CarveIn(size_t bytes, struct TNodeBlock* home);
  // Starts a new block unless the current one has `bytes` left, so that a node and its
  // characters made next land in one block.
  void EnsureRoom(size_t bytes);
  struct TNodeBlock* block_ = nullptr;  // where the factories place the next node
  size_t blockUsed_ = 0;
  std::unique_ptr<TDocumentType> docType_;
  std::unique_ptr<TNamespaceURIList> namespaceURIs_;
};

class DomImplementation {
 public:
  DomImplementation() = delete;
  static std::unique_ptr<TDocumentType> CreateDocumentType(std::u16string_view qualifiedName,
                                                           std::u16string_view publicId,
                                                           std::u16string_view systemId);
  // Throws code 4 when `docType` already has an owner document; the caller then keeps it.
  static std::unique_ptr<TDocument> CreateEmptyDocument(std::unique_ptr<TDocumentType>&& docType);
  static std::unique_ptr<TDocument> CreateDocument(std::u16string_view namespaceURI,
                                                   std::u16string_view qualifiedName,
                                                   std::unique_ptr<TDocumentType>&& docType);
};

}  // namespace pv::html
