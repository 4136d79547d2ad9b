#include "html/DomCore.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "html/Entities.h"
#include "html/MemoryBudget.h"
#include "platform/CodePage.h"
#include "platform/Memory.h"

// Node memory is poisoned when a node is freed inside its block, so that a use after free
// still shows under AddressSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define PV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PV_ASAN 1
#endif
#endif
#ifdef PV_ASAN
#include <sanitizer/asan_interface.h>
#define PV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PV_POISON(p, n) ((void)(p), (void)(n))
#define PV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pv::html {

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

const std::u16string kEmpty;

// Attribute maps smaller than this are searched; larger ones keep an index by name.
constexpr size_t kIndexFrom = 8;
}  // namespace

DomException::DomException(int32_t code) : std::runtime_error(Message(code)), code_(code) {}

const char* DomException::Message(int32_t code) {
  return code >= 1 && code <= 15 ? kMessages[code - 1] : "";
}

// ---- TNodeList ----

int32_t TNodeList::Length() const {
  return ownerNode_->ChildCount();
}

TNode* TNodeList::Item(int32_t index) const {
  if (index < 0 || index >= ownerNode_->ChildCount()) return nullptr;
  TNode* node = ownerNode_->FirstChild();
  for (int32_t at = 0; at < index; ++at) node = node->next_;
  return node;
}

TNode* TChildNodeList::Item(int32_t index) const {
  const TNode& owner = *ownerNode_;
  if (index < 0 || index >= owner.ChildCount()) return nullptr;
  int32_t at = 0;
  TNode* node = owner.FirstChild();
  if (cursor_ != nullptr && cursorVersion_ == owner.ListVersion() && cursorIndex_ <= index) {
    at = cursorIndex_;
    node = cursor_;
  }
  for (; at < index; ++at) node = node->next_;
  cursor_ = node;
  cursorIndex_ = index;
  cursorVersion_ = owner.ListVersion();
  return node;
}

int32_t TNodeList::IndexOf(const TNode* node) const {
  int32_t index = 0;
  for (const TNode* child = ownerNode_->FirstChild(); child != nullptr; child = child->NextSibling(), ++index)
    if (child == node) return index;
  return -1;
}

// ---- TNamedNodeMap ----

TNamedNodeMap::~TNamedNodeMap() {
  TMemoryBudget::Credit(slots_.size() * sizeof(TSlot));
}

TNode* TNamedNodeMap::Item(int32_t index) const {
  if (holes_ != 0) Compact();
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

int32_t TNamedNodeMap::IndexOf(const TNode* node) const {
  if (holes_ != 0) Compact();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == node) return static_cast<int32_t>(i);
  return -1;
}

void TNamedNodeMap::Compact() const {
  size_t out = 0;
  for (TNode* item : items_)
    if (item != nullptr) items_[out++] = item;
  items_.resize(out);
  holes_ = 0;
  moved_ = true;
}

TNodeArray TNamedNodeMap::TakeAllItems() {
  if (holes_ != 0) Compact();
  TMemoryBudget::Credit(slots_.size() * sizeof(TSlot));
  slots_.clear();
  TNodeArray all;
  all.swap(items_);
  return all;
}

namespace {
constexpr int32_t kFree = -1;
constexpr int32_t kGone = -2;
}  // namespace

uint32_t TNamedNodeMap::HashOf(std::u16string_view name) {
  return static_cast<uint32_t>(std::hash<std::u16string_view>{}(name));
}

size_t TNamedNodeMap::IndexSlotOf(std::u16string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = slots_[i];
    if (slot.Pos == kFree) return i;
    if (slot.Pos != kGone && slot.Hash == hash && items_[static_cast<size_t>(slot.Pos)]->NodeName() == name)
      return i;
  }
}

void TNamedNodeMap::BuildIndex() const {
  size_t size = 16;
  while (size < 4 * items_.size()) size *= 2;  // a quarter full at most; rebuilt at three quarters
  TMemoryBudget::Credit(slots_.size() * sizeof(TSlot));
  slots_.assign(size, TSlot{0, kFree});
  TMemoryBudget::Charge(size * sizeof(TSlot));
  moved_ = false;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] != nullptr) IndexInsert(i);
}

