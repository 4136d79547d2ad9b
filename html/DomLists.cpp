// The child lists: the views of a node's children (linked through the children themselves,
// with a version per block that tells a view its place is still good) and the attribute map
// of an element with its index by name.
#include <functional>
#include <memory>
#include <string_view>

#include "html/DomCore.h"
#include "html/DomInternal.h"
#include "html/MemoryBudget.h"

namespace pv::html {

using namespace dom;

namespace {
// Attribute maps smaller than this are searched; larger ones keep an index by name.
constexpr size_t kIndexFrom = 8;
}  // namespace

// ---- TNodeList ----

int32_t TNodeList::Length() const {
  return ownerNode_->ChildCount();
}

// Walks the links from the first child on each call, so the cost grows with the index; a negative
// index, or one at or past the child count, gives null.
TNode* TNodeList::Item(int32_t index) const {
  if (index < 0 || index >= ownerNode_->ChildCount()) return nullptr;
  TNode* node = ownerNode_->FirstChild();
  for (int32_t at = 0; at < index; ++at) node = node->next_;
  return node;
}

// Remembers the last place reached, so a loop over rising indexes takes one step per call instead
// of starting again at the first child.
TNode* TChildNodeList::Item(int32_t index) const {
  const TNode& owner = *ownerNode_;
  if (index < 0 || index >= owner.ChildCount()) return nullptr;
  int32_t at = 0;
  TNode* node = owner.FirstChild();
  // The cursor serves only while the list version is unchanged and the wanted index is not before
  // it, since the links run forward only.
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

// The version belongs to the block, so a change below one node also outdates the cursors of other
// parents in that block. That costs them a fresh walk, never a wrong node.
uint64_t& TNode::ListVersion() const {
  return BlockOf(this)->Version;
}

// The children form a ring: the last child's next_ is the first, and the parent holds only the
// last. `before` must be null or a child of this node, or the search below would not end. Setting
// the child's parent is left to the caller.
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
    // Starting at the last child finds the predecessor of the first child at once; the last child
    // stays the same here.
    TNode* previous = last;
    while (previous->next_ != before) previous = previous->next_;
    child->next_ = before;
    previous->next_ = child;
  }
  static_cast<TParentNode*>(this)->CountChildren(1);
  ++ListVersion();
}

// `child` must be in this ring. Taking out the first child needs no search, which DestroyChildren
// relies on.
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
  // HasChild takes a null next_ as the sign of a node that is in no child list.
  child->next_ = nullptr;
  static_cast<TParentNode*>(this)->CountChildren(-1);
  ++ListVersion();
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

// Squeezes out the holes in place, keeping the order. Positions held in the index no longer match,
// so moved_ makes the next lookup or SetItem rebuild it.
void TNamedNodeMap::Compact() const {
  size_t out = 0;
  for (TNode* item : items_)
    if (item != nullptr) items_[out++] = item;
  items_.resize(out);
  holes_ = 0;
  moved_ = true;
}

// The nodes pass to the caller, who must delete them; compacting first means the array has no null
// entries.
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
// Unlike a free slot, a removed one does not end a probe, so names placed beyond it are still
// found.
constexpr int32_t kGone = -2;
}  // namespace

uint32_t TNamedNodeMap::HashOf(std::u16string_view name) {
  return static_cast<uint32_t>(std::hash<std::u16string_view>{}(name));
}

// Returns the slot holding `name`, or the free slot that ends its probe. The mask needs a
// power-of-two size, the loop needs at least one free slot, and the positions must be current
// (moved_ false).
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
  // Nine items, for example, need 36 slots, so the size doubles from 16 to 64.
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
  // With 64 slots the 48th entry still fits (192 is not above 192) and the 49th rebuilds. Remove
  // does not lower the used count, so removed slots count here too.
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
  // An existing index is rebuilt only when compaction moved the items; without one, it is made
  // once Length() passes eight.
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
  // This must come before the item is cleared, because the probe reads names through items_. An
  // outdated index is left alone, as it will be rebuilt anyway.
  if (!slots_.empty() && !moved_) slots_[IndexSlotOf(slot->NodeName(), HashOf(slot->NodeName()))].Pos = kGone;
  // A hole instead of an erase keeps repeated replacements linear; holes are squeezed out
  // once they are the majority.
  slot = nullptr;
  // With five entries, for example, the third hole triggers the squeeze (3 > 2).
  if (++holes_ > items_.size() / 2) Compact();
}

void TNamedNodeMap::Append(TNode* node) {
  if (items_.capacity() == 0) items_.reserve(2);  // most elements carry one or two attributes
  items_.push_back(node);
  if (!slots_.empty() && !moved_) IndexInsert(items_.size() - 1);
}

// Puts the node at the end and returns the different node of the same name it replaced, or null.
// The caller takes over that node and sets the parents. Both checks throw before the map changes.
TNode* TNamedNodeMap::SetItem(TNode* node) {
  if (node->OwnerDocument() != ownerNode_->OwnerDocument()) throw DomException(WRONG_DOCUMENT_ERR);
  if (node->NodeType() == ATTRIBUTE_NODE && node->Parent() != nullptr && node->Parent() != ownerNode_)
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
      // The new node is already in items_, so the rebuild indexes it; `slot` must not be used
      // after this.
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
  // Ownership is given up only after SetItem succeeds, so if it throws the caller still owns the
  // node.
  node.release();
  return std::unique_ptr<TNode>(old);
}

}  // namespace pv::html
