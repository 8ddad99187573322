/*
 * Pairs central headers with local headers noted earlier. Note appends to met_, in ascending order
 * of place, and each note refers to a table row, so Find reads the row's place as it stands when
 * asked. Two side maps hold the exceptions: notes whose name differs from their row's, and notes
 * whose row was given away again.
 */
#include "zip/CentralMatcher.h"

#include <algorithm>

namespace qzs {

CentralMatcher::CentralMatcher(const EntryTable& table, PageArena* arena)
    : table_(table),
      met_(ArenaAllocator<Met>(arena)),
      lastNote_(table.Size(), kNone, ArenaAllocator<std::uint32_t>(arena)) {}

void CentralMatcher::Reserve(std::size_t headers) { met_.reserve(headers); }

void CentralMatcher::Note(const HeaderPlace& from, std::size_t row, bool exact, const std::uint8_t* name,
                          std::uint16_t length) {
    // The row's place is about to become this header's: an earlier header
    // given the same row keeps the place it has now.
    const std::uint32_t previous = lastNote_[row];
    // If notes 0 and 4 both get row 7, noting 4 saves the row's present place for note 0, before
    // the caller overwrites it.
    if (previous != kNone) ownPlace_.emplace(previous, PlaceOfRow(row));
    // Reading in order always gives ascending places; one that is not would
    // break the search by place.
    if (!met_.empty() && !(met_.back().From() < from)) {
        // The row's place will no longer belong to a noted header, so lastNote_ is cleared;
        // unnotedRows_ keeps Given true for it.
        lastNote_[row] = kNone;
        unnotedRows_.insert(row);
        return;
    }
    // The key is the index the push_back below will give this note, so it must be taken first.
    if (!exact) ownName_.emplace(met_.size(), NameKey(name, length));
    lastNote_[row] = static_cast<std::uint32_t>(met_.size());
    met_.push_back(Met{from.offset, from.disk, static_cast<std::uint32_t>(row)});
}

std::size_t CentralMatcher::NoteAt(const HeaderPlace& place) {
    std::size_t at = next_;
    // A directory in the order of the data hits here each time without a search; a miss leaves
    // next_ unchanged.
    if (at >= met_.size() || met_[at].From() != place) {
        const auto found = std::lower_bound(met_.begin(), met_.end(), place,
                                            [](const Met& m, const HeaderPlace& p) { return m.From() < p; });
        if (found == met_.end() || found->From() != place) return kNone;
        at = static_cast<std::size_t>(found - met_.begin());
    }
    next_ = at + 1;
    return at;
}

HeaderPlace CentralMatcher::PlaceOfRow(std::size_t row) const {
    const EntryInfo& info = table_.Row(row);
    return HeaderPlace{info.Disk, info.Offset};
}

std::optional<HeaderPlace> CentralMatcher::Find(std::size_t index, const HeaderPlace& named,
                                                const std::uint8_t* name, std::uint16_t length) {
    const std::size_t note = NoteAt(named);
    if (note != kNone) {
        const Met& met = met_[note];
        const auto own = ownName_.empty() ? ownName_.end() : ownName_.find(note);
        // For a note with its own name, the row's name is not the header's and must not be
        // compared.
        const bool same = own == ownName_.end() ? table_.HoldsExactly(met.row, name, length)
                                                : own->second == NameKey(name, length);
        if (same) {
            const auto kept = ownPlace_.empty() ? ownPlace_.end() : ownPlace_.find(note);
            return kept == ownPlace_.end() ? PlaceOfRow(met.row) : kept->second;
        }
    }
    // The bound comes first because Given indexes lastNote_, which has one element per row.
    if (index < table_.Size() && Given(index) && table_.HoldsExactly(index, name, length)) {
        return PlaceOfRow(index);
    }
    const std::int64_t row = table_.Find(name, length);
    // A row no header was given has no new place to report.
    if (row < 0 || !Given(static_cast<std::size_t>(row))) return std::nullopt;
    return PlaceOfRow(static_cast<std::size_t>(row));
}

}  // namespace qzs
