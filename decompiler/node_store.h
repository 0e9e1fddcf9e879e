#pragma once
// Memory for the expression trees of one run. Blocks come in power-of-two classes from
// 16 to 8192 bytes, carved from 64 KiB chunks; a released block waits on its class's free
// list for the next request of that class. clear() returns every chunk at once, so a run
// that stops half-way (its trees still referenced from abandoned frames) leaks nothing.
//
// Under AddressSanitizer every block is a malloc of its own on a list instead, so that a
// use after release or an overrun of a node is caught where a pooled block would hide it.
#include <bit>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define DECOMPILER_NODE_STORE_PER_BLOCK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECOMPILER_NODE_STORE_PER_BLOCK 1
#endif
#endif

namespace decompiler {

// The size class of a block of `bytes` (1 to 8192): the k with 16 << k >= bytes > 8 << k.
constexpr int blockClassOf(std::size_t bytes) {
    return bytes <= 16 ? 0 : static_cast<int>(std::bit_width(bytes - 1)) - 4;
}
static_assert(blockClassOf(1) == 0 && blockClassOf(16) == 0 && blockClassOf(17) == 1 && blockClassOf(32) == 1);
static_assert(blockClassOf(33) == 2 && blockClassOf(8192) == 9);

class NodeStore {
public:
    static constexpr std::size_t largestBlock = 8192;

    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    ~NodeStore() { clear(); }

    // A block of at least `bytes` bytes (1 to largestBlock), aligned for any node field.
    // Returns nullptr only when the system has no memory left, or for a size out of range.
    void* allocate(std::size_t bytes);
    // Gives back a block that allocate(bytes) returned, with the same `bytes`.
    void release(void* block, std::size_t bytes);
    // Forgets every block and returns all chunks to the system.
    void clear();

private:
#ifdef DECOMPILER_NODE_STORE_PER_BLOCK
    struct alignas(16) Tracked {
        Tracked* prev;
        Tracked* next;
    };
    Tracked* tracked_ = nullptr;
#else
    static constexpr std::size_t chunkBytes = 64 * 1024;
    static constexpr int classCount = 10;  // 16 << 0 ... 16 << 9 == 8192

    struct FreeBlock {
        FreeBlock* next;
    };
    struct alignas(16) Chunk {
        Chunk* next;
    };

    static constexpr int classOf(std::size_t bytes) { return blockClassOf(bytes); }

    // Cuts a class-k block from the newest chunk, starting a new chunk when it is used up.
    void* carve(int k);

    FreeBlock* freeLists_[classCount] = {};
    Chunk* chunks_ = nullptr;
    unsigned char* fresh_ = nullptr;  // the unused tail of the newest chunk
    std::size_t freshLeft_ = 0;
#endif
};

#ifndef DECOMPILER_NODE_STORE_PER_BLOCK
// Every node of a run comes and goes through these two, so they stay inline.
inline void* NodeStore::allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > largestBlock) return nullptr;
    const int k = classOf(bytes);
    if (FreeBlock* block = freeLists_[k]) {
        freeLists_[k] = block->next;
        return block;
    }
    return carve(k);
}

inline void NodeStore::release(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    const int k = classOf(bytes);
    freed->next = freeLists_[k];
    freeLists_[k] = freed;
}
#endif

}  // namespace decompiler
