// What the document model's own files share and no caller sees: the node blocks (how a
// document's nodes, their characters and the node lists get their memory) and the few
// constants the files have in common. Included only by the html/Dom*.cpp files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/DomCore.h"
#include "platform/Memory.h"
#include "platform/Sanitizer.h"

namespace pv::html {

// A block's first bytes count its references: one per live node, node text and node list in
// it. Whoever drops the last one frees it, on any thread. While the block is a document's (or,
// for lists, a thread's) current block, its count holds a large bias instead of one per piece
// handed out, and only its owner counts those pieces (and, for a thread's list block, those
// the thread gives back), in `carves`, without an atomic operation; when it stops being
// current the bias is exchanged for the pieces counted.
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

namespace dom {

inline const std::u16string kEmpty;

inline constexpr size_t kBlockSize = platform::kPageAlignment;
inline constexpr size_t kAlign = 8;  // enough for every node class (checked in DomMemory.cpp)
constexpr size_t RoundUp(size_t n) {
  return (n + kAlign - 1) & ~(kAlign - 1);
}
inline constexpr size_t kBlockStart = RoundUp(sizeof(TNodeBlock));

inline TNodeBlock* BlockOf(const void* p) {
  return reinterpret_cast<TNodeBlock*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{kBlockSize - 1});
}

// More than a block can ever hand out, so a current block's count never drops to zero.
inline constexpr uint32_t kCurrentBias = 1u << 30;

// The static names nodes refer to by a row number (TParentNode): rows below
// TParentNode::kNumberedRows by their number, the others by the address of their characters.
inline constexpr uint32_t kStaticNames = 1u << 12;
extern std::atomic<const std::u16string_view*> gStaticNames[kStaticNames];

// The row of `name` (not empty) as `number` (0: a row found by the address of the
// characters), made when there is none; 0 when the number has another name, or the rows
// where the address may go are full.
uint32_t StaticNameRow(std::u16string_view name, int32_t number);

// Where StaticNameRow starts looking for a name without a number, among the rows past the
// numbered ones.
inline uint32_t FirstUnnumberedRow(std::u16string_view name) {
  constexpr uint32_t kUnnumbered = kStaticNames - TParentNode::kNumberedRows;
  const uintptr_t address = reinterpret_cast<uintptr_t>(name.data());
  return static_cast<uint32_t>((address >> 1) * 0x9E3779B1u >> 20) % kUnnumbered;
}

// The same without the lock or a call for a name already in the row it is first looked for.
inline uint32_t StaticNameRowOf(std::u16string_view name, int32_t number) {
  const uint32_t row =
      number != 0 ? static_cast<uint32_t>(number) : TParentNode::kNumberedRows + FirstUnnumberedRow(name);
  if (row < kStaticNames && (number == 0 || row < TParentNode::kNumberedRows)) {
    const std::u16string_view* held = gStaticNames[row].load(std::memory_order_acquire);
    if (held != nullptr && held->data() == name.data() && held->size() == name.size()) return row;
  }
  return StaticNameRow(name, number);
}

// Gives back a block whose last reference went.
void FreeBlock(TNodeBlock* block);

inline void Drop(TNodeBlock* block, uint32_t refs) {
  if (block->refs.fetch_sub(refs, std::memory_order_acq_rel) == refs) FreeBlock(block);
}

inline void Release(TNodeBlock* block) {
  Drop(block, 1);
}

// The block stops being current: its pieces still alive now hold it.
inline void Retire(TNodeBlock* block) {
  Drop(block, kCurrentBias - block->carves);
}

// A fresh block holding `refs` references.
TNodeBlock* NewBlock(uint32_t refs, TDocument* document, bool alone);

// Room for `bytes` (a multiple of kAlign, at most a quarter block) in `current`, which is
// replaced by a new block when full; the block that holds the room gains a reference.
void StartBlock(TNodeBlock*& current, size_t& used, TDocument* document);

inline void* CarveFrom(TNodeBlock*& current, size_t& used, size_t bytes, TDocument* document = nullptr) {
  if (current == nullptr || used + bytes > kBlockSize) StartBlock(current, used, document);
  void* room = reinterpret_cast<char*>(current) + used;
  used += bytes;
  ++current->carves;
  return room;
}

// Gives back a piece of a block (`size` bytes, poisoned so that a use after free still shows).
inline void FreeInBlock(void* p, size_t size) noexcept {
  platform::PoisonMemory(p, size);
  Release(BlockOf(p));
}

}  // namespace dom
}  // namespace pv::html
