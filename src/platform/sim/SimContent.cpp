/*
 * Holds a file's bytes sparsely, as a map from page number to the bytes kept of that page. A page
 * may be missing or shorter than kPage, and whatever is not kept reads as zero. Write and Resize
 * maintain that form along with size_, which is tracked apart from the pages because a tail of
 * zeros may have none. Whole, Assign and SameAs work through Read and Write, so they need not know
 * which zeros are kept.
 */
#include "platform/sim/SimContent.h"

#include <algorithm>
#include <cstring>

namespace qzs::sim {

namespace {
bool AllZero(const std::uint8_t* data, std::size_t count) {
    static const std::uint8_t zeros[4096] = {};
    while (count > 0) {
        const std::size_t n = std::min(count, sizeof zeros);
        if (std::memcmp(data, zeros, n) != 0) return false;
        data += n;
        count -= n;
    }
    return true;
}
}  // namespace

void SimContent::Resize(std::uint64_t size) {
    if (size < size_) {
        // Rounding up spares a page that is only partly cut: for a size of 2 * kPage + 5, pages
        // from 3 on go and page 2 shrinks to 5 bytes below.
        pages_.erase(pages_.lower_bound((size + kPage - 1) / kPage), pages_.end());
        // The page cut in two keeps only what lies before the new end, so
        // that a later extension reads zeros there.
        const auto last = pages_.find(size / kPage);
        if (last != pages_.end() && last->second.size() > size % kPage) last->second.resize(size % kPage);
    }
    size_ = size;
}

void SimContent::Read(std::uint64_t at, std::uint8_t* out, std::size_t count) const {
    // The loop copies only kept bytes, so gaps, short pages and anything past the end must be zero
    // beforehand.
    std::memset(out, 0, count);
    auto page = pages_.lower_bound(at / kPage);
    for (; page != pages_.end() && page->first * kPage < at + count; ++page) {
        const std::uint64_t pageStart = page->first * kPage;
        const std::uint64_t from = std::max(at, pageStart);
        const std::uint64_t to = std::min<std::uint64_t>(at + count, pageStart + page->second.size());
        // A short page can end before the range begins; then to is not above from, and subtracting
        // them would wrap.
        if (from < to) std::memcpy(out + (from - at), page->second.data() + (from - pageStart), to - from);
    }
}

void SimContent::Write(std::uint64_t at, const std::uint8_t* data, std::size_t count) {
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t position = at + done;
        const std::uint64_t number = position / kPage;
        const std::uint64_t inPage = position % kPage;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kPage - inPage));
        const std::uint8_t* from = data + done;
        auto page = pages_.find(number);
        if (page == pages_.end()) {
            // Zeros into a page that holds none of anything: nothing to keep.
            if (!AllZero(from, n)) {
                std::vector<std::uint8_t>& bytes = pages_[number];
                bytes.assign(inPage + n, 0);
                std::memcpy(bytes.data() + inPage, from, n);
            }
        } else {
            std::vector<std::uint8_t>& bytes = page->second;
            if (bytes.size() < inPage + n) {
                // Zeros wholly past the kept bytes already read as zero. If they overlap kept
                // bytes, they must still overwrite them.
                if (AllZero(from, n) && bytes.size() <= inPage) {
                    done += n;
                    continue;
                }
                bytes.resize(inPage + n, 0);
            }
            std::memcpy(bytes.data() + inPage, from, n);
        }
        done += n;
    }
    // Skipped zeros count too: writing them past the end lengthens the file without keeping a
    // page.
    size_ = std::max<std::uint64_t>(size_, at + count);
}

std::vector<std::uint8_t> SimContent::Whole() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size_));
    if (!out.empty()) Read(0, out.data(), out.size());
    return out;
}

void SimContent::Assign(const std::vector<std::uint8_t>& bytes) {
    pages_.clear();
    // Write only ever raises size_, so a shorter content needs it reset first.
    size_ = 0;
    Write(0, bytes.data(), bytes.size());
}

bool SimContent::SameAs(const SimContent& other) const {
    if (size_ != other.size_) return false;
    // Only pages that either keeps can differ; the rest are zeros in both.
    std::vector<std::uint8_t> mine(kPage), theirs(kPage);
    // Both sides are walked, since a page kept by one may be missing in the other, which is a
    // difference only if it holds a nonzero byte.
    for (const SimContent* side : {this, &other}) {
        for (const auto& [number, bytes] : side->pages_) {
            const std::uint64_t start = number * kPage;
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kPage, size_ - start));
            Read(start, mine.data(), count);
            other.Read(start, theirs.data(), count);
            if (std::memcmp(mine.data(), theirs.data(), count) != 0) return false;
        }
    }
    return true;
}

std::uint64_t SimContent::Kept() const {
    std::uint64_t kept = 0;
    // Capacity rather than size, because a page cut by Resize still holds its allocation.
    for (const auto& [number, bytes] : pages_) kept += bytes.capacity();
    return kept;
}

}  // namespace qzs::sim
