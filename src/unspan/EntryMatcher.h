// Finds the entry-table row for each local and central header met while a
// set is joined.
//
// Rows are looked up by name. The plain rule (first row of that name, letters
// compared without regard to case) sends two entries whose names differ only
// in case, or are equal, to the same row, so both central headers would point
// at one local header and the other entry's data would be lost. Here each
// local header takes the first row of exactly its name that no earlier local
// header took, and each central header takes its own row (the central
// directory is read twice in the same order). The plain rule remains the
// fallback for names that match only without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zip/EntryTable.h"

namespace qzs::unspan {

class EntryMatcher {
public:
    // The table must be filled: every row's name as its central header gives it.
    explicit EntryMatcher(const EntryTable& table);

    // Row for the local header with this name, or -1 when no row matches.
    // The row counts as placed from then on.
    std::int64_t MatchLocal(const std::uint8_t* name, std::uint16_t length);

    // Row whose place the index-th central header takes, or -1 when no row
    // matches or the matching row's local header was never met.
    std::int64_t MatchCentral(std::size_t index, const std::uint8_t* name, std::uint16_t length);

private:
    const EntryTable& table_;
    // Exact name -> the first of its rows that no local header took yet; the
    // later rows of the same name follow in next_.
    // Local headers mostly come in the order of their rows. While the lowest
    // row not yet taken by exact name holds exactly the name looked for, it
    // is the answer, and no map is needed; the first local header that does
    // not fit makes the map from the rows not taken. The names are views of
    // the table's own.
    void BuildUnplaced();
    std::vector<bool> taken_;      // rows taken by a local header of exactly their name
    std::size_t firstNotTaken_ = 0;
    bool mapped_ = false;
    std::unordered_map<std::string_view, std::size_t> unplaced_;
    std::vector<std::size_t> next_;
    std::vector<bool> placed_;
};

// A name as the table keeps it: the bytes up to the first NUL, NUL-padded to
// the record's length.
std::string NameKey(const std::uint8_t* name, std::uint16_t length);

}  // namespace qzs::unspan
