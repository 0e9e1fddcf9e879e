/*
 * Supplies the node pool's memory in one of two builds. With per-block tracking, each request is a
 * malloc of its own on a doubly linked list; otherwise blocks are cut from chunks, and reuse
 * through the free lists is inline in the header. In both, clear() frees the memory without
 * running destructors, so pointers handed out earlier are dead afterwards.
 */
#include "decompiler/node_store.h"

#include <cstdlib>

namespace decompiler {

#ifdef DECOMPILER_NODE_STORE_PER_BLOCK

void* NodeStore::allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > largestBlock) return nullptr;
    void* memory = std::malloc(sizeof(Tracked) + bytes);
    if (memory == nullptr) return nullptr;
    Tracked* t = static_cast<Tracked*>(memory);
    t->prev = nullptr;
    t->next = tracked_;
    if (tracked_ != nullptr) tracked_->prev = t;
    tracked_ = t;
    // The caller's block starts right after the header, which is how release() finds the header
    // again by stepping back one Tracked.
    return t + 1;
}

void NodeStore::release(void* block, std::size_t) {
    if (block == nullptr) return;
    Tracked* t = static_cast<Tracked*>(block) - 1;
    if (t->prev != nullptr) t->prev->next = t->next;
    else tracked_ = t->next;
    if (t->next != nullptr) t->next->prev = t->prev;
    std::free(t);
}

void NodeStore::clear() {
    while (tracked_ != nullptr) {
        Tracked* next = tracked_->next;
        std::free(tracked_);
        tracked_ = next;
    }
}

#else

void* NodeStore::carve(int k) {
    const std::size_t size = std::size_t{16} << k;
    if (freshLeft_ < size) {
        // The rest of the old chunk is abandoned; at most 8 KiB of 64 KiB is lost so.
        void* memory = std::malloc(sizeof(Chunk) + chunkBytes);
        if (memory == nullptr) return nullptr;
        Chunk* chunk = static_cast<Chunk*>(memory);
        chunk->next = chunks_;
        chunks_ = chunk;
        fresh_ = static_cast<unsigned char*>(memory) + sizeof(Chunk);
        freshLeft_ = chunkBytes;
    }
    void* block = fresh_;
    fresh_ += size;
    freshLeft_ -= size;
    return block;
}

void NodeStore::clear() {
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        std::free(chunks_);
        chunks_ = next;
    }
    // The free lists run through the chunks just freed, so a list left standing would make
    // allocate() hand out dead memory.
    for (FreeBlock*& list : freeLists_) list = nullptr;
    fresh_ = nullptr;
    freshLeft_ = 0;
}

#endif

}  // namespace decompiler