void TNamedNodeMap::IndexInsert(size_t pos) const {
  if (4 * (slots_.Used() + 1) > 3 * slots_.size()) {
    BuildIndex();  // takes in every item, this one too
    return;
  }
  const std::u16string_view name = items_[pos]->NodeName();
  const uint32_t hash = HashOf(name);
  slots_[IndexSlotOf(name, hash)] = {hash, static_cast<int32_t>(pos)};
  slots_.SetUsed(slots_.Used() + 1);
}

int32_t TNamedNodeMap::FindPos(std::u16string_view name) const {
  if (!slots_.empty() ? moved_ : static_cast<size_t>(Length()) > kIndexFrom) BuildIndex();
  if (!slots_.empty()) {
    const int32_t pos = slots_[IndexSlotOf(name, HashOf(name))].Pos;
    return pos < 0 ? -1 : pos;
  }
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i] != nullptr && items_[i]->NodeName() == name) return static_cast<int32_t>(i);
  return -1;
}

TNode* TNamedNodeMap::GetNamedItem(std::u16string_view name) const {
  int32_t pos = FindPos(name);
  return pos < 0 ? nullptr : items_[static_cast<size_t>(pos)];
}

void TNamedNodeMap::Remove(int32_t pos) {
  TNode*& slot = items_[static_cast<size_t>(pos)];
  if (!slots_.empty() && !moved_) slots_[IndexSlotOf(slot->NodeName(), HashOf(slot->NodeName()))].Pos = kGone;
  // A hole instead of an erase keeps repeated replacements linear; holes are squeezed out
  // once they are the majority.
  slot = nullptr;
  if (++holes_ > items_.size() / 2) Compact();
}

void TNamedNodeMap::Append(TNode* node) {
  if (items_.capacity() == 0) items_.reserve(2);  // most elements carry one or two attributes
  items_.push_back(node);
  if (!slots_.empty() && !moved_) IndexInsert(items_.size() - 1);
}

TNode* TNamedNodeMap::SetItem(TNode* node) {
  if (node->OwnerDocument() != ownerNode_->OwnerDocument()) throw DomException(WRONG_DOCUMENT_ERR);
  if (node->NodeType() == ATTRIBUTE_NODE && node->parent_ != nullptr && node->parent_ != ownerNode_)
    throw DomException(INUSE_ATTRIBUTE_ERR);
  TNode* old = nullptr;
  const std::u16string_view name = node->NodeName();
  if (!slots_.empty() ? moved_ : static_cast<size_t>(Length()) > kIndexFrom) BuildIndex();
  if (slots_.empty()) {
    int32_t pos = FindPos(name);
    if (pos >= 0) {
      old = items_[static_cast<size_t>(pos)];
      Remove(pos);
    }
    Append(node);
  } else {
    // One probe finds the old item's slot or the free slot for the new one.
    const uint32_t hash = HashOf(name);
    TSlot& slot = slots_[IndexSlotOf(name, hash)];
    items_.push_back(node);
    const int32_t last = static_cast<int32_t>(items_.size() - 1);
    if (slot.Pos >= 0) {
      old = items_[static_cast<size_t>(slot.Pos)];
      items_[static_cast<size_t>(slot.Pos)] = nullptr;
      slot.Pos = last;  // same name, same slot
      if (++holes_ > items_.size() / 2) Compact();
    } else if (4 * (slots_.Used() + 1) > 3 * slots_.size()) {
      BuildIndex();
    } else {
      slot = {hash, last};
      slots_.SetUsed(slots_.Used() + 1);
    }
  }
  return old == node ? nullptr : old;  // the node was in the map already: it only moves to the end
}

std::unique_ptr<TNode> TNamedNodeMap::SetNamedItem(std::unique_ptr<TNode>&& node) {
  TNode* old = SetItem(node.get());
  node.release();
  return std::unique_ptr<TNode>(old);
}

// ---- TNamespaceURIList ----

TNamespaceURIList::TNamespaceURIList() {
  list_.Add(u"");
}

int32_t TNamespaceURIList::Add(std::u16string_view uri) {
  int32_t index = list_.IndexOf(uri);
  return index >= 0 ? index : list_.Add(std::u16string(uri));
}

const std::u16string& TNamespaceURIList::Item(int32_t index) const {
  return index >= 0 && index < list_.Count() ? list_.Get(index) : kEmpty;
}

// ---- node memory ----

