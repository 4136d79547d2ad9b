#include "platform/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pv::platform {
namespace {

// Node blocks find their start from a node's address, so every piece must be aligned, zeroed
// and writable to its end, whatever lies around it.
TEST(Memory, PagesAreAlignedZeroedAndWritable) {
  struct TPiece {
    char* Memory;
    size_t Bytes;
  };
  std::vector<TPiece> pieces;
  for (int i = 0; i < 40; ++i) {
    const size_t bytes = kPageAlignment * (1 + i % 3);
    char* memory = static_cast<char*>(AllocatePages(bytes));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kPageAlignment, 0u) << i;
    EXPECT_EQ(memory[0], 0);
    EXPECT_EQ(memory[bytes - 1], 0);
    std::memset(memory, 0x5A, bytes);
    pieces.push_back({memory, bytes});
    if (i % 4 == 3) {  // holes of other sizes between the pieces
      FreePages(pieces[pieces.size() - 2].Memory, pieces[pieces.size() - 2].Bytes);
      pieces.erase(pieces.end() - 2);
    }
  }
  for (const TPiece& piece : pieces) {
    EXPECT_EQ(piece.Memory[piece.Bytes - 1], 0x5A);
    FreePages(piece.Memory, piece.Bytes);
  }
}

}  // namespace
}  // namespace pv::platform
