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
#include <new>

#include "io/AlwaysInline.h"

namespace qzs {

class AlignedBytes {
public:
    static constexpr std::size_t kPage = 4096;

    AlignedBytes() = default;
    ~AlignedBytes() { Free(); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    AlignedBytes(AlignedBytes&& other) noexcept { Steal(other); }
    AlignedBytes& operator=(AlignedBytes&& other) noexcept {
        if (this != &other) {
            Free();
            Steal(other);
        }
        return *this;
    }

    std::uint8_t* data() { return base_ + phase_; }
    const std::uint8_t* data() const { return base_ + phase_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Bytes the buffer holds without growing, from its current phase.
    std::size_t capacity() const { return capacity_ > phase_ ? capacity_ - phase_ : 0; }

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
    void resize(std::size_t count) {
        if (count > capacity()) Grow(count);
        size_ = count;
    }
    QZS_ALWAYS_INLINE void append(const std::uint8_t* bytes, std::size_t count) {
        if (count == 0) return;
        if (size_ + count > capacity()) Grow(std::max(size_ + count, 2 * size_));
        std::memcpy(data() + size_, bytes, count);
        size_ += count;
    }

private:
    static constexpr std::align_val_t kAlign{kPage};

    // Makes room for count bytes from any phase, keeping those held: a
    // buffer restarted at another phase then still holds as many.
    void Grow(std::size_t count) {
        const std::size_t total = ((kPage + count + kPage - 1) / kPage) * kPage;
        auto* fresh = static_cast<std::uint8_t*>(::operator new(total, kAlign));
        if (size_ != 0) std::memcpy(fresh + phase_, data(), size_);
        Free();
        base_ = fresh;
        capacity_ = total;
    }
    void Free() {
        if (base_ != nullptr) ::operator delete(base_, kAlign);
        base_ = nullptr;
        capacity_ = 0;
    }
    void Steal(AlignedBytes& other) {
        base_ = other.base_;
        capacity_ = other.capacity_;
        phase_ = other.phase_;
        size_ = other.size_;
        other.base_ = nullptr;
        other.capacity_ = other.phase_ = other.size_ = 0;
    }

    std::uint8_t* base_ = nullptr;
    std::size_t capacity_ = 0;  // bytes allocated from base_
    std::size_t phase_ = 0;     // where data() starts, from base_
    std::size_t size_ = 0;
};

}  // namespace qzs