// A block's first bytes count its references: one per live node, node text and node list in
// it. Whoever drops the last one frees it, on any thread. While the block is a document's (or,
// for lists, a thread's) current block, its count holds a large bias instead of one per piece
// handed out, and only its owner counts those pieces, in `carves`, without an atomic
// operation; when it stops being current the bias is exchanged for the pieces counted.
// Blocks are aligned to their size, so a node finds its block from its own address and needs
// no header. A node allocated on its own (a document, a doctype) has a block of its own too,
// whose document is that node's (`Alone`).
struct TNodeBlock {
  std::atomic<uint32_t> refs;
  uint32_t carves;
  TDocument* Document;  // whose nodes it holds; nullptr for a thread's list blocks
  uint64_t Version;     // the list version of the nodes in it (TNode::ListVersion)
  bool Alone;           // holds one node allocated on its own
};

namespace {

constexpr size_t kBlockSize = platform::kPageAlignment;
constexpr size_t kAlign = 8;  // enough for every node class (checked below the classes)
constexpr size_t RoundUp(size_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}
constexpr size_t kBlockStart = RoundUp(sizeof(TNodeBlock));

TNodeBlock* BlockOf(const void* p) {
  return reinterpret_cast<TNodeBlock*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{kBlockSize - 1});
}

// More than a block can ever hand out, so a current block's count never drops to zero.
constexpr uint32_t kCurrentBias = 1u << 30;

// Blocks come from the system and go back to it when freed, so that the tree a conversion
// frees as it writes the lines leaves no room behind that the lines could not use. A few
// freed blocks are kept for the next ones, which spares the system calls and fresh pages of a
// run of small pages.
class TBlockCache {
 public:
  void* Take() {
    {
      std::lock_guard lock(mutex_);
      if (count_ != 0) return blocks_[--count_];
    }
    return platform::AllocatePages(kBlockSize);
  }
  void Give(void* block) noexcept {
    {
      std::lock_guard lock(mutex_);
      if (count_ < kKept) {
        blocks_[count_++] = block;
        return;
      }
    }
    platform::FreePages(block, kBlockSize);
  }

 private:
  static constexpr size_t kKept = 16;  // 1 MiB
  std::mutex mutex_;
  void* blocks_[kKept] = {};
  size_t count_ = 0;
};
// Never destroyed: blocks may be freed while the program ends.
TBlockCache& Blocks() {
  static TBlockCache* cache = new TBlockCache;
  return *cache;
}

void Drop(TNodeBlock* block, uint32_t refs) {
  if (block->refs.fetch_sub(refs, std::memory_order_acq_rel) == refs) {
    block->~TNodeBlock();
    PV_UNPOISON(block, kBlockSize);
    Blocks().Give(block);
    TMemoryBudget::Credit(kBlockSize);
  }
}

void Release(TNodeBlock* block) {
  Drop(block, 1);
}

// The block stops being current: its pieces still alive now hold it.
void Retire(TNodeBlock* block) {
  Drop(block, kCurrentBias - block->carves);
}

// A fresh block holding `refs` references.
TNodeBlock* NewBlock(uint32_t refs, TDocument* document, bool alone) {
  void* memory = Blocks().Take();
  if (memory == nullptr) throw std::bad_alloc();
  TMemoryBudget::Charge(kBlockSize);
  return new (memory) TNodeBlock{{refs}, 0, document, 0, alone};
}

// Room for `bytes` (a multiple of kAlign, at most a quarter block) in `current`, which is
// replaced by a new block when full; the block that holds the room gains a reference.
void StartBlock(TNodeBlock*& current, size_t& used, TDocument* document) {
  TNodeBlock* block = NewBlock(kCurrentBias, document, false);
  if (current != nullptr) Retire(current);
  current = block;
  used = kBlockStart;
}

void* CarveFrom(TNodeBlock*& current, size_t& used, size_t bytes, TDocument* document = nullptr) {
  if (current == nullptr || used + bytes > kBlockSize) StartBlock(current, used, document);
  void* room = reinterpret_cast<char*>(current) + used;
  used += bytes;
  ++current->carves;
  return room;
}

// Gives back a piece of a block (`size` bytes, poisoned so that a use after free still shows).
void FreeInBlock(void* p, size_t size) noexcept {
  PV_POISON(p, size);
  (void)size;
  Release(BlockOf(p));
}

