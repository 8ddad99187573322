// Builds ZIP archives byte by byte for tests, so that each test can show the
// exact record layout it is about (stored data, data descriptors, comments,
// odd names) without depending on an outside zip tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qzs::test {

using Bytes = std::vector<std::uint8_t>;

struct ZipEntrySpec {
    std::string name;
    Bytes data;                     // the entry's content: stored as it is with method 0
    std::uint16_t method = 0;       // any other: the archive holds packed, which
    Bytes packed;                   //   is data in that method's form (see Deflate.h)
    std::uint16_t flags = 0;        // further general-purpose flags (bit 0: encrypted)
    std::string extra;              // local and central extra field
    std::string comment;            // entry comment (central header)
    bool dataDescriptor = false;    // set bit 3 and append a 16-byte descriptor
    bool zeroLocalSizes = false;    // with a descriptor: 0 in the local sizes, as pipes write
    std::uint16_t modTime = 0x6000; // 12:00:00
    std::uint16_t modDate = 0x5A21; // 2025-01-01
    // Zip64, as writers that always use it write it. zip64Local: the local
    // sizes hold the marker and a Zip64 field after `extra` holds them (0
    // with zeroLocalSizes); a descriptor then has 8-byte sizes (24 bytes).
    bool zip64Local = false;
    // The central header's fields that hold the marker, their values in a
    // Zip64 field after `extra`, and before extraAfter: uncompressed size,
    // compressed size, local header offset, disk number.
    bool centralUncompressed64 = false;
    bool centralCompressed64 = false;
    bool centralOffset64 = false;
    bool centralDisk64 = false;
    std::string extraAfter;         // central extra field after the Zip64 one
};

// Zip64 end records before the end record: the Zip64 end record (with
// extensible data) and its locator; the classic fields named hold the
// marker.
struct Zip64EndSpec {
    std::string extensible;
    bool markOffset = false;
    bool markSize = false;
    bool markCounts = false;
};

class ZipBuilder {
public:
    ZipBuilder& Add(ZipEntrySpec entry);
    ZipBuilder& Add(const std::string& name, const std::string& data);
    ZipBuilder& Comment(std::string comment);
    ZipBuilder& Zip64End(Zip64EndSpec spec);

    // The single-volume archive.
    Bytes Build() const;

private:
    std::vector<ZipEntrySpec> entries_;
    std::string comment_;
    std::optional<Zip64EndSpec> zip64End_;
};

// CRC-32 of data (the ZIP polynomial).
std::uint32_t Crc32(const Bytes& data);
Bytes ToBytes(const std::string& text);
// Deterministic filler of n bytes.
Bytes PatternBytes(std::size_t n, std::uint32_t seed = 1);

}  // namespace qzs::test
