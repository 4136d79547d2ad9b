// A page's filter words, made ready to test many lines: one pass over a line finds whether any
// of the words occurs in it, however many words there are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::watch {

// Words are matched as substrings with only A to Z folded to lower case (every other byte,
// 0x80 and above included, must be equal); an empty word matches nothing.
class TFilterWords {
 public:
  explicit TFilterWords(const std::vector<std::string>& words);

  // No word could ever match (none given, or only empty ones).
  bool Empty() const { return terminal_.size() <= 1; }
  // Whether one of the words occurs in `line`. Linear in the line's length.
  bool Filters(std::string_view line) const;

 private:
  // An automaton of the words' trie (Aho-Corasick): node 0 is the root. A node's edges are
  // edges_[firstEdge_[node] .. firstEdge_[node + 1]), sorted by byte.
  struct Edge {
    unsigned char Byte;
    uint32_t Target;
  };
  uint32_t Child(uint32_t node, unsigned char byte) const;  // 0 when there is none
  uint32_t Step(uint32_t node, unsigned char byte) const;

  std::vector<uint32_t> firstEdge_;
  std::vector<Edge> edges_;
  std::vector<uint32_t> fail_;
  // A word ends at this node, or at one its fail links reach (a suffix of what was read).
  std::vector<bool> terminal_;
  uint32_t rootNext_[256] = {};  // the root's moves, for every byte
};

}  // namespace pv::watch