// The calling thread's block for node lists; its reference goes with ReleaseThreadListRoom
// and, where the platform allows it, when the thread ends.
struct TListBlock {
  TNodeBlock* Current = nullptr;
  size_t Used = 0;
  void Release() noexcept {
    if (Current != nullptr) Retire(Current);
    Current = nullptr;
    Used = 0;
  }
};
struct TListBlockReleasedAtThreadEnd : TListBlock {
  ~TListBlockReleasedAtThreadEnd() { Release(); }
};
thread_local std::conditional_t<platform::kThreadEndRunsDestructors, TListBlockReleasedAtThreadEnd,
                                TListBlock>
    tListBlock;

}  // namespace

void* TNode::operator new(size_t size) {
  if (kBlockStart + size > kBlockSize) throw std::bad_alloc();
  TNodeBlock* block = NewBlock(1, nullptr, true);  // no owner document yet
  return reinterpret_cast<char*>(block) + kBlockStart;
}

void* TDocument::Carve(size_t bytes) {
  if (bytes > kBlockSize / 4) return nullptr;
  return CarveFrom(block_, blockUsed_, bytes, this);
}

void* TDocument::CarveIn(size_t bytes, TNodeBlock* home) {
  if (home == nullptr || home != block_ || blockUsed_ + bytes > kBlockSize || bytes > kBlockSize / 4)
    return nullptr;
  void* room = reinterpret_cast<char*>(block_) + blockUsed_;
  blockUsed_ += bytes;
  ++block_->carves;
  return room;
}

void TDocument::EnsureRoom(size_t bytes) {
  if (bytes <= kBlockSize / 4 && (block_ == nullptr || blockUsed_ + bytes > kBlockSize))
    StartBlock(block_, blockUsed_, this);
}

void* AllocateListRoom(size_t bytes) {
  const size_t need = RoundUp(bytes);
  if (need > kBlockSize / 4) {
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    TMemoryBudget::Charge(bytes);
    return p;
  }
  TListBlock& t = tListBlock;
  return CarveFrom(t.Current, t.Used, need);
}

void FreeListRoom(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (RoundUp(bytes) > kBlockSize / 4) {
    std::free(p);
    TMemoryBudget::Credit(bytes);
    return;
  }
  FreeInBlock(p, RoundUp(bytes));
}

void ReleaseThreadListRoom() noexcept {
  tListBlock.Release();
}

void* TNode::operator new(size_t size, TDocument& document) {
  void* room = document.Carve(RoundUp(size));
  return room != nullptr ? room : operator new(size);
}

void TNode::operator delete(void* p, size_t size) noexcept {
  if (p != nullptr) FreeInBlock(p, RoundUp(size));
}

void TNode::operator delete(void* p, TDocument&) noexcept {
  if (p != nullptr) Release(BlockOf(p));
}

TNodeBlock* TNode::HomeBlock() const {
  TNodeBlock* block = BlockOf(this);
  return block->Alone ? nullptr : block;
}

uint64_t& TNode::ListVersion() const {
  return BlockOf(this)->Version;
}

TDocument* TNode::OwnerDocument() const {
  return BlockOf(this)->Document;
}

void TNode::SetOwnerDocument(TDocument* document) {
  // Only a node on its own changes hands; in a block the block's document is the owner.
  TNodeBlock* block = BlockOf(this);
  if (block->Alone) block->Document = document;
}

// ---- TNodeText ----

void TNodeText::Set(std::u16string_view text, TDocument* document, TNodeBlock* home) {
  char16_t* data = nullptr;
  bool inHome = false;
  if (!text.empty()) {
    const size_t bytes = RoundUp(text.size() * sizeof(char16_t));
    if (document != nullptr) data = static_cast<char16_t*>(document->CarveIn(bytes, home));
    inHome = data != nullptr;
    if (data == nullptr) {
      data = new char16_t[text.size()];
      TMemoryBudget::Charge(text.size() * sizeof(char16_t));
    }
    std::copy(text.begin(), text.end(), data);
  }
  // `text` may be a view of the old characters: they go only now.
  Free(home);
  data_ = data;
  size_ = static_cast<uint32_t>(text.size());
  kind_ = inHome ? kBlock : kHeap;
}

