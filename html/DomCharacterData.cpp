// Character data: the text a node keeps (copied beside it, referred to where it lies, or
// widened on demand from a page's bytes) and the text, CDATA and comment nodes.
#include <algorithm>
#include <string>

#include "html/DomCore.h"
#include "html/DomInternal.h"
#include "html/MemoryBudget.h"
#include "platform/CodePage.h"
#include "platform/Sanitizer.h"

namespace pv::html {

using namespace dom;

// ---- TNodeText ----

void TNodeText::Set(std::u16string_view text, TDocument* document, TNodeBlock* home) {
  char16_t* data = nullptr;
  bool inHome = false;
  if (!text.empty()) {
    // Rounded up so that the next piece carved from the block stays aligned: with 8-byte
    // alignment, 3 characters take 6 bytes and occupy 8. Free must round the same way.
    const size_t bytes = RoundUp(text.size() * sizeof(char16_t));
    // CarveIn gives null unless `home` is the document's current block and still has room; the
    // characters then go to the heap, where their exact size is charged.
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

// Keeps a pointer into the page's bytes instead of a copy, so the bytes must outlive this text or
// its widening. Null `units` means one character per byte; otherwise it holds the UTF-16 length
// after widening.
void TNodeText::Borrow(std::string_view bytes, const size_t* units, TNodeBlock* home) {
  if (bytes.size() > kMaxBorrowed) {
    // The null document rules out carving, so this copy lands on the heap.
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
    // The two lengths can differ: in UTF-8, a two-byte letter gives size_ 1 and bytes_ 2.
    size_ = static_cast<uint32_t>(*units);
    bytes_ = static_cast<uint32_t>(bytes.size());
    kind_ = kBytes;
  }
}

// The characters are neither copied nor freed later, so they must outlive the node.
void TNodeText::SetStatic(std::u16string_view text, TNodeBlock* home) {
  Free(home);
  data_ = text.empty() ? nullptr : text.data();
  size_ = static_cast<uint32_t>(text.size());
  kind_ = kStatic;
}

// Takes over characters already placed in the node's block, whose reference Free will drop. The
// old text is not freed here, so there must be none.
void TNodeText::Adopt(const char16_t* data, size_t size) {
  data_ = data;
  size_ = static_cast<uint32_t>(size);
  kind_ = kBlock;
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
    // If 3 units come back where size_ is 5, the last two become '?', and size_ stays true.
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
      // Poisoned before the release, because dropping the last reference hands the whole block
      // back for reuse.
      platform::PoisonMemory(data_, RoundUp(size_ * sizeof(char16_t)));
      Release(home);
    }
  }
  data_ = nullptr;
  size_ = 0;
  kind_ = kHeap;
  bytes_ = 0;
}

// ---- text, CDATA and comment nodes ----

std::unique_ptr<TNode> TTextNode::ImportNode(TDocument* document, bool) const {
  // Also reached from CloneNode when the node has no owner document.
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

}  // namespace pv::html
