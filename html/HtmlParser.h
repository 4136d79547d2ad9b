// The tree builder: the UTF-16 text of one page to a TDocument, with implied html and body
// elements and the placement rules that repair the commonest omissions of real pages.
//
//   THtmlParser parser;
//   std::unique_ptr<TDocument> doc = parser.Parse(page);  // throws only the two below
//
// Parse never reports an error of the page: should anything fail while reading, the document
// built so far is returned. Running out of memory, or past the conversion's budget, is no such
// failure: the part built goes and std::bad_alloc (or TMemoryBudgetExceeded) is thrown. Each call makes a new
// document; the caller owns every document returned. A parse uses the global tag table and runs on the
// calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/DomCore.h"
#include "html/HtmlReader.h"
#include "html/HtmlTags.h"

namespace pv::html {

class THtmlParser {
 public:
  THtmlParser();
  THtmlParser(const THtmlParser&) = delete;
  THtmlParser& operator=(const THtmlParser&) = delete;
  ~THtmlParser();

  std::unique_ptr<TDocument> Parse(std::u16string html);
  // The same for a page's bytes in the system code page: Parse(WidenSystem(page)), but where
  // the code page allows (THtmlReader::ReadsBytesExactly) without the UTF-16 copy of the page;
  // the document's ASCII texts then refer to the page's bytes, so `page` must stay unchanged
  // while the document lives.
  std::unique_ptr<TDocument> ParseBytes(std::string_view page);
  // Attributes of names other than these are left out of the documents made from now on, for
  // a caller that reads no others; empty (the default) keeps every attribute.
  void KeepOnlyAttributes(std::vector<std::u16string> names) { keptAttributes_ = std::move(names); }

 private:
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };
  struct TNameEq {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
  };
  // One open element: an element ancestor of CurrentNode, outermost first. Each is the parent
  // of the one after it, so the elements themselves are found from the innermost (top_), and
  // an element's name id from the element (NameIdOf).
  struct TOpenElement {
    uint32_t PrevSameName;  // the position of the next open element of this name further out, or kNone
  };
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  static constexpr uint32_t kTableIds = 128;  // name ids below this are tag numbers
  // The open elements in chunks that never move, so that a deep page's stack is never copied
  // whole as it grows.
  class TOpenStack {
   public:
    static constexpr size_t kChunk = 1024;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    TOpenElement& operator[](size_t pos) const { return chunks_[pos / kChunk][pos % kChunk]; }
    TOpenElement& back() const { return (*this)[size_ - 1]; }
    // Whether one more fits without a new chunk (AddChunk).
    bool HasRoom() const { return size_ < chunks_.size() * kChunk; }
    void AddChunk() { chunks_.push_back(std::unique_ptr<TOpenElement[]>(new TOpenElement[kChunk])); }
    void push_back(const TOpenElement& element) { (*this)[size_++] = element; }
    void pop_back() { --size_; }

   private:
    std::vector<std::unique_ptr<TOpenElement[]>> chunks_;
    size_t size_ = 0;
  };

  void DoStartTag(THtmlReader& sender);
  void DoAttributeStart(THtmlReader& sender);
  void DoAttributeEnd(THtmlReader& sender);
  void DoStartTagEnd(THtmlReader& sender);
  void DoEndTag(THtmlReader& sender);
  void DoText(THtmlReader& sender);
  void DoEntityReference(THtmlReader& sender);
  void DoComment(THtmlReader& sender);
  void DoCDataSection(THtmlReader& sender);
  void DoDocType(THtmlReader& sender);

  void BindHandlers();
  // Reads the source that `setSource` gives the reader; `sourceBytes` counts against the budget.
  template <class F>
  std::unique_ptr<TDocument> Run(F setSource, size_t sourceBytes);
  // The tag table's row for a name, remembered for the names this page has used.
  const THtmlTag& LookupTag(std::u16string_view name);
  // The body section: found or made at its first use, then remembered.
  TElement* BodySection();
  // The body section becomes CurrentNode.
  void EnterBodySection();
  void Push(TElement* element);
  // The element's tag number for a name of the tag table, else its id in byName_.
  uint32_t NameIdOf(const TElement& element) const;
  // Keeps the outermost `depth` open elements; returns the parent of the outermost one taken
  // out, nullptr when none was.
  TNode* PopTo(size_t depth);
  // Appends a node that text-level events make to the current node, or to the body section
  // when the document would refuse it there.
  void AppendContent(std::unique_ptr<TNode>&& node);

  std::unique_ptr<TDocument> document_;
  std::unique_ptr<THtmlReader> reader_;  // a fresh one per page, so no state carries over
  TNode* currentNode_ = nullptr;         // the document, an element, or the attribute being read
  const THtmlTag* currentTag_ = nullptr;
  TElement* documentElement_ = nullptr;
  TElement* body_ = nullptr;  // the remembered body section
  bool used_ = false;         // Parse has run: the next one needs a fresh reader
  std::vector<std::u16string> keptAttributes_;
  bool skippingAttribute_ = false;  // in an attribute left out: its value goes nowhere

  TOpenStack open_;
  TElement* top_ = nullptr;  // the innermost open element
  // Per placement set, the stack positions of the open elements whose tag is in it.
  std::vector<uint32_t> inSet_[8];
  // Per name id, the stack position of the innermost open element of that name (the others
  // are linked through PrevSameName), or kNone: tag numbers first, then the names outside
  // the tag table, whose ids byName_ gives.
  std::vector<uint32_t> tops_;
  std::unordered_map<std::u16string, uint32_t, TNameHash, TNameEq> byName_;
  struct TTagCacheEntry {
    std::u16string Name;
    const THtmlTag* Tag = nullptr;
  };
  TTagCacheEntry tagCache_[64];
  // What the open-element stack and the names index count against the memory budget.
  size_t openCharged_ = 0;
  size_t namesCharged_ = 0;
};

}  // namespace pv::html