void TNodeText::Borrow(std::string_view bytes, const size_t* units, TNodeBlock* home) {
  if (bytes.size() > kMaxBorrowed) {
    Set(units == nullptr ? std::u16string(bytes.begin(), bytes.end()) : platform::WidenSystem(bytes), nullptr,
        home);
    return;
  }
  Free(home);
  if (bytes.empty()) return;
  data_ = bytes.data();
  if (units == nullptr) {
    size_ = static_cast<uint32_t>(bytes.size());
    kind_ = kAscii;
  } else {
    size_ = static_cast<uint32_t>(*units);
    bytes_ = static_cast<uint32_t>(bytes.size());
    kind_ = kBytes;
  }
}

void TNodeText::SetStatic(std::u16string_view text, TNodeBlock* home) {
  Free(home);
  data_ = text.empty() ? nullptr : text.data();
  size_ = static_cast<uint32_t>(text.size());
  kind_ = kStatic;
}

void TNodeText::Widen() const {
  bool ascii;
  const std::string_view bytes = Bytes(ascii);
  char16_t* wide = new char16_t[size_];
  TMemoryBudget::Charge(size_ * sizeof(char16_t));
  if (ascii) {
    std::copy(bytes.begin(), bytes.end(), wide);
  } else {
    const std::u16string widened = platform::WidenSystem(bytes);
    // The code page may have changed since the bytes were read: never past the room.
    std::copy_n(widened.begin(), std::min<size_t>(widened.size(), size_), wide);
    std::fill(wide + std::min<size_t>(widened.size(), size_), wide + size_, u'?');
  }
  data_ = wide;
  kind_ = kHeap;
}

void TNodeText::Free(TNodeBlock* home) noexcept {
  if (data_ != nullptr) {
    if (kind_ == kHeap) {
      delete[] static_cast<const char16_t*>(data_);
      TMemoryBudget::Credit(size_ * sizeof(char16_t));
    } else if (kind_ == kBlock) {
      PV_POISON(const_cast<void*>(data_), RoundUp(size_ * sizeof(char16_t)));
      Release(home);
    }
  }
  data_ = nullptr;
  size_ = 0;
  kind_ = kHeap;
  bytes_ = 0;
}

// ---- TNode ----

TNode::TNode(TDocument* ownerDocument, std::u16string_view name) {
  SetOwnerDocument(ownerDocument);
  // A document passes itself before its own members exist; its name is empty.
  if (!name.empty()) text_.Set(name, ownerDocument, HomeBlock());
}

namespace {
std::u16string_view StoredName(std::u16string_view qualifiedName, bool withNS) {
  // an empty prefix: the name is the local part
  return withNS && !qualifiedName.empty() && qualifiedName[0] == u':' ? qualifiedName.substr(1)
                                                                      : qualifiedName;
}
}  // namespace

TParentNode::TParentNode(TDocument* ownerDocument, std::u16string_view namespaceURI,
                         std::u16string_view qualifiedName, bool withNS)
    : TNode(ownerDocument, StoredName(qualifiedName, withNS)) {
  if (!namespaceURI.empty() && ownerDocument != nullptr) {
    const int32_t index = ownerDocument->NamespaceURIs().Add(namespaceURI);
    if (index > 0xFFFF) throw DomException(NAMESPACE_ERR);  // more URIs than a node can name
    namespaceIndex_ = static_cast<uint16_t>(index);
  }
  const size_t colon = withNS ? qualifiedName.find(u':') : std::u16string_view::npos;
  if (colon != 0 && colon != std::u16string_view::npos)
    prefixLen_ = static_cast<uint16_t>(std::min<size_t>(colon, kLongPrefix));
}

TNode::~TNode() {
  text_.Free(HomeBlock());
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
    TNode* parent = node->parent_;
    parent->Unlink(node);  // the first child: at once
    delete node;
    node = parent;
  }
}

void TNode::Link(TNode* child, TNode* before) noexcept {
  TNode*& last = LastChildRef();
  if (last == nullptr) {
    child->next_ = child;
    last = child;
  } else if (before == nullptr) {
    child->next_ = last->next_;
    last->next_ = child;
    last = child;
  } else {
    TNode* previous = last;
    while (previous->next_ != before) previous = previous->next_;
    child->next_ = before;
    previous->next_ = child;
  }
  ++static_cast<TParentNode*>(this)->childCount_;
  ++ListVersion();
}

