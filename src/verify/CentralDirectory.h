// What the central directory says of every entry, as the check needs it:
// where its local header lies, its sizes, CRC-32, method, flags, time and
// name. Read once from the set, then put in the order of the places, which
// is the order in which a set is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "io/PageArena.h"
#include "verify/SetReader.h"
#include "zip/Records.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

struct CentralEntry {
    std::uint64_t offset = 0;  // of the local header, on its volume
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t nameAt = 0;  // where the name begins in the directory's name store
    std::uint32_t volume = 0;  // that holds the local header
    std::uint32_t crc = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;

    Place Where() const { return {static_cast<std::int32_t>(volume), offset}; }
};

class CentralDirectory {
public:
    // Rows and names take their room from arena, which must outlive them.
    explicit CentralDirectory(PageArena* arena);

    // Reads entries central headers from where reader stands, raising the
    // reading failures of the central directory (353, 355, 357, 359, 362).
    void Read(TSpanning& spanning, SetReader& reader, std::uint64_t entries);
    // Puts the rows in the order of their places; rows of one place keep
    // the directory's order.
    void SortByPlace();

    std::size_t Size() const { return rows_.size(); }
    const CentralEntry& operator[](std::size_t i) const { return rows_[i]; }
    std::string_view NameOf(const CentralEntry& row) const {
        return {reinterpret_cast<const char*>(names_.data() + row.nameAt), row.nameLength};
    }
    // The compressed bytes of all entries: what the check reads.
    std::uint64_t TotalCompressed() const { return totalCompressed_; }

private:
    std::vector<CentralEntry, ArenaAllocator<CentralEntry>> rows_;
    std::vector<std::uint8_t, ArenaAllocator<std::uint8_t>> names_;
    std::uint64_t totalCompressed_ = 0;
};

}  // namespace qzs::verify
