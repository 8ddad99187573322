// The working memory of operations: the output batches, the read-ahead and
// the entry table take their large buffers from here. The arena takes
// memory from the platform in chunks of a large page and hands out blocks
// from them, so that the few megabytes an operation works in are set up in
// a few large faults rather than page by page. A block given back is handed
// out again for the next block of its size: an operation's buffers come in
// a few fixed sizes, so it does not grow while one runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/Platform.h"

namespace qzs {

class PageArena {
public:
    static constexpr std::size_t kPage = Platform::kWorkingMemoryPage;
    static constexpr std::size_t kChunkSize = std::size_t{2} << 20;

    // Packed, blocks share chunks of the platform's working memory. Not
    // packed, each block comes from the heap on its own: the address
    // sanitizer then watches every block's bounds, as it watches the heap's.
    explicit PageArena(Platform& platform, bool packed = kPackedByDefault);
    // Every chunk goes back to the platform; no block may be out by then.
    ~PageArena();
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;

    // A block of at least bytes (rounded up to whole pages) at a page
    // boundary; its bytes are not cleared. Throws std::bad_alloc when the
    // platform has no memory to give.
    void* Take(std::size_t bytes);
    // The size of the block that Take gives for bytes: whole pages, at least one.
    static std::size_t BlockSize(std::size_t bytes) {
        return bytes == 0 ? kPage : (bytes + kPage - 1) / kPage * kPage;
    }
    // Hands back a block that Take gave, with the size asked for then.
    void Give(void* at, std::size_t bytes) noexcept;
    // Gives every chunk that holds no block back to the platform; a chunk
    // still holding blocks goes back once its last block does. (A Take
    // after that keeps chunks again.) Called when an operation ends.
    void Close() noexcept;

#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool kPackedByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool kPackedByDefault = false;
#else
    static constexpr bool kPackedByDefault = true;
#endif
#else
    static constexpr bool kPackedByDefault = true;
#endif

private:
    struct Block {
        std::size_t offset;
        std::size_t size;
    };
    struct Chunk {
        std::uint8_t* base;
        std::size_t size;
        std::size_t used;          // bytes from base handed out or freed since
        std::size_t blocksOut;     // blocks handed out and not yet given back
        std::vector<Block> freed;  // blocks below used that were given back
    };

    void* TakeFreed(std::size_t size);
    void* TakeFresh(std::size_t size);
    void Drop(std::size_t chunk) noexcept;

    Platform& platform_;
    bool packed_;
    bool closed_ = false;
    std::size_t freedBlocks_ = 0;  // blocks waiting on every chunk's freed list
    std::vector<Chunk> chunks_;
};

// One block of working memory: from an arena when one is given, from the
// heap otherwise. Moving hands the block over; it goes back where it came
// from.
class PageStorage {
public:
    PageStorage() = default;
    ~PageStorage() { Free(); }
    PageStorage(const PageStorage&) = delete;
    PageStorage& operator=(const PageStorage&) = delete;
    PageStorage(PageStorage&& other) noexcept { Steal(other); }
    PageStorage& operator=(PageStorage&& other) noexcept {
        if (this != &other) {
            Free();
            Steal(other);
        }
        return *this;
    }

    // Where the next Allocate takes its block from (null: the heap). The
    // block held now still goes back where it came from.
    void UseArena(PageArena* arena) { arena_ = arena; }
    PageArena* Arena() const { return arena_; }
    // Gives back the block held and takes one of at least bytes, at a page
    // boundary, with its bytes not cleared.
    void Allocate(std::size_t bytes);
    void Free() noexcept;

    std::uint8_t* data() const { return base_; }
    std::size_t size() const { return size_; }

private:
    void Steal(PageStorage& other) noexcept;

    PageArena* arena_ = nullptr;
    PageArena* from_ = nullptr;  // where the block held came from
    std::uint8_t* base_ = nullptr;
    std::size_t size_ = 0;
};

// A standard allocator over an arena (over the heap without one), for the
// lists that grow with an archive's entries. The allocator moves with its
// container, so a list handed over keeps its room.
template <typename T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    explicit ArenaAllocator(PageArena* arena = nullptr) noexcept : arena_(arena) {}
    template <typename U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.Arena()) {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (arena_ == nullptr) return std::allocator<T>().allocate(count);
        return static_cast<T*>(arena_->Take(count * sizeof(T)));
    }
    void deallocate(T* at, std::size_t count) noexcept {
        if (arena_ == nullptr) {
            std::allocator<T>().deallocate(at, count);
        } else {
            arena_->Give(at, count * sizeof(T));
        }
    }
    PageArena* Arena() const noexcept { return arena_; }
    friend bool operator==(const ArenaAllocator& a, const ArenaAllocator& b) noexcept { return a.arena_ == b.arena_; }

private:
    PageArena* arena_;
};

}  // namespace qzs
