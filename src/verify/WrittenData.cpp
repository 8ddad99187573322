/*
 * Checks entry data as it is written. Expect queues where each entry will lie, Sent makes sure the
 * bytes follow on and passes them to TakeBytes, which cuts the stream at entry borders, feeds one
 * DataCheck and stores its results. Find gives these out only after Finish. Giving up, once set,
 * stays set: later Expect and Sent calls return at once and Find gives nothing.
 */
#include "verify/WrittenData.h"

#include <algorithm>
#include <limits>
#include <new>

namespace qzs::verify {

WrittenData::WrittenData(std::size_t entries) noexcept {
    try {
        checked_.reserve(entries);
    } catch (const std::bad_alloc&) {
        // The finished file's check reads the data itself.
        GiveUp();
    }
}

void WrittenData::Expect(std::uint64_t at, std::uint64_t length, std::uint16_t method,
                         std::uint64_t declaredSize) noexcept {
    // The last test keeps at + length from wrapping, since TakeBytes computes an entry's end by
    // that sum.
    if (givenUp_ || finished_ || length == 0 || length > std::numeric_limits<std::uint64_t>::max() - at) return;
    if (method != kMethodStored && method != kMethodDeflated) return;
    try {
        // The entries begun are let go of, a half at a time.
        if (pendingFrom_ > 0 && 2 * pendingFrom_ >= pending_.size()) {
            // Erasing only when at least half are begun, say 3 of 6, means no more entries are
            // moved than dropped, so the cost per entry stays constant.
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingFrom_));
            pendingFrom_ = 0;
        }
        pending_.push_back({at, length, declaredSize, method});
    } catch (const std::bad_alloc&) {
        GiveUp();
    }
}

void WrittenData::Sent(std::int64_t at, const std::uint8_t* data, std::size_t count) noexcept {
    if (givenUp_ || finished_) return;
    // Bytes that do not follow those before could not be placed.
    if (at >= 0 && static_cast<std::uint64_t>(at) != sent_) {
        GiveUp();
        return;
    }
    sent_ += count;
    try {
        TakeBytes(data, count);
    } catch (...) {
        // Out of memory for the inflater or the results: what was made is
        // not given, and the finished file's check reads the data itself.
        GiveUp();
    }
}

void WrittenData::Finish() noexcept {
    finished_ = true;
    data_.reset();
    // Assigning an empty vector releases the storage, which clear() would keep.
    pending_ = std::vector<Expected>();
}

void WrittenData::TakeBytes(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        if (!inEntry_) {
            // An entry said to begin before here cannot be seen whole.
            while (pendingFrom_ < pending_.size() && pending_[pendingFrom_].at < position_) ++pendingFrom_;
            // The loop above leaves no place below position_, so the subtraction cannot wrap. With
            // position_ 100 and an entry at 130, 30 bytes only reach its start and are passed
            // over; of 40, the last 10 belong to it.
            if (pendingFrom_ == pending_.size() || pending_[pendingFrom_].at - position_ >= count) {
                position_ += count;
                return;
            }
            const auto before = static_cast<std::size_t>(pending_[pendingFrom_].at - position_);
            data += before;
            count -= before;
            current_ = pending_[pendingFrom_++];
            position_ = current_.at;
            inEntry_ = true;
            wanting_ = true;
            given_ = 0;
            if (!data_) data_.emplace();
            data_->Begin(current_.method == kMethodDeflated, current_.declared);
        }
        const std::uint64_t end = current_.at + current_.length;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - position_));
        // Once the check wants no more, the rest is still stepped over so that position_ reaches
        // the entry's end; given_ then stays short of the length, which End is told.
        if (wanting_) {
            wanting_ = data_->Take(data, n);
            given_ += n;
        }
        data += n;
        count -= n;
        position_ += n;
        if (position_ == end) {
            const DataCheck::Result result = data_->End(given_ < current_.length);
            // Entries are not empty and those starting before position_ are skipped, so places
            // here strictly ascend, as the binary search in Find needs.
            checked_.push_back(Checked{current_.at, current_.length, current_.declared, result.size, result.crc,
                                       current_.method, result.outcome});
            inEntry_ = false;
        }
    }
}

std::optional<DataCheck::Result> WrittenData::Find(std::uint64_t at, std::uint64_t length, std::uint16_t method,
                                                   std::uint64_t declaredSize) const {
    if (!finished_ || givenUp_) return std::nullopt;
    const auto found = std::lower_bound(checked_.begin(), checked_.end(), at,
                                        [](const Checked& c, std::uint64_t place) { return c.at < place; });
    // A place occurs at most once in checked_, so comparing this single candidate is enough.
    if (found == checked_.end() || found->at != at || found->length != length || found->method != method ||
        found->declared != declaredSize) {
        return std::nullopt;
    }
    DataCheck::Result result;
    result.outcome = found->outcome;
    result.crc = found->crc;
    result.size = found->size;
    return result;
}

}  // namespace qzs::verify
