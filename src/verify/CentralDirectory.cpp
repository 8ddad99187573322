#include "verify/CentralDirectory.h"

#include <algorithm>
#include <array>

#include "boundary/TSpanning.h"
#include "zip/Zip64.h"

namespace qzs::verify {

CentralDirectory::CentralDirectory(PageArena* arena)
    : rows_(ArenaAllocator<CentralEntry>(arena)), names_(ArenaAllocator<std::uint8_t>(arena)) {}

void CentralDirectory::Read(TSpanning& spanning, SetReader& reader, std::uint64_t entries) {
    // The count comes from the archive: room grows with the records that
    // are really there.
    rows_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entries, 1u << 16)));
    std::array<std::uint8_t, kCentralHeaderSize> raw{};
    std::vector<std::uint8_t> extra;
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (!reader.ReadExactly(raw.data(), raw.size(), msg::kReadCentralHeader)) {
            spanning.Raise(msg::kReadCentralHeader);
        }
        const CentralHeader header = CentralHeader::Decode(raw.data());
        if (header.Signature != kCentralHeaderSignature) spanning.Raise(msg::kCentralHeaderSignature);

        CentralEntry row;
        row.crc = header.Crc32;
        row.nameLength = header.NameLength;
        row.method = header.Method;
        row.flags = header.Flags;
        row.modTime = header.ModTime;
        row.modDate = header.ModDate;

        row.nameAt = names_.size();
        names_.resize(names_.size() + header.NameLength);
        if (!reader.ReadExactly(names_.data() + row.nameAt, header.NameLength, msg::kReadCentralFileName)) {
            spanning.Raise(msg::kReadCentralFileName);
        }
        extra.resize(header.ExtraLength);
        if (!reader.ReadExactly(extra.data(), extra.size(), msg::kReadCentralExtraField)) {
            spanning.Raise(msg::kReadCentralExtraField);
        }
        // Values too large for their fields are in the Zip64 extra field;
        // one that defers to a field that is not there places nothing.
        const CentralValues wide = WideValuesOf(header, extra.data(), extra.size());
        if (!wide.complete) spanning.Raise(msg::kReadCentralExtraField);
        row.offset = wide.offset;
        row.compressedSize = wide.compressed;
        row.uncompressedSize = wide.uncompressed;
        row.volume = wide.disk;
        if (reader.Skip(header.CommentLength, msg::kReadFileComment) != header.CommentLength) {
            spanning.Raise(msg::kReadFileComment);
        }
        totalCompressed_ += row.compressedSize;
        rows_.push_back(row);
    }
}

void CentralDirectory::SortByPlace() {
    const auto before = [](const CentralEntry& a, const CentralEntry& b) { return a.Where() < b.Where(); };
    // Writers mostly list entries in the order of their data.
    if (std::is_sorted(rows_.begin(), rows_.end(), before)) return;
    std::stable_sort(rows_.begin(), rows_.end(), before);
}

}  // namespace qzs::verify