void TNode::Unlink(TNode* child) noexcept {
  TNode*& last = LastChildRef();
  TNode* previous = last;
  while (previous->next_ != child) previous = previous->next_;
  if (previous == child) {
    last = nullptr;  // the only child
  } else {
    previous->next_ = child->next_;
    if (child == last) last = previous;
  }
  child->next_ = nullptr;
  --static_cast<TParentNode*>(this)->childCount_;
  ++ListVersion();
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
  return owner->NamespaceURIs().Item(static_cast<const TParentNode*>(this)->namespaceIndex_);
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
  newChild->parent_ = this;
  return true;
}

TNode* TNode::InsertBefore(TNode* newChild, TNode* refChild) {
  if (newChild == nullptr) throw std::invalid_argument("InsertBefore: no node");
  CheckInsert(newChild);
  if (newChild == refChild) return newChild;
  if (refChild != nullptr && !HasChild(refChild)) throw DomException(NOT_FOUND_ERR);
  // The node leaves the child list that holds it, whatever its kind; a node that sits in no
  // child list belongs to its caller and must be handed over as std::unique_ptr.
  TNode* oldParent = newChild->parent_;
  if (oldParent == nullptr || !oldParent->HasChild(newChild))
    throw std::invalid_argument("InsertBefore: the node is not in a tree");
  oldParent->Unlink(newChild);
  Link(newChild, refChild);
  newChild->parent_ = this;
  return newChild;
}

bool TNode::HasChild(const TNode* node) const {
  // A child's parent is this node; an attribute's is its element, but it is in no child list.
  if (node == nullptr || node->parent_ != this || node->next_ == nullptr) return false;
  for (const TNode* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child == node) return true;
  return false;
}

std::unique_ptr<TNode> TNode::RemoveChild(TNode* oldChild) {
  if (!HasChild(oldChild)) throw DomException(NOT_FOUND_ERR);
  Unlink(oldChild);
  oldChild->parent_ = nullptr;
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
  return parent_ != nullptr && parent_->NodeType() == ELEMENT_NODE ? static_cast<TElement*>(parent_)
                                                                   : nullptr;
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
  if (!attributeMap_) return;
  // Each attribute destroys its own children; taking the items moves them, allocating nothing.
  for (TNode* attr : attributeMap_->TakeAllItems()) delete attr;
}

TNamedNodeMap* TElement::Attributes() const {
  if (!attributeMap_) attributeMap_ = std::make_unique<TNamedNodeMap>(const_cast<TElement*>(this));
  return attributeMap_.get();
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
  if (!attributeMap_) return nullptr;
  TNode* item = attributeMap_->GetNamedItem(name);
  return item != nullptr && item->NodeType() == ATTRIBUTE_NODE ? static_cast<TAttr*>(item) : nullptr;
}

std::unique_ptr<TNode> TElement::SetAttributeNode(std::unique_ptr<TAttr>&& attr) {
  if (attr->parent_ != nullptr) throw DomException(INUSE_ATTRIBUTE_ERR);
  std::unique_ptr<TNode> old(Attributes()->SetItem(attr.get()));
  if (old && old->NodeType() == ATTRIBUTE_NODE) old->parent_ = nullptr;
  attr.release()->parent_ = this;
  return old;
}

// ---- character data, references, instructions, doctype ----

std::unique_ptr<TNode> TTextNode::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateTextNode(text_.View());
}
std::unique_ptr<TNode> TTextNode::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TCDATASection::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateCDATASection(text_.View());
}
std::unique_ptr<TNode> TCDATASection::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TComment::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateComment(text_.View());
}
std::unique_ptr<TNode> TComment::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TEntityReference::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateEntityReference(NodeName());
}
std::unique_ptr<TNode> TEntityReference::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TProcessingInstruction::ImportNode(TDocument* document, bool) const {
  if (document == nullptr) throw DomException(NOT_SUPPORTED_ERR);
  return document->CreateProcessingInstruction(text_.View(), data_);
}
std::unique_ptr<TNode> TProcessingInstruction::CloneNode(bool deep) const {
  return ImportNode(OwnerDocument(), deep);
}

std::unique_ptr<TNode> TDocumentType::ImportNode(TDocument*, bool) const {
  throw DomException(NOT_SUPPORTED_ERR);
}
std::unique_ptr<TNode> TDocumentType::CloneNode(bool) const {
  return std::make_unique<TDocumentType>(OwnerDocument(), text_.View(), publicID_, systemID_);
}

// ---- TDocument ----

