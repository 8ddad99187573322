#include "unspan/EntryMatcher.h"

#include <algorithm>

namespace qzs::unspan {

namespace {
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The row's name in the form of NameKey, as the table keeps it: NameLength
// bytes, the name up to its first NUL and NUL after it.
std::string_view RowKey(const EntryInfo& row) { return EntryTable::NameOf(row); }
}  // namespace

EntryMatcher::EntryMatcher(const EntryTable& table) : table_(table) {}

void EntryMatcher::LeaveRun() {
    const std::size_t rows = table_.Size();
    next_.assign(rows, kNoRow);
    unplaced_.reserve(rows - runEnd_);
    // From the last row back, so that each name's chain runs in row order.
    for (std::size_t i = rows; i-- > runEnd_;) {
        const auto [slot, fresh] = unplaced_.try_emplace(RowKey(table_.Row(i)), i);
        if (!fresh) {
            next_[i] = slot->second;
            slot->second = i;
        }
    }
    inRun_ = false;
}

EntryMatcher::Match EntryMatcher::MatchLocal(const std::uint8_t* name, std::uint16_t length) {
    if (inRun_) {
        // The row after the run is the first of this name not taken.
        if (runEnd_ < table_.Size() && table_.HoldsExactly(runEnd_, name, length)) {
            return Match{static_cast<std::int64_t>(runEnd_++), true};
        }
        LeaveRun();
    }
    Match match{-1, false};
    const auto exact = unplaced_.find(NameKey(name, length));
    if (exact != unplaced_.end() && exact->second != kNoRow) {
        match = Match{static_cast<std::int64_t>(exact->second), true};
        exact->second = next_[exact->second];
    } else {
        match.row = table_.Find(name, length);
        match.exact = match.row >= 0 && table_.HoldsExactly(static_cast<std::size_t>(match.row), name, length);
    }
    return match;
}

}  // namespace qzs::unspan
