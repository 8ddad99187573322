// A growable byte buffer whose bytes start at a chosen place within a memory
// page. The system copies between a file's cached pages and a buffer several
// times faster when the buffer's address agrees with the file position in
// its low bits (a copy to a misaligned address goes byte-wise in parts), so
// the large reads and writes of an operation use buffers placed that way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "io/PageArena.h"

namespace qzs {

class AlignedBytes {
public:
    static constexpr std::size_t kPage = PageArena::kPage;

    AlignedBytes() = default;
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    AlignedBytes(AlignedBytes&& other) noexcept
        : storage_(std::move(other.storage_)), phase_(std::exchange(other.phase_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    AlignedBytes& operator=(AlignedBytes&& other) noexcept {
        if (this != &other) {
            storage_ = std::move(other.storage_);
            phase_ = std::exchange(other.phase_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    // Where the buffer's next room comes from (null: the heap).
    void UseArena(PageArena* arena) { storage_.UseArena(arena); }

    std::uint8_t* data() { return storage_.data() + phase_; }
    const std::uint8_t* data() const { return storage_.data() + phase_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes the buffer holds without growing, from its current phase.
    std::size_t capacity() const { return storage_.size() > phase_ ? storage_.size() - phase_ : 0; }

    // Empties the buffer and makes data() fall at offset phase (taken
    // modulo the page) of a page, for bytes bound for that file position.
    void Restart(std::size_t phase) {
        size_ = 0;
        phase_ = phase % kPage;
    }
    void clear() { size_ = 0; }

    // Makes room for count bytes from the phase, keeping the bytes held.
    void reserve(std::size_t count) {
        if (count > capacity()) Grow(count);
    }
    // Sets the size, keeping the bytes held (new bytes are not cleared).
    // A buffer grown a little at a time (a batch's texts, a name or two
    // after another) grows to twice its size, so that its bytes move a
    // few times in all rather than once every few names.
    void resize(std::size_t count) {
        if (count > capacity()) Grow(std::max(count, 2 * size_));
        size_ = count;
    }
    void append(const std::uint8_t* bytes, std::size_t count) {
        if (count == 0) return;
        if (size_ + count > capacity()) Grow(std::max(size_ + count, 2 * size_));
        std::memcpy(data() + size_, bytes, count);
        size_ += count;
    }

private:
    // Makes room for count bytes from any phase, keeping those held: a
    // buffer restarted at another phase then still holds as many.
    void Grow(std::size_t count) {
        PageStorage fresh;
        fresh.UseArena(storage_.Arena());
        fresh.Allocate(kPage + count);
        if (size_ != 0) std::memcpy(fresh.data() + phase_, data(), size_);
        storage_ = std::move(fresh);
    }

    PageStorage storage_;
    std::size_t phase_ = 0;  // where data() starts, from the storage
    std::size_t size_ = 0;
};

}  // namespace qzs