namespace {
// A node and its characters, to be placed in one block.
size_t RoomFor(size_t nodeSize, size_t units) {
  return RoundUp(nodeSize) + RoundUp(units * sizeof(char16_t));
}
}  // namespace

TDocument::TDocument() : TParentNode(this, u"", u"", false) {
  namespaceURIs_ = std::make_unique<TNamespaceURIList>();
}

TDocument::~TDocument() {
  docType_.reset();
  namespaceURIs_.reset();
  if (block_ != nullptr) Retire(block_);  // the nodes still in it keep it until they go
  // the tree goes with the base
}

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

std::unique_ptr<TNode> TDocument::CloneNode(bool) const {
  std::unique_ptr<TDocumentType> docType;
  if (docType_)
    docType = DomImplementation::CreateDocumentType(docType_->NodeName(), docType_->PublicID(),
                                                    docType_->SystemID());
  std::unique_ptr<TDocument> copy = DomImplementation::CreateEmptyDocument(std::move(docType));
  if (const TElement* element = DocumentElement())
    copy->AppendChild(copy->CreateElementNS(u"", element->NodeName()));
  return copy;
}

TElement* TDocument::DocumentElement() const {
  for (TNode* child = FirstChild(); child != nullptr; child = child->NextSibling())
    if (child->NodeType() == ELEMENT_NODE) return static_cast<TElement*>(child);
  return nullptr;
}

void TDocument::SetDocType(std::unique_ptr<TDocumentType> docType) {
  docType_ = std::move(docType);
}

std::unique_ptr<TElement> TDocument::CreateElement(std::u16string_view tagName) {
  EnsureRoom(RoomFor(sizeof(TElement), tagName.size()));
  return std::unique_ptr<TElement>(new (*this) TElement(this, u"", tagName, false));
}
std::unique_ptr<TElement> TDocument::CreateElementOfStaticName(std::u16string_view tagName,
                                                               int32_t tagNumber) {
  std::unique_ptr<TElement> element(new (*this) TElement(this, u"", u"", false));
  element->text_.SetStatic(tagName, element->HomeBlock());
  if (tagNumber > 0 && tagNumber < (1 << 28)) element->text_.SetNumber(static_cast<uint32_t>(tagNumber));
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
  EnsureRoom(RoomFor(sizeof(TProcessingInstruction), target.size()));
  return std::unique_ptr<TProcessingInstruction>(new (*this) TProcessingInstruction(this, target, data));
}
std::unique_ptr<TAttr> TDocument::CreateAttribute(std::u16string_view name) {
  EnsureRoom(RoomFor(sizeof(TAttr), name.size()));
  return std::unique_ptr<TAttr>(new (*this) TAttr(this, u"", name, false));
}
std::unique_ptr<TAttr> TDocument::CreateAttributeOfStaticName(std::u16string_view name) {
  std::unique_ptr<TAttr> attr(new (*this) TAttr(this, u"", u"", false));
  attr->text_.SetStatic(name, attr->HomeBlock());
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
  return std::make_unique<TDocumentType>(nullptr, qualifiedName, publicId, systemId);
}

std::unique_ptr<TDocument> DomImplementation::CreateEmptyDocument(std::unique_ptr<TDocumentType>&& docType) {
  if (docType && docType->OwnerDocument() != nullptr) throw DomException(WRONG_DOCUMENT_ERR);
  std::unique_ptr<TDocument> document(new TDocument());
  if (docType) {
    docType->SetOwnerDocument(document.get());
    document->docType_ = std::move(docType);
  }
  return document;
}

std::unique_ptr<TDocument> DomImplementation::CreateDocument(std::u16string_view namespaceURI,
                                                             std::u16string_view qualifiedName,
                                                             std::unique_ptr<TDocumentType>&& docType) {
  std::unique_ptr<TDocument> document = CreateEmptyDocument(std::move(docType));
  document->AppendChild(document->CreateElementNS(namespaceURI, qualifiedName));
  return document;
}

static_assert(alignof(TElement) <= kAlign && alignof(TAttr) <= kAlign && alignof(TTextNode) <= kAlign &&
                  alignof(TCDATASection) <= kAlign && alignof(TComment) <= kAlign &&
                  alignof(TEntityReference) <= kAlign && alignof(TProcessingInstruction) <= kAlign &&
                  alignof(TDocumentType) <= kAlign && alignof(TDocument) <= kAlign,
              "node blocks place nodes at multiples of kAlign");

}  // namespace pv::html
