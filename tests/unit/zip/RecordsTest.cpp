// The records' byte layouts: every field at its offset, little-endian, and
// encoding what was decoded gives back the same bytes.
#include "zip/Records.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/CountingBytes.h"

namespace qzs {
namespace {

using test::At;
using test::Counting;

// The offsets and widths checked here join without a gap, from 0 + 4 up to 28 + 2 = 30, the length
// of the fixed part. A field added, dropped or resized moves each one after it.
TEST(Records, LocalHeaderFieldsSitAtTheirOffsets) {
    const auto bytes = Counting<kLocalHeaderSize>();
    const LocalHeader h = LocalHeader::Decode(bytes.data());
    EXPECT_EQ(h.Signature, At(0, 4));
    EXPECT_EQ(h.VersionNeeded, At(4, 2));
    EXPECT_EQ(h.Flags, At(6, 2));
    EXPECT_EQ(h.Method, At(8, 2));
    EXPECT_EQ(h.ModTime, At(10, 2));
    EXPECT_EQ(h.ModDate, At(12, 2));
    EXPECT_EQ(h.Crc32, At(14, 4));
    EXPECT_EQ(h.CompressedSize, At(18, 4));
    EXPECT_EQ(h.UncompressedSize, At(22, 4));
    EXPECT_EQ(h.NameLength, At(26, 2));
    EXPECT_EQ(h.ExtraLength, At(28, 2));
    // Comparing the whole array also catches a byte that Encode leaves unwritten or that two
    // fields both write.
    EXPECT_EQ(h.Encode(), bytes);
}

// VersionMadeBy at offset 4 pushes the fields shared with the local header two bytes on: Flags
// sits at 8 here and at 6 there, ExtraLength at 30 and not 28. The last field ends at 42 + 4 = 46.
TEST(Records, CentralHeaderFieldsSitAtTheirOffsets) {
    const auto bytes = Counting<kCentralHeaderSize>();
    const CentralHeader h = CentralHeader::Decode(bytes.data());
    EXPECT_EQ(h.Signature, At(0, 4));
    EXPECT_EQ(h.VersionMadeBy, At(4, 2));
    EXPECT_EQ(h.VersionNeeded, At(6, 2));
    EXPECT_EQ(h.Flags, At(8, 2));
    EXPECT_EQ(h.Method, At(10, 2));
    EXPECT_EQ(h.ModTime, At(12, 2));
    EXPECT_EQ(h.ModDate, At(14, 2));
    EXPECT_EQ(h.Crc32, At(16, 4));
    EXPECT_EQ(h.CompressedSize, At(20, 4));
    EXPECT_EQ(h.UncompressedSize, At(24, 4));
    EXPECT_EQ(h.NameLength, At(28, 2));
    EXPECT_EQ(h.ExtraLength, At(30, 2));
    EXPECT_EQ(h.CommentLength, At(32, 2));
    EXPECT_EQ(h.DiskNumberStart, At(34, 2));
    EXPECT_EQ(h.InternalAttributes, At(36, 2));
    EXPECT_EQ(h.ExternalAttributes, At(38, 4));
    EXPECT_EQ(h.LocalHeaderOffset, At(42, 4));
    EXPECT_EQ(h.Encode(), bytes);
}

TEST(Records, EndRecordAndDataDescriptorFieldsSitAtTheirOffsets) {
    const auto end = Counting<kEndRecordSize>();
    const EndRecord r = EndRecord::Decode(end.data());
    EXPECT_EQ(r.Signature, At(0, 4));
    EXPECT_EQ(r.ThisDisk, At(4, 2));
    EXPECT_EQ(r.CentralDirDisk, At(6, 2));
    EXPECT_EQ(r.EntriesOnDisk, At(8, 2));
    EXPECT_EQ(r.TotalEntries, At(10, 2));
    EXPECT_EQ(r.CentralDirSize, At(12, 4));
    EXPECT_EQ(r.CentralDirOffset, At(16, 4));
    EXPECT_EQ(r.CommentLength, At(20, 2));
    EXPECT_EQ(r.Encode(), end);

    // This is the descriptor with its signature and 32-bit sizes, 12 + 4 = 16 bytes; a Zip64
    // entry's takes 24.
    const auto descriptor = Counting<kDataDescriptorSize>();
    const DataDescriptor d = DataDescriptor::Decode(descriptor.data());
    EXPECT_EQ(d.Signature, At(0, 4));
    EXPECT_EQ(d.Crc32, At(4, 4));
    EXPECT_EQ(d.CompressedSize, At(8, 4));
    EXPECT_EQ(d.UncompressedSize, At(12, 4));
    EXPECT_EQ(d.Encode(), descriptor);
}

TEST(Records, SignaturesAreTheBytesOnDisk) {
    const std::vector<std::pair<std::uint32_t, std::array<std::uint8_t, 4>>> cases = {
        {kLocalHeaderSignature, {0x50, 0x4B, 0x03, 0x04}},
        {kCentralHeaderSignature, {0x50, 0x4B, 0x01, 0x02}},
        {kEndRecordSignature, {0x50, 0x4B, 0x05, 0x06}},
        {kDataDescriptorSignature, {0x50, 0x4B, 0x07, 0x08}},
    };
    // Reading and writing are each held against literal bytes, because a byte order wrong in both
    // would still survive a round trip. For example, 50 4B 03 04 must read as 0x04034B50.
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(ReadLe32(bytes.data()), value);
        std::array<std::uint8_t, 4> written{};
        WriteLe32(written.data(), value);
        EXPECT_EQ(written, bytes);
    }
    // The span marker has the same four bytes as the data descriptor's signature, so the value
    // alone does not tell the two apart.
    EXPECT_EQ(SpanMarkerBytes(), (std::array<std::uint8_t, 4>{0x50, 0x4B, 0x07, 0x08}));
}

// Values with the top bit set must come back without sign extension or clamping. All ones is also
// the Zip64 marker, which Decode has to hand on unchanged for WideValuesOf to recognise.
TEST(Records, HighValuesSurviveTheRoundTrip) {
    CentralHeader h;
    h.Signature = kCentralHeaderSignature;
    h.DiskNumberStart = 0xFFFF;
    h.LocalHeaderOffset = 0xFFFFFFFFu;
    h.CompressedSize = 0x80000000u;
    const auto bytes = h.Encode();
    const CentralHeader back = CentralHeader::Decode(bytes.data());
    EXPECT_EQ(back.DiskNumberStart, 0xFFFF);
    EXPECT_EQ(back.LocalHeaderOffset, 0xFFFFFFFFu);
    EXPECT_EQ(back.CompressedSize, 0x80000000u);
}

}  // namespace
}  // namespace qzs
