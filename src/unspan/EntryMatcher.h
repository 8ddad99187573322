// Finds the entry-table row for each local header met while a set is joined
// (the table was filled from the central directory; zip/CentralMatcher.h
// then pairs the central headers with the local headers met).
//
// Rows are looked up by name. The plain rule (first row of that name, letters
// compared without regard to case) sends two entries whose names differ only
// in case, or are equal, to the same row. Here each local header takes the
// first row of exactly its name that no earlier local header took; the plain
// rule remains the fallback for names that match only without regard to case.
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

    // What a local header's name was matched to.
    struct Match {
        std::int64_t row;  // -1 when no row matches
        bool exact;        // the row holds exactly this name, letter case included
    };

    // Row for the local header with this name. The row counts as taken
    // from then on.
    Match MatchLocal(const std::uint8_t* name, std::uint16_t length);

private:
    // Local headers mostly come in the order of their rows. While each one
    // holds exactly the name of the row after the last one taken, that row
    // is the answer: one comparison, and nothing to keep but where the run
    // of rows taken ends (every row before it taken and placed, none after).
    // The first local header that does not fit turns to the map of exact
    // names, made from the rows not taken; the names are views of the
    // table's own.
    void LeaveRun();

    const EntryTable& table_;
    bool inRun_ = true;
    std::size_t runEnd_ = 0;
    // Exact name -> the first of its rows that no local header took yet; the
    // later rows of the same name follow in next_.
    std::unordered_map<std::string_view, std::size_t> unplaced_;
    std::vector<std::size_t> next_;
};

}  // namespace qzs::unspan
