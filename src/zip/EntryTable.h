// The table of entries kept while an archive is cut into volumes or joined:
// one row per entry with its name and where its local header now lies, found
// again by name when the central directory is copied.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "io/PageArena.h"

namespace qzs {

class EntryTable;

struct EntryInfo {
    std::uint32_t Disk = 0;            // volume that holds the local header
    std::uint16_t NameLength = 0;      // length of the name as its record gives it
    bool Filled = false;               // false until the row's name has been filled
    std::uint64_t Offset = 0;          // offset of the local header in that volume / the output
    std::uint64_t CompressedSize = 0;  // as the entry's central header gives it

private:
    // The name lives in its table's store (EntryTable::NameOf gives it):
    // NameLength bytes from name_, of which the first textLength_ are the
    // name up to its first NUL and the rest are NUL.
    friend class EntryTable;
    std::uint16_t textLength_ = 0;
    char* name_ = nullptr;
};

class EntryTable {
public:
    // CreateEntryTable: every row empty. Rows and names take their room
    // from arena (null: the heap), which must outlive the table.
    explicit EntryTable(std::size_t rows, PageArena* arena = nullptr);
    // Rows point into the table's own name store, and the index into the table.
    EntryTable(const EntryTable&) = delete;
    EntryTable& operator=(const EntryTable&) = delete;

    std::size_t Size() const { return rowCount_; }
    // A row's Disk, Offset and CompressedSize may be set through Row; its
    // name and NameLength only through FillName, which keeps the index.
    EntryInfo& Row(std::size_t index) { return rows_[Checked(index)]; }
    const EntryInfo& Row(std::size_t index) const { return rows_[Checked(index)]; }

    // A row's name: NameLength bytes, the name up to its first NUL and NUL
    // after it (empty until the row is filled). Valid while the table lives
    // and the row is not filled again.
    static std::string_view NameOf(const EntryInfo& row) {
        return row.NameLength == 0 ? std::string_view() : std::string_view(row.name_, row.NameLength);
    }
    // The same name up to its first NUL.
    static std::string_view TextOf(const EntryInfo& row) {
        return row.textLength_ == 0 ? std::string_view() : std::string_view(row.name_, row.textLength_);
    }

    // Fills row index's name and NameLength from the name bytes of a record.
    void FillName(std::size_t index, const std::uint8_t* name, std::uint16_t length);

    // Index of the first row whose name matches (equal length, letters
    // compared without regard to case, ending early where both names end),
    // or -1 when no row matches. The caller raises 366 for -1.
    std::int64_t Find(const std::uint8_t* name, std::uint16_t length) const;

    // True when row index was filled from exactly these name bytes (same
    // length, same bytes up to the first NUL, letter case included). Asked
    // for about every entry a copy meets, so it is kept inline and short.
    bool HoldsExactly(std::size_t index, const std::uint8_t* name, std::uint16_t length) const {
        if (index >= rowCount_ || (length != 0 && name == nullptr)) return false;
        const EntryInfo& row = rows_[index];
        if (!row.Filled || row.NameLength != length) return false;
        // Equal up to the stored name's first NUL, and the record's name ends
        // there too; what follows is padding.
        const std::size_t text = row.textLength_;
        if (text != 0 && std::memcmp(row.name_, name, text) != 0) return false;
        return text == length || name[text] == 0;
    }

    // Appends the row's name in display form to shown: as DisplayName gives
    // it, without looking for the NUL again.
    static void AppendDisplayNameOf(const EntryInfo& row, std::string& shown);
    // The same name's length, and the name written to into (that many bytes).
    static std::size_t DisplayLengthOf(const EntryInfo& row) { return row.textLength_; }
    static void WriteDisplayNameOf(const EntryInfo& row, char* into);

private:
    // What a name is looked up by: its length as the record gives it, and
    // its text up to the first NUL. Two names match exactly when their keys
    // are equal with letters folded to one case.
    struct Key {
        std::uint16_t length;
        std::string_view text;
    };
    static Key KeyOf(const std::uint8_t* name, std::uint16_t length);
    Key KeyOf(std::size_t row) const { return Key{rows_[row].NameLength, TextOf(rows_[row])}; }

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
    // Room for count name bytes in the store; it stays where it is.
    char* StoreRoom(std::size_t count);

    // The row index, or std::out_of_range when there is no such row.
    std::size_t Checked(std::size_t index) const;

    PageArena* arena_;
    PageStorage rowStorage_;
    EntryInfo* rows_ = nullptr;  // rowCount_ rows in rowStorage_
    std::size_t rowCount_ = 0;
    // Every name, one after another in blocks that never move, so that a
    // table of many short names takes no allocation per name.
    static constexpr std::size_t kStoreBlockSize = 64 * 1024;
    std::vector<PageStorage> store_;
    char* storeFree_ = nullptr;  // the unused end of the last block
    std::size_t storeLeft_ = 0;
    // The first row of each key: gives exactly the answer of a search from
    // the first row, without the cost. Most copies never look a name up, so
    // it is made at the first lookup and kept up to date from then on.
    mutable std::unordered_set<std::size_t, KeyHash, KeyEqual> index_;
    mutable bool indexed_ = false;
};

// A name as the table keeps it (EntryTable::NameOf): the bytes up to the
// first NUL, NUL-padded to the record's length.
std::string NameKey(const std::uint8_t* name, std::uint16_t length);

// The entry name up to its NUL, with every '/' replaced by '\'.
std::string DisplayName(std::string_view name);
// The same, appended to shown.
void AppendDisplayName(std::string_view name, std::string& shown);

}  // namespace qzs
