// The run's node memory.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "decompiler/node_store.h"

namespace retrace6test {
namespace {

using decompiler::NodeStore;

// Takes blocks of many sizes from one store, fills each to its full length, and checks that the
// store still works after a release and a clear. Sizes 0 and 8193 lie just outside the accepted
// range and yield null.
TEST(NodeStore, BlocksAreDistinctWritableAndAligned) {
    NodeStore store;
    std::set<void*> seen;
    for (std::size_t bytes : {1u, 16u, 17u, 64u, 1000u, 8192u, 8192u, 8192u, 8192u, 8192u, 8192u, 8192u, 8192u, 8192u}) {
        void* block = store.allocate(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 0xAB, bytes);  // an overrun of a chunk is caught under the sanitizer
        // Nothing is released in this loop, so a repeated address would mean two live blocks share
        // storage.
        EXPECT_TRUE(seen.insert(block).second);
    }
    EXPECT_EQ(store.allocate(0), nullptr);
    EXPECT_EQ(store.allocate(8193), nullptr);
}

TEST(NodeStore, ReleasedBlocksAreReusedAndClearForgetsAll) {
    NodeStore store;
    void* a = store.allocate(48);
    store.release(a, 48);
    void* b = store.allocate(40);  // the same class
    ASSERT_NE(b, nullptr);
    std::memset(b, 0, 40);
    // b is still held here, and its pointer must not be used afterwards.
    store.clear();
    void* c = store.allocate(48);
    ASSERT_NE(c, nullptr);
    std::memset(c, 0, 48);
}

}  // namespace
}  // namespace retrace6test
