// Generators of hostile inputs shared by the robustness tables: where each
// record of an archive lies, every field of every record with the values an
// attacker would put there, and edits of single fields in an archive or in
// the volumes of a set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/SetCutter.h"
#include "support/ZipBuilder.h"
#include "zip/Records.h"

namespace qzs::test::hostile {

enum class RecordKind { Local, Central, End };

// One record of an archive: its fixed part, its name, and what follows the
// name (extra field for a local header; extra field and comment for a
// central header; the archive comment for the end record).
struct RecordPlace {
    RecordKind kind;
    std::size_t at;     // offset of the fixed part in the archive
    std::size_t fixed;  // 30, 46 or 22
    std::size_t name;
    std::size_t rest;
    std::size_t End() const { return at + fixed + name + rest; }
};

inline std::vector<RecordPlace> RecordsOf(const Bytes& archive) {
    const StreamLayout layout = LayoutOf(archive);
    std::vector<RecordPlace> records;
    for (const auto& e : layout.entries) {
        const std::size_t at = e.header - kSpanMarkerSize;
        const LocalHeader h = LocalHeader::Decode(&archive[at]);
        records.push_back({RecordKind::Local, at, kLocalHeaderSize, h.NameLength, h.ExtraLength});
    }
    for (std::size_t c : layout.centralHeaders) {
        const std::size_t at = c - kSpanMarkerSize;
        const CentralHeader h = CentralHeader::Decode(&archive[at]);
        records.push_back({RecordKind::Central, at, kCentralHeaderSize, h.NameLength,
                           std::size_t{h.ExtraLength} + h.CommentLength});
    }
    const std::size_t at = layout.endRecord - kSpanMarkerSize;
    records.push_back({RecordKind::End, at, kEndRecordSize, 0, archive.size() - at - kEndRecordSize});
    return records;
}

// How joining a set treats a field: copied as it is, rewritten from where
// the records land (so a damaged value must not reach the output), or the
// archive comment's length.
enum class JoinUse { Copied, Rewritten, CommentLength };

struct Field {
    RecordKind kind;
    const char* name;
    std::size_t offset;
    std::size_t width;  // 2 or 4
    JoinUse join;
    // Span writes the volume and offset where the records land in place of
    // these, whatever the source held.
    bool spanRewrites = false;
};

inline const std::vector<Field>& Fields() {
    using K = RecordKind;
    using U = JoinUse;
    static const std::vector<Field> fields = {
        {K::Local, "local signature", 0, 4, U::Copied},
        {K::Local, "local version needed", 4, 2, U::Copied},
        {K::Local, "local flags", 6, 2, U::Copied},
        {K::Local, "local method", 8, 2, U::Copied},
        {K::Local, "local time", 10, 2, U::Copied},
        {K::Local, "local date", 12, 2, U::Copied},
        {K::Local, "local crc", 14, 4, U::Copied},
        {K::Local, "local compressed size", 18, 4, U::Copied},
        {K::Local, "local uncompressed size", 22, 4, U::Copied},
        {K::Local, "local name length", 26, 2, U::Copied},
        {K::Local, "local extra length", 28, 2, U::Copied},
        {K::Central, "central signature", 0, 4, U::Copied},
        {K::Central, "central version made by", 4, 2, U::Copied},
        {K::Central, "central version needed", 6, 2, U::Copied},
        {K::Central, "central flags", 8, 2, U::Copied},
        {K::Central, "central method", 10, 2, U::Copied},
        {K::Central, "central time", 12, 2, U::Copied},
        {K::Central, "central date", 14, 2, U::Copied},
        {K::Central, "central crc", 16, 4, U::Copied},
        {K::Central, "central compressed size", 20, 4, U::Copied},
        {K::Central, "central uncompressed size", 24, 4, U::Copied},
        {K::Central, "central name length", 28, 2, U::Copied},
        {K::Central, "central extra length", 30, 2, U::Copied},
        {K::Central, "central comment length", 32, 2, U::Copied},
        {K::Central, "central disk number", 34, 2, U::Rewritten, true},
        {K::Central, "central internal attributes", 36, 2, U::Copied},
        {K::Central, "central external attributes", 38, 4, U::Copied},
        {K::Central, "central local header offset", 42, 4, U::Rewritten, true},
        {K::End, "end signature", 0, 4, U::Copied},
        {K::End, "end this disk", 4, 2, U::Rewritten, true},
        {K::End, "end directory disk", 6, 2, U::Rewritten, true},
        {K::End, "end entries on disk", 8, 2, U::Rewritten},
        {K::End, "end total entries", 10, 2, U::Copied},
        {K::End, "end directory size", 12, 4, U::Rewritten},
        {K::End, "end directory offset", 16, 4, U::Rewritten, true},
        {K::End, "end comment length", 20, 2, U::CommentLength},
    };
    return fields;
}

inline std::uint32_t ReadField(const std::uint8_t* p, std::size_t width) {
    return width == 2 ? ReadLe16(p) : ReadLe32(p);
}
inline void WriteField(std::uint8_t* p, std::size_t width, std::uint32_t value) {
    if (width == 2) {
        WriteLe16(p, static_cast<std::uint16_t>(value));
    } else {
        WriteLe32(p, value);
    }
}

// The values worth trying in a field that holds `original`: the extremes,
// the signed boundary, wrap-arounds just below and above, one off either
// way, and (for 32-bit fields) just past the whole input.
inline std::vector<std::uint32_t> HostileValues(std::size_t width, std::uint32_t original,
                                                std::size_t inputSize) {
    std::vector<std::uint32_t> values;
    if (width == 2) {
        values = {0, 1, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF,
                  static_cast<std::uint16_t>(original + 1), static_cast<std::uint16_t>(original - 1)};
    } else {
        values = {0,           1,           0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u,
                  0xFFFFFFFFu, original + 1, original - 1, static_cast<std::uint32_t>(inputSize + 1)};
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    values.erase(std::remove(values.begin(), values.end(), original), values.end());
    return values;
}

// Records of a Zip64 archive that sit between the central directory and the
// end record (written, for one, when a zip tool reads its data from a pipe).
inline Bytes Zip64EndRecords(std::uint64_t directoryOffset, std::uint64_t directorySize, std::uint64_t entries,
                      std::uint64_t at) {
    Bytes out(56 + 20, 0);
    auto put64 = [&](std::size_t p, std::uint64_t v) {
        WriteLe32(&out[p], static_cast<std::uint32_t>(v));
        WriteLe32(&out[p + 4], static_cast<std::uint32_t>(v >> 32));
    };
    WriteLe32(&out[0], 0x06064B50);
    put64(4, 44);
    WriteLe16(&out[12], 45);
    WriteLe16(&out[14], 45);
    put64(24, entries);
    put64(32, entries);
    put64(40, directorySize);
    put64(48, directoryOffset);
    WriteLe32(&out[56], 0x07064B50);
    put64(64, at);
    WriteLe32(&out[72], 1);
    return out;
}

// Three entries a.txt, b.txt and c.txt, with their names changed where a
// case says: in the local headers, in the central headers, and the central
// headers put in the order given (indexes of the entries).
struct NameEdit {
    std::vector<std::string> local = {"a.txt", "b.txt", "c.txt"};
    std::vector<std::string> central = {"a.txt", "b.txt", "c.txt"};
    std::vector<std::size_t> order = {0, 1, 2};
};

inline Bytes ArchiveWithNames(const NameEdit& edit) {
    ZipBuilder builder;
    for (std::size_t i = 0; i < 3; ++i) {
        ZipEntrySpec e;
        e.name = edit.local[i];
        e.data = Bytes(10 + i, static_cast<std::uint8_t>('p' + i));
        builder.Add(e);
    }
    Bytes archive = builder.Build();
    std::vector<RecordPlace> records = RecordsOf(archive);
    std::vector<Bytes> centrals;
    for (const RecordPlace& r : records) {
        if (r.kind != RecordKind::Central) continue;
        centrals.emplace_back(archive.begin() + static_cast<std::ptrdiff_t>(r.at),
                              archive.begin() + static_cast<std::ptrdiff_t>(r.End()));
    }
    // The names keep their lengths, so every offset stays true.
    for (std::size_t i = 0; i < 3; ++i) {
        std::copy(edit.central[i].begin(), edit.central[i].end(), centrals[i].begin() + kCentralHeaderSize);
    }
    std::size_t at = records[3].at;
    for (std::size_t i : edit.order) {
        std::copy(centrals[i].begin(), centrals[i].end(), archive.begin() + static_cast<std::ptrdiff_t>(at));
        at += centrals[i].size();
    }
    return archive;
}

// The stream position p (marker included) within the volumes of a set.
inline std::uint8_t* AtStream(std::vector<Bytes>& volumes, std::size_t p) {
    for (Bytes& v : volumes) {
        if (p < v.size()) return &v[p];
        p -= v.size();
    }
    return nullptr;
}

// Writes a field that may straddle a volume end, byte by byte.
inline void WriteStreamField(std::vector<Bytes>& volumes, std::size_t p, std::size_t width,
                             std::uint32_t value) {
    for (std::size_t i = 0; i < width; ++i) *AtStream(volumes, p + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::string Hex(std::uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

inline std::string Codes(const std::vector<std::int32_t>& codes) {
    std::string text = "[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(codes[i]);
    }
    return text + "]";
}

// Runs every case, gathers what went wrong, and fails once with the first
// few problems: a sweep over hundreds of inputs should not flood the log.
class Problems {
public:
    void Add(const std::string& input, const std::string& problem) {
        if (!problem.empty()) list_.push_back(input + ": " + problem);
    }
    std::string Report() const {
        std::string text = std::to_string(list_.size()) + " inputs went wrong";
        for (std::size_t i = 0; i < list_.size() && i < 25; ++i) text += "\n  " + list_[i];
        return text;
    }
    bool Empty() const { return list_.empty(); }

private:
    std::vector<std::string> list_;
};

}  // namespace qzs::test::hostile
