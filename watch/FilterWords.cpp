// The words go into a trie of their folded bytes with fail links (Aho-Corasick), so a line is
// read once whatever the number of words: a filter file of 100,000 words against 200,000 lines
// costs the lines' length, not words x lines.
#include "watch/FilterWords.h"

#include <algorithm>
#include <queue>

#include "platform/Ascii.h"

namespace pv::watch {

TFilterWords::TFilterWords(const std::vector<std::string>& words) {
  std::vector<std::string> folded;
  folded.reserve(words.size());
  for (const std::string& word : words) {
    if (!word.empty()) folded.push_back(platform::LowerAscii(word));
  }
  // Sorted (as unsigned bytes, which std::string compares by), a node's children are made in
  // the order of their bytes, and a word shares its path with the one before it only through
  // that one's last children: the trie is built without a search.
  std::sort(folded.begin(), folded.end());

  struct Made {
    uint32_t Parent;
    unsigned char Byte;
  };
  std::vector<Made> made{{0, 0}};  // per node, its parent and the byte that leads to it
  terminal_.assign(1, false);
  std::vector<uint32_t> path;  // the nodes of the previous word
  const std::string* previous = nullptr;
  for (const std::string& word : folded) {
    // The common prefix with the previous word is already there.
    std::size_t shared = 0;
    if (previous) {
      const std::size_t most = std::min(previous->size(), word.size());
      while (shared < most && (*previous)[shared] == word[shared]) ++shared;
    }
    path.resize(shared);
    uint32_t node = shared == 0 ? 0 : path.back();
    if (terminal_[node] && shared == word.size()) {
      previous = &word;
      continue;
    }
    for (std::size_t i = shared; i < word.size(); ++i) {
      const auto next = static_cast<uint32_t>(made.size());
      made.push_back({node, static_cast<unsigned char>(word[i])});
      terminal_.push_back(false);
      node = next;
      path.push_back(node);
    }
    terminal_[node] = true;
    previous = &word;
  }

  // The edges by parent, each parent's in the order made (that of their bytes).
  const std::size_t nodes = made.size();
  firstEdge_.assign(nodes + 1, 0);
  for (std::size_t n = 1; n < nodes; ++n) ++firstEdge_[made[n].Parent + 1];
  for (std::size_t n = 0; n < nodes; ++n) firstEdge_[n + 1] += firstEdge_[n];
  edges_.resize(nodes == 0 ? 0 : nodes - 1);
  std::vector<uint32_t> fill(firstEdge_.begin(), firstEdge_.end() - 1);
  for (std::size_t n = 1; n < nodes; ++n)
    edges_[fill[made[n].Parent]++] = Edge{made[n].Byte, static_cast<uint32_t>(n)};

  for (uint32_t e = firstEdge_[0]; e < firstEdge_[1]; ++e) rootNext_[edges_[e].Byte] = edges_[e].Target;

  // Fail links breadth first: a node's link is the longest proper suffix of its path that is
  // also a path of the trie; it is shallower, so its own link and end mark are known.
  fail_.assign(nodes, 0);
  std::queue<uint32_t> queue;
  for (uint32_t e = firstEdge_[0]; e < firstEdge_[1]; ++e) queue.push(edges_[e].Target);
  while (!queue.empty()) {
    const uint32_t node = queue.front();
    queue.pop();
    for (uint32_t e = firstEdge_[node]; e < firstEdge_[node + 1]; ++e) {
      const uint32_t child = edges_[e].Target;
      fail_[child] = Step(fail_[node], edges_[e].Byte);
      if (terminal_[fail_[child]]) terminal_[child] = true;
      queue.push(child);
    }
  }
}

uint32_t TFilterWords::Child(uint32_t node, unsigned char byte) const {
  const auto begin = edges_.begin() + firstEdge_[node];
  const auto end = edges_.begin() + firstEdge_[node + 1];
  const auto it =
      std::lower_bound(begin, end, byte, [](const Edge& e, unsigned char b) { return e.Byte < b; });
  return it != end && it->Byte == byte ? it->Target : 0;
}

uint32_t TFilterWords::Step(uint32_t node, unsigned char byte) const {
  while (node != 0) {
    if (const uint32_t next = Child(node, byte)) return next;
    node = fail_[node];
  }
  return rootNext_[byte];
}

bool TFilterWords::Filters(std::string_view line) const {
  if (Empty()) return false;
  uint32_t node = 0;
  for (const char c : line) {
    node = Step(node, static_cast<unsigned char>(platform::LowerAscii(c)));
    if (terminal_[node]) return true;
  }
  return false;
}

}  // namespace pv::watch
