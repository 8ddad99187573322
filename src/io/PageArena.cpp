#include "io/PageArena.h"

#include <algorithm>
#include <new>

namespace qzs {

namespace {

constexpr std::align_val_t kPageAlign{PageArena::kPage};

}  // namespace

PageArena::PageArena(Platform& platform, bool packed) : platform_(platform), packed_(packed) {}

PageArena::~PageArena() {
    for (const Chunk& chunk : chunks_) platform_.FreeWorkingMemory(chunk.base, chunk.size);
}

void* PageArena::Take(std::size_t bytes) {
    const std::size_t size = BlockSize(bytes);
    if (!packed_) return ::operator new(size, kPageAlign);
    closed_ = false;
    if (freedBlocks_ != 0) {
        if (void* reused = TakeFreed(size)) return reused;
    }
    return TakeFresh(size);
}

void* PageArena::TakeFreed(std::size_t size) {
    // The smallest block given back that is large enough; the rest of it
    // stays free.
    Chunk* best = nullptr;
    std::size_t bestIndex = 0;
    for (Chunk& chunk : chunks_) {
        for (std::size_t i = 0; i < chunk.freed.size(); ++i) {
            const std::size_t have = chunk.freed[i].size;
            if (have < size || (best != nullptr && have >= best->freed[bestIndex].size)) continue;
            best = &chunk;
            bestIndex = i;
            if (have == size) break;
        }
    }
    if (best == nullptr) return nullptr;
    Block& block = best->freed[bestIndex];
    void* const at = best->base + block.offset;
    if (block.size == size) {
        block = best->freed.back();
        best->freed.pop_back();
        --freedBlocks_;
    } else {
        block.offset += size;
        block.size -= size;
    }
    ++best->blocksOut;
    return at;
}

void* PageArena::TakeFresh(std::size_t size) {
    // The latest chunks first: the older ones have mostly been used up.
    // The look is bounded so that a table of many names, which fills chunk
    // after chunk, does not search them all for each name.
    constexpr std::size_t kChunksLookedAt = 8;
    const std::size_t first = chunks_.size() > kChunksLookedAt ? chunks_.size() - kChunksLookedAt : 0;
    for (std::size_t i = chunks_.size(); i-- > first;) {
        Chunk& chunk = chunks_[i];
        if (chunk.size - chunk.used < size) continue;
        void* const at = chunk.base + chunk.used;
        chunk.used += size;
        ++chunk.blocksOut;
        return at;
    }
    // A block larger than a chunk has a chunk of its own, of whole large pages.
    const std::size_t chunkSize = (size + kChunkSize - 1) / kChunkSize * kChunkSize;
    chunks_.reserve(chunks_.size() + 1);  // so that the push below cannot throw
    auto* const base = static_cast<std::uint8_t*>(platform_.AllocateWorkingMemory(chunkSize));
    if (base == nullptr) throw std::bad_alloc();
    chunks_.push_back(Chunk{base, chunkSize, size, 1, {}});
    return base;
}

void PageArena::Give(void* at, std::size_t bytes) noexcept {
    if (at == nullptr) return;
    const std::size_t size = BlockSize(bytes);
    if (!packed_) {
        ::operator delete(at, kPageAlign);
        return;
    }
    const auto* const p = static_cast<const std::uint8_t*>(at);
    for (std::size_t i = chunks_.size(); i-- > 0;) {
        Chunk& chunk = chunks_[i];
        if (p < chunk.base || p >= chunk.base + chunk.size) continue;
        if (--chunk.blocksOut == 0) {
            if (closed_) {
                Drop(i);
                return;
            }
            // Empty again: the whole chunk is fresh room.
            freedBlocks_ -= chunk.freed.size();
            chunk.freed.clear();
            chunk.used = 0;
            return;
        }
        // Joined with the free room on either side, so that room given back
        // in pieces serves a larger block later.
        Block block{static_cast<std::size_t>(p - chunk.base), size};
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t j = 0; j < chunk.freed.size(); ++j) {
                const Block next = chunk.freed[j];
                if (next.offset + next.size != block.offset && block.offset + block.size != next.offset) continue;
                block = Block{std::min(block.offset, next.offset), block.size + next.size};
                chunk.freed[j] = chunk.freed.back();
                chunk.freed.pop_back();
                --freedBlocks_;
                joined = true;
                break;
            }
        }
        if (block.offset + block.size == chunk.used) {
            chunk.used = block.offset;  // the room at the end is fresh again
            return;
        }
        // Giving back must not fail: without room to note the block, it
        // stays unused until its chunk empties.
        try {
            chunk.freed.push_back(block);
            ++freedBlocks_;
        } catch (...) {
        }
        return;
    }
}

void PageArena::Close() noexcept {
    for (std::size_t i = chunks_.size(); i-- > 0;) {
        if (chunks_[i].blocksOut == 0) Drop(i);
    }
    closed_ = true;
}

void PageArena::Drop(std::size_t chunk) noexcept {
    freedBlocks_ -= chunks_[chunk].freed.size();
    platform_.FreeWorkingMemory(chunks_[chunk].base, chunks_[chunk].size);
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
}

void PageStorage::Allocate(std::size_t bytes) {
    Free();
    const std::size_t size = PageArena::BlockSize(bytes);
    base_ = static_cast<std::uint8_t*>(arena_ != nullptr ? arena_->Take(size) : ::operator new(size, kPageAlign));
    size_ = size;
    from_ = arena_;
}

void PageStorage::Free() noexcept {
    if (base_ == nullptr) return;
    if (from_ != nullptr) {
        from_->Give(base_, size_);
    } else {
        ::operator delete(base_, kPageAlign);
    }
    base_ = nullptr;
    size_ = 0;
    from_ = nullptr;
}

void PageStorage::Steal(PageStorage& other) noexcept {
    arena_ = other.arena_;
    from_ = other.from_;
    base_ = other.base_;
    size_ = other.size_;
    other.from_ = nullptr;
    other.base_ = nullptr;
    other.size_ = 0;
}

}  // namespace qzs
