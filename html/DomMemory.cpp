// Node memory: the blocks that hold a document's nodes, their characters and the node lists,
// what they cost the memory budget, and when they go back (or are kept for the next ones).
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>

#include "html/DomCore.h"
#include "html/DomInternal.h"
#include "html/MemoryBudget.h"
#include "platform/Memory.h"
#include "platform/Sanitizer.h"

namespace pv::html {

namespace dom {
namespace {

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

}  // namespace

void FreeBlock(TNodeBlock* block) {
  block->~TNodeBlock();
  platform::UnpoisonMemory(block, kBlockSize);
  Blocks().Give(block);
  TMemoryBudget::Credit(kBlockSize);
}

TNodeBlock* NewBlock(uint32_t refs, TDocument* document, bool alone) {
  void* memory = Blocks().Take();
  if (memory == nullptr) throw std::bad_alloc();
  TMemoryBudget::Charge(kBlockSize);
  return new (memory) TNodeBlock{{refs}, 0, document, 0, alone};
}

void StartBlock(TNodeBlock*& current, size_t& used, TDocument* document) {
  TNodeBlock* block = NewBlock(kCurrentBias, document, false);
  if (current != nullptr) Retire(current);
  current = block;
  used = kBlockStart;
}

}  // namespace dom

using namespace dom;

namespace {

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
  TNodeBlock* block = BlockOf(p);
  TListBlock& t = tListBlock;
  if (block != t.Current) {
    FreeInBlock(p, RoundUp(bytes));
    return;
  }
  // A piece of this thread's current block: its count is this thread's own, no atomic needed
  // (the block still holds the bias, which Retire trades for the pieces counted).
  platform::PoisonMemory(p, RoundUp(bytes));
  --block->carves;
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

TDocument* TNode::OwnerDocument() const {
  return BlockOf(this)->Document;
}

void TNode::SetOwnerDocument(TDocument* document) {
  // Only a node on its own changes hands; in a block the block's document is the owner.
  TNodeBlock* block = BlockOf(this);
  if (block->Alone) block->Document = document;
}

static_assert(alignof(TElement) <= kAlign && alignof(TAttr) <= kAlign && alignof(TTextNode) <= kAlign &&
                  alignof(TCDATASection) <= kAlign && alignof(TComment) <= kAlign &&
                  alignof(TEntityReference) <= kAlign && alignof(TProcessingInstruction) <= kAlign &&
                  alignof(TDocumentType) <= kAlign && alignof(TDocument) <= kAlign,
              "node blocks place nodes at multiples of kAlign");
// What a page's tree costs a node: an element of the tag table and a text node hold their
// links and one word (the name and child count) or the text; 40 bytes each with 8-byte
// pointers, 24 with 4-byte ones.
static_assert(sizeof(TElement) <= 4 * sizeof(void*) + 8 && sizeof(TTextNode) <= 3 * sizeof(void*) + 16,
              "small nodes");

}  // namespace pv::html
