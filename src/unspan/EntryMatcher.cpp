#include "unspan/EntryMatcher.h"

#include <algorithm>

namespace qzs::unspan {

std::string NameKey(const std::uint8_t* name, std::uint16_t length) {
    const std::uint8_t* end = std::find(name, name + length, std::uint8_t{0});
    std::string key(reinterpret_cast<const char*>(name), static_cast<std::size_t>(end - name));
    key.resize(length, '\0');
    return key;
}

namespace {
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// The row's name in the form of NameKey, as the table keeps it: NameLength
// bytes, the name up to its first NUL and NUL after it.
std::string_view RowKey(const EntryInfo& row) { return EntryTable::NameOf(row); }
}  // namespace

EntryMatcher::EntryMatcher(const EntryTable& table) : table_(table) {}

void EntryMatcher::LeaveRun() {
    const std::size_t rows = table_.Size();
    placed_.assign(rows, 0);
    std::fill(placed_.begin(), placed_.begin() + static_cast<std::ptrdiff_t>(runEnd_), std::uint8_t{1});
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
    if (match.row >= 0) placed_[static_cast<std::size_t>(match.row)] = 1;
    return match;
}

std::int64_t EntryMatcher::MatchCentral(std::size_t index, const std::uint8_t* name,
                                        std::uint16_t length) {
    if (index < table_.Size() && Placed(index) && table_.HoldsExactly(index, name, length)) {
        return static_cast<std::int64_t>(index);
    }
    const std::int64_t row = table_.Find(name, length);
    if (row < 0 || !Placed(static_cast<std::size_t>(row))) return -1;
    return row;
}

}  // namespace qzs::unspan
