/*
 * Collects entry descriptions and lays them out as one ZIP archive in memory. The Add, Comment and
 * Zip64End calls only store what they are given and return the builder for chaining; Build does
 * the work and can be repeated, since it changes nothing in the builder. It writes each entry's
 * local header, content and optional descriptor, then the central directory in the same order,
 * then the end records. The first pass notes where each local header starts, and the second needs
 * those offsets. Checksums and filler bytes come from the small helpers here.
 */
#include "ZipBuilder.h"

#include <utility>

#include "zip/Records.h"
#include "zip/Zip64.h"

namespace qzs::test {

namespace {
void Append(Bytes& out, const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
template <std::size_t N>
void Append(Bytes& out, const std::array<std::uint8_t, N>& a) { Append(out, a.data(), N); }
void Append(Bytes& out, const std::string& s) {
    Append(out, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
}  // namespace

std::uint32_t Crc32(const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data) {
        crc ^= b;
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
        // polynomial is applied only when that bit was set. Empty data ends as the complement of
        // 0xFFFFFFFF, which is 0.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A linear congruential generator in wrapping 32-bit arithmetic, so n and seed alone decide the
// bytes, and a shorter run is the beginning of a longer one with the same seed.
Bytes PatternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Taken from bits 16 to 23, because the lowest bits of such a generator repeat after very
        // few steps. Seed 0 starts x at 1, and its first byte is 198.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

ZipBuilder& ZipBuilder::Add(ZipEntrySpec entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

ZipBuilder& ZipBuilder::Add(const std::string& name, const std::string& data) {
    ZipEntrySpec e;
    e.name = name;
    e.data = ToBytes(data);
    return Add(std::move(e));
}

ZipBuilder& ZipBuilder::Comment(std::string comment) {
    comment_ = std::move(comment);
    return *this;
}

ZipBuilder& ZipBuilder::Zip64End(Zip64EndSpec spec) {
    zip64End_ = std::move(spec);
    return *this;
}

namespace {
// A Zip64 extended information field of these values, in their order.
std::string Zip64Field(const std::vector<std::uint64_t>& wide, std::optional<std::uint32_t> disk) {
    // Values go out lowest byte first, 8 bytes each, and the disk number in 4. Two sizes without a
    // disk make 16 bytes of data behind the 4-byte header 01 00 10 00, so 20 in all.
    std::string data;
    for (std::uint64_t v : wide) {
        for (int k = 0; k < 8; ++k) data.push_back(static_cast<char>(v >> (8 * k)));
    }
    if (disk) {
        for (int k = 0; k < 4; ++k) data.push_back(static_cast<char>(*disk >> (8 * k)));
    }
    std::string field;
    field.push_back(1);
    field.push_back(0);
    field.push_back(static_cast<char>(data.size()));
    field.push_back(static_cast<char>(data.size() >> 8));
    return field + data;
}
}  // namespace

Bytes ZipBuilder::Build() const {
    Bytes out;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entries_) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const std::uint32_t crc = Crc32(e.data);
        // Only the held bytes depend on the method; the checksum and the uncompressed size are
        // those of data in either case, so packed must unpack to data.
        const Bytes& held = e.method == 0 ? e.data : e.packed;
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto heldSize = static_cast<std::uint32_t>(held.size());
        LocalHeader h;
        h.Signature = kLocalHeaderSignature;
        h.VersionNeeded = 10;
        h.Flags = static_cast<std::uint16_t>((e.dataDescriptor ? kFlagDataDescriptor : 0) | e.flags);
        h.Method = e.method;
        h.ModTime = e.modTime;
        h.ModDate = e.modDate;
        // Zeros need both settings. With a descriptor alone, the local header carries the true
        // values as well.
        const bool zero = e.dataDescriptor && e.zeroLocalSizes;
        h.Crc32 = zero ? 0 : crc;
        h.CompressedSize = zero ? 0 : heldSize;
        h.UncompressedSize = zero ? 0 : size;
        std::string extra = e.extra;
        if (e.zip64Local) {
            // The field has to be made before the next lines overwrite both sizes with the marker.
            // The uncompressed size comes first, as the format orders them.
            extra += Zip64Field({h.UncompressedSize, h.CompressedSize}, std::nullopt);
            h.VersionNeeded = kZip64Version;
            h.CompressedSize = h.UncompressedSize = kZip64Marker;
        }
        h.NameLength = static_cast<std::uint16_t>(e.name.size());
        // Measured after the Zip64 field was added, so that the length covers it too.
        h.ExtraLength = static_cast<std::uint16_t>(extra.size());
        Append(out, h.Encode());
        Append(out, e.name);
        Append(out, extra);
        Append(out, held.data(), held.size());
        if (e.dataDescriptor && e.zip64Local) {
            // The 24-byte form: signature at 0, checksum at 4, compressed size at 8, uncompressed
            // size at 16. It holds the true sizes even when the local header says 0.
            Bytes d(kZip64DataDescriptorSize);
            WriteLe32(&d[0], kDataDescriptorSignature);
            WriteLe32(&d[4], crc);
            WriteLe64(&d[8], heldSize);
            WriteLe64(&d[16], size);
            Append(out, d.data(), d.size());
        } else if (e.dataDescriptor) {
            DataDescriptor d{kDataDescriptorSignature, crc, heldSize, size};
            Append(out, d.Encode());
        }
    }
    const auto centralStart = static_cast<std::uint32_t>(out.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        CentralHeader c;
        c.Signature = kCentralHeaderSignature;
        c.VersionMadeBy = 20;
        c.VersionNeeded = 10;
        c.Flags = static_cast<std::uint16_t>((e.dataDescriptor ? kFlagDataDescriptor : 0) | e.flags);
        c.Method = e.method;
        c.ModTime = e.modTime;
        c.ModDate = e.modDate;
        c.Crc32 = Crc32(e.data);
        c.CompressedSize = static_cast<std::uint32_t>((e.method == 0 ? e.data : e.packed).size());
        c.UncompressedSize = static_cast<std::uint32_t>(e.data.size());
        c.NameLength = static_cast<std::uint16_t>(e.name.size());
        c.LocalHeaderOffset = offsets[i];
        std::string extra = e.extra;
        std::vector<std::uint64_t> wide;
        // Each exchange moves the true value into the list and leaves the marker in its place. The
        // order of these lines is the order in the field, and a value that is not marked takes no
        // room: with centralOffset64 alone, the offset is the first and only one.
        if (e.centralUncompressed64) wide.push_back(std::exchange(c.UncompressedSize, kZip64Marker));
        if (e.centralCompressed64) wide.push_back(std::exchange(c.CompressedSize, kZip64Marker));
        if (e.centralOffset64) wide.push_back(std::exchange(c.LocalHeaderOffset, kZip64Marker));
        std::optional<std::uint32_t> disk;
        if (e.centralDisk64) disk = std::exchange(c.DiskNumberStart, kZip64Marker16);
        if (!wide.empty() || disk) extra += Zip64Field(wide, disk);
        extra += e.extraAfter;
        // Covers all three parts: extra, the Zip64 field and extraAfter.
        c.ExtraLength = static_cast<std::uint16_t>(extra.size());
        c.CommentLength = static_cast<std::uint16_t>(e.comment.size());
        Append(out, c.Encode());
        Append(out, e.name);
        Append(out, extra);
        Append(out, e.comment);
    }
    EndRecord r;
    r.Signature = kEndRecordSignature;
    r.EntriesOnDisk = r.TotalEntries = static_cast<std::uint16_t>(entries_.size());
    // Taken before any end record is appended, so it measures the central directory alone.
    r.CentralDirSize = static_cast<std::uint32_t>(out.size()) - centralStart;
    r.CentralDirOffset = centralStart;
    r.CommentLength = static_cast<std::uint16_t>(comment_.size());
    if (zip64End_) {
        Zip64EndRecord z;
        z.Signature = kZip64EndRecordSignature;
        z.RecordSize = kZip64EndRecordBareSize + zip64End_->extensible.size();
        z.VersionMadeBy = z.VersionNeeded = kZip64Version;
        z.EntriesOnDisk = z.TotalEntries = entries_.size();
        // Copied while r still has the true size and offset; the markers go into r only further
        // down.
        z.CentralDirSize = r.CentralDirSize;
        z.CentralDirOffset = r.CentralDirOffset;
        Zip64Locator l;
        l.Signature = kZip64LocatorSignature;
        // The Zip64 end record is appended next, so the present length is where it will start.
        l.EndRecordOffset = out.size();
        l.TotalDisks = 1;
        Append(out, z.Encode());
        Append(out, zip64End_->extensible);
        Append(out, l.Encode());
        if (zip64End_->markOffset) r.CentralDirOffset = kZip64Marker;
        if (zip64End_->markSize) r.CentralDirSize = kZip64Marker;
        if (zip64End_->markCounts) r.EntriesOnDisk = r.TotalEntries = kZip64Marker16;
    }
    Append(out, r.Encode());
    Append(out, comment_);
    return out;
}

}  // namespace qzs::test
