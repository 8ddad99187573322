// The table of entries kept while an archive is cut into volumes or joined:
// one row per entry with its name and where its local header now lies, found
// again by name when the central directory is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qzs {

struct EntryInfo {
    std::uint16_t Disk = 0;            // volume that holds the local header
    std::uint32_t Offset = 0;          // offset of the local header in that volume / the output
    std::uint16_t NameLength = 0;      // length of the name as its record gives it
    std::string Name;                  // NameLength bytes: the name up to its first NUL, NUL-padded
    bool Filled = false;               // false until the row's name has been filled
    std::uint32_t CompressedSize = 0;  // as the entry's central header gives it
};

class EntryTable {
public:
    explicit EntryTable(std::size_t rows);  // CreateEntryTable: every row empty

    std::size_t Size() const { return rows_.size(); }
    // A row's Disk, Offset and CompressedSize may be set through Row; its
    // Name and NameLength only through FillName, which keeps the index.
    EntryInfo& Row(std::size_t index) { return rows_.at(index); }
    const EntryInfo& Row(std::size_t index) const { return rows_.at(index); }

    // Fills row index's Name and NameLength from the name bytes of a record.
    void FillName(std::size_t index, const std::uint8_t* name, std::uint16_t length);

    // Index of the first row whose name matches (equal length, letters
    // compared without regard to case, ending early where both names end),
    // or -1 when no row matches. The caller raises 366 for -1.
    std::int64_t Find(const std::uint8_t* name, std::uint16_t length) const;

    // True when row index was filled from exactly these name bytes (same
    // length, same bytes up to the first NUL, letter case included).
    bool HoldsExactly(std::size_t index, const std::uint8_t* name, std::uint16_t length) const;

private:
    std::vector<EntryInfo> rows_;
    // Lookup key (length and folded name) -> first row with that key; gives
    // exactly the answer of a search from the first row, without the cost.
    std::unordered_map<std::string, std::size_t> index_;
};

// The entry name up to its NUL, with every '/' replaced by '\'.
std::string DisplayName(const std::string& name);

}  // namespace qzs
