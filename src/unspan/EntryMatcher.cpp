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

EntryMatcher::EntryMatcher(const EntryTable& table)
    : table_(table), taken_(table.Size(), false), placed_(table.Size(), false) {}

void EntryMatcher::BuildUnplaced() {
    next_.assign(table_.Size(), kNoRow);
    unplaced_.reserve(table_.Size());
    // From the last row back, so that each name's chain runs in row order.
    for (std::size_t i = table_.Size(); i-- > 0;) {
        if (taken_[i]) continue;
        const auto [slot, fresh] = unplaced_.try_emplace(RowKey(table_.Row(i)), i);
        if (!fresh) {
            next_[i] = slot->second;
            slot->second = i;
        }
    }
    mapped_ = true;
}

std::int64_t EntryMatcher::MatchLocal(const std::uint8_t* name, std::uint16_t length) {
    std::int64_t row = -1;
    if (!mapped_ && firstNotTaken_ < table_.Size() && table_.HoldsExactly(firstNotTaken_, name, length)) {
        // The lowest row not taken is the first of this name not taken.
        row = static_cast<std::int64_t>(firstNotTaken_);
        taken_[firstNotTaken_] = true;
        while (firstNotTaken_ < table_.Size() && taken_[firstNotTaken_]) ++firstNotTaken_;
    } else {
        if (!mapped_) BuildUnplaced();
        const auto exact = unplaced_.find(NameKey(name, length));
        if (exact != unplaced_.end() && exact->second != kNoRow) {
            row = static_cast<std::int64_t>(exact->second);
            exact->second = next_[exact->second];
        } else {
            row = table_.Find(name, length);
        }
    }
    if (row >= 0) placed_[static_cast<std::size_t>(row)] = true;
    return row;
}

std::int64_t EntryMatcher::MatchCentral(std::size_t index, const std::uint8_t* name,
                                        std::uint16_t length) {
    if (index < table_.Size() && placed_[index] && table_.HoldsExactly(index, name, length)) {
        return static_cast<std::int64_t>(index);
    }
    const std::int64_t row = table_.Find(name, length);
    if (row < 0 || !placed_[static_cast<std::size_t>(row)]) return -1;
    return row;
}

}  // namespace qzs::unspan
