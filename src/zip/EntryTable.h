// The table of entries kept while an archive is cut into volumes or joined:
// one row per entry with its name and where its local header now lies, found
// again by name when the central directory is copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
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
    // What a name is looked up by: its length as the record gives it, and
    // its text up to the first NUL. Two names match exactly when their keys
    // are equal with letters folded to one case.
    struct Key {
        std::uint16_t length;
        std::string_view text;
    };
    static Key KeyOf(const std::uint8_t* name, std::uint16_t length);
    Key KeyOf(std::size_t row) const;

    // The index holds row numbers, hashed and compared by their rows' keys
    // (and looked up by a key as well); no key is stored twice.
    struct KeyHash {
        using is_transparent = void;
        const EntryTable* table;
        std::size_t operator()(const Key& key) const;
        std::size_t operator()(std::size_t row) const { return (*this)(table->KeyOf(row)); }
    };
    struct KeyEqual {
        using is_transparent = void;
        const EntryTable* table;
        static bool Same(const Key& a, const Key& b);
        bool operator()(std::size_t a, std::size_t b) const { return Same(table->KeyOf(a), table->KeyOf(b)); }
        bool operator()(const Key& a, std::size_t b) const { return Same(a, table->KeyOf(b)); }
        bool operator()(std::size_t a, const Key& b) const { return Same(table->KeyOf(a), b); }
    };

    // Makes the index from the rows filled so far.
    void BuildIndex() const;

    std::vector<EntryInfo> rows_;
    // The first row of each key: gives exactly the answer of a search from
    // the first row, without the cost. Most copies never look a name up, so
    // it is made at the first lookup and kept up to date from then on.
    mutable std::unordered_set<std::size_t, KeyHash, KeyEqual> index_;
    mutable bool indexed_ = false;
};

// The entry name up to its NUL, with every '/' replaced by '\'.
std::string DisplayName(const std::string& name);
// The same, into shown (whose storage is reused).
void DisplayNameInto(const std::string& name, std::string& shown);

}  // namespace qzs
