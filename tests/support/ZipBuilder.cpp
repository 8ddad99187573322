#include "ZipBuilder.h"

#include "zip/Records.h"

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
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes PatternBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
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

Bytes ZipBuilder::Build() const {
    Bytes out;
    std::vector<std::uint32_t> offsets;
    for (const auto& e : entries_) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        const std::uint32_t crc = Crc32(e.data);
        const auto size = static_cast<std::uint32_t>(e.data.size());
        LocalHeader h;
        h.Signature = kLocalHeaderSignature;
        h.VersionNeeded = 10;
        h.Flags = e.dataDescriptor ? kFlagDataDescriptor : 0;
        h.ModTime = e.modTime;
        h.ModDate = e.modDate;
        const bool zero = e.dataDescriptor && e.zeroLocalSizes;
        h.Crc32 = zero ? 0 : crc;
        h.CompressedSize = zero ? 0 : size;
        h.UncompressedSize = zero ? 0 : size;
        h.NameLength = static_cast<std::uint16_t>(e.name.size());
        h.ExtraLength = static_cast<std::uint16_t>(e.extra.size());
        Append(out, h.Encode());
        Append(out, e.name);
        Append(out, e.extra);
        Append(out, e.data.data(), e.data.size());
        if (e.dataDescriptor) {
            DataDescriptor d{kDataDescriptorSignature, crc, size, size};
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
        c.Flags = e.dataDescriptor ? kFlagDataDescriptor : 0;
        c.ModTime = e.modTime;
        c.ModDate = e.modDate;
        c.Crc32 = Crc32(e.data);
        c.CompressedSize = static_cast<std::uint32_t>(e.data.size());
        c.UncompressedSize = c.CompressedSize;
        c.NameLength = static_cast<std::uint16_t>(e.name.size());
        c.ExtraLength = static_cast<std::uint16_t>(e.extra.size());
        c.CommentLength = static_cast<std::uint16_t>(e.comment.size());
        c.LocalHeaderOffset = offsets[i];
        Append(out, c.Encode());
        Append(out, e.name);
        Append(out, e.extra);
        Append(out, e.comment);
    }
    EndRecord r;
    r.Signature = kEndRecordSignature;
    r.EntriesOnDisk = r.TotalEntries = static_cast<std::uint16_t>(entries_.size());
    r.CentralDirSize = static_cast<std::uint32_t>(out.size()) - centralStart;
    r.CentralDirOffset = centralStart;
    r.CommentLength = static_cast<std::uint16_t>(comment_.size());
    Append(out, r.Encode());
    Append(out, comment_);
    return out;
}

}  // namespace qzs::test
