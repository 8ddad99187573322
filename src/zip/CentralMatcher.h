// Which local header each central header is for, when an archive is cut
// into volumes or a set is joined: the local headers are noted as the copy
// meets them, then every central header is matched to one of them.
//
// The rule, the same for Span and UnSpan: the local header at the place the
// central header names, when it carries exactly the same name; otherwise
// the central header's own row (the central directory mostly lists the
// entries in the order of their local headers), when that row holds exactly
// the name and a local header was given it; otherwise the first row of the
// name, letters compared without regard to case. Only the last way can send
// two central headers to one local header, and it is tried last: two
// entries of one name, or of names that differ only in case, each keep
// their own data whatever order the directory lists them in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/PageArena.h"
#include "zip/EntryTable.h"

namespace qzs {

// Where a local header lies: its volume (0 in a single archive) and its
// offset there.
struct HeaderPlace {
    std::uint32_t disk = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const HeaderPlace&, const HeaderPlace&) = default;
    friend auto operator<=>(const HeaderPlace&, const HeaderPlace&) = default;
};

class CentralMatcher {
public:
    // The rows of table say where each local header given them now lies
    // (EntryInfo::Disk and Offset). The notes take their room from arena
    // (null: the heap), which must outlive the matcher.
    CentralMatcher(const EntryTable& table, PageArena* arena);

    void Reserve(std::size_t headers);

    // The local header met at `from` was given row. exact: the row holds
    // exactly its name. Call this before the row's place is set to where
    // the header now goes. Places ascend as a copy reads on; a header whose
    // place does not is given its row but is not noted at its place.
    void Note(const HeaderPlace& from, std::size_t row, bool exact, const std::uint8_t* name,
              std::uint16_t length);

    // Where the local header of the index-th central header now lies: the
    // central header names the place `named` and carries the name. nullopt
    // when no local header of the name was met.
    std::optional<HeaderPlace> Find(std::size_t index, const HeaderPlace& named, const std::uint8_t* name,
                                    std::uint16_t length);

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // A note: where the header was met, and its row.
    struct Met {
        std::uint64_t offset;
        std::uint32_t disk;
        std::uint32_t row;
        HeaderPlace From() const { return HeaderPlace{disk, offset}; }
    };
    // The index of the note met at place, or kNone.
    std::size_t NoteAt(const HeaderPlace& place);
    bool Given(std::size_t row) const {
        return lastNote_[row] != kNone || (!unnotedRows_.empty() && unnotedRows_.count(row) != 0);
    }
    HeaderPlace PlaceOfRow(std::size_t row) const;

    const EntryTable& table_;
    std::vector<Met, ArenaAllocator<Met>> met_;
    // By row: the last note given it, or kNone.
    std::vector<std::uint32_t, ArenaAllocator<std::uint32_t>> lastNote_;
    // Rows given to a header that was not noted at its place.
    std::unordered_set<std::size_t> unnotedRows_;
    // Where the search in met_ starts: after the last place found, as the
    // directory mostly lists the entries in the order of their data.
    std::size_t next_ = 0;
    // The few notes whose row is not exactly theirs keep their own name; a
    // note whose row went to a later header keeps its own place.
    std::unordered_map<std::size_t, std::string> ownName_;
    std::unordered_map<std::size_t, HeaderPlace> ownPlace_;
};

}  // namespace qzs
