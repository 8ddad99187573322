// The Zip64 records' byte layouts (every field at its offset, little-endian,
// encoding what was decoded gives back the same bytes), the walk of extra
// fields by (ID, size) that never reads past a block, and the values a
// header defers to its Zip64 field, read in the field's fixed order.
#include "zip/Zip64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/CountingBytes.h"

namespace qzs {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::At;
using test::Counting;

TEST(Zip64Records, EndRecordFieldsSitAtTheirOffsets) {
    const auto bytes = Counting<kZip64EndRecordSize>();
    const Zip64EndRecord r = Zip64EndRecord::Decode(bytes.data());
    EXPECT_EQ(r.Signature, At(0, 4));
    EXPECT_EQ(r.RecordSize, At(4, 8));
    EXPECT_EQ(r.VersionMadeBy, At(12, 2));
    EXPECT_EQ(r.VersionNeeded, At(14, 2));
    EXPECT_EQ(r.ThisDisk, At(16, 4));
    EXPECT_EQ(r.CentralDirDisk, At(20, 4));
    EXPECT_EQ(r.EntriesOnDisk, At(24, 8));
    EXPECT_EQ(r.TotalEntries, At(32, 8));
    EXPECT_EQ(r.CentralDirSize, At(40, 8));
    EXPECT_EQ(r.CentralDirOffset, At(48, 8));
    EXPECT_EQ(r.Encode(), bytes);
}

TEST(Zip64Records, LocatorFieldsSitAtTheirOffsets) {
    const auto bytes = Counting<kZip64LocatorSize>();
    const Zip64Locator l = Zip64Locator::Decode(bytes.data());
    EXPECT_EQ(l.Signature, At(0, 4));
    EXPECT_EQ(l.EndRecordDisk, At(4, 4));
    EXPECT_EQ(l.EndRecordOffset, At(8, 8));
    EXPECT_EQ(l.TotalDisks, At(16, 4));
    EXPECT_EQ(l.Encode(), bytes);
}

TEST(Zip64Records, SignaturesSizesAndWideValuesAreTheBytesOnDisk) {
    std::array<std::uint8_t, 4> sig{};
    WriteLe32(sig.data(), kZip64EndRecordSignature);
    EXPECT_EQ(sig, (std::array<std::uint8_t, 4>{0x50, 0x4B, 0x06, 0x06}));
    WriteLe32(sig.data(), kZip64LocatorSignature);
    EXPECT_EQ(sig, (std::array<std::uint8_t, 4>{0x50, 0x4B, 0x06, 0x07}));

    // The size field counts what follows it.
    EXPECT_EQ(kZip64EndRecordBareSize, 44u);
    Zip64EndRecord r;
    r.RecordSize = 44;
    EXPECT_EQ(r.ExtensibleSize(), 0u);
    r.RecordSize = 50;
    EXPECT_EQ(r.ExtensibleSize(), 6u);
    r.RecordSize = 12;  // claims less than the fixed part holds
    EXPECT_EQ(r.ExtensibleSize(), 0u);

    std::array<std::uint8_t, 8> wide{};
    for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000},
                                std::uint64_t{0x0123456789ABCDEF}, ~std::uint64_t{0}}) {
        WriteLe64(wide.data(), value);
        EXPECT_EQ(ReadLe64(wide.data()), value);
        EXPECT_EQ(wide[0], static_cast<std::uint8_t>(value));
        EXPECT_EQ(wide[7], static_cast<std::uint8_t>(value >> 56));
    }
}

// An extra-field block made of (id, data) fields, as written.
Bytes Block(const std::vector<std::pair<std::uint16_t, Bytes>>& fields) {
    Bytes out;
    for (const auto& [id, data] : fields) {
        const std::size_t at = out.size();
        out.resize(at + kExtraFieldHeaderSize);
        WriteLe16(&out[at], id);
        WriteLe16(&out[at + 2], static_cast<std::uint16_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

Bytes Le64s(std::initializer_list<std::uint64_t> values) {
    Bytes out(8 * values.size());
    std::size_t at = 0;
    for (std::uint64_t v : values) {
        WriteLe64(&out[at], v);
        at += 8;
    }
    return out;
}

TEST(ExtraFields, TheWalkFindsEachFieldAndNeverReadsPastTheBlock) {
    const Bytes block = Block({{0x5455, Bytes(5, 't')}, {0x7875, {}}, {kZip64ExtraId, Le64s({7, 9})}, {0xCAFE, {1}}});
    ExtraFieldWalk walk(block.data(), block.size());
    std::vector<std::pair<std::uint16_t, std::size_t>> seen;
    ExtraField f;
    while (walk.Next(f)) {
        EXPECT_EQ(f.data, block.data() + f.at + kExtraFieldHeaderSize);
        seen.emplace_back(f.id, f.size);
    }
    EXPECT_FALSE(walk.Malformed());
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, std::size_t>>{
                        {0x5455, 5}, {0x7875, 0}, {kZip64ExtraId, 16}, {0xCAFE, 1}}));
    const auto zip64 = FindExtraField(block.data(), block.size(), kZip64ExtraId);
    ASSERT_TRUE(zip64);
    EXPECT_EQ(zip64->at, 4u + 5u + 4u);
    EXPECT_EQ(ReadLe64(zip64->data + 8), 9u);

    // Cut anywhere, the walk yields only the fields that are whole, and a
    // cut inside a field (its header or its data) marks the block malformed.
    const std::vector<std::size_t> ends = {0, 9, 13, 33, 38};  // where the fields end
    for (std::size_t length = 0; length <= block.size(); ++length) {
        ExtraFieldWalk cut(block.data(), length);
        std::size_t whole = 0;
        while (cut.Next(f)) {
            EXPECT_LE(f.at + kExtraFieldHeaderSize + f.size, length);
            ++whole;
        }
        std::size_t expected = 0;
        while (expected + 1 < ends.size() && ends[expected + 1] <= length) ++expected;
        EXPECT_EQ(whole, expected) << "length " << length;
        EXPECT_EQ(cut.Malformed(), length != ends[expected]) << "length " << length;
    }
    EXPECT_FALSE(FindExtraField(block.data(), 20, kZip64ExtraId));

    // A size that claims more than the block holds, up to the largest.
    for (std::uint16_t claim : {std::uint16_t{17}, std::uint16_t{0x8000}, std::uint16_t{0xFFFF}}) {
        Bytes lying = Block({{kZip64ExtraId, Le64s({1, 2})}});
        WriteLe16(&lying[2], claim);
        ExtraFieldWalk w(lying.data(), lying.size());
        EXPECT_FALSE(w.Next(f));
        EXPECT_TRUE(w.Malformed());
    }
}

CentralHeader Central(std::uint32_t uncompressed, std::uint32_t compressed, std::uint32_t offset, std::uint16_t disk) {
    CentralHeader h;
    h.Signature = kCentralHeaderSignature;
    h.UncompressedSize = uncompressed;
    h.CompressedSize = compressed;
    h.LocalHeaderOffset = offset;
    h.DiskNumberStart = disk;
    return h;
}

TEST(Zip64Field, ACentralHeaderDefersExactlyTheFieldsThatHoldTheMarker) {
    constexpr std::uint32_t M = kZip64Marker;
    constexpr std::uint16_t D = kZip64Marker16;
    // The field's values in their fixed order, each of the one kind that
    // is deferred; other extra fields around it.
    const Bytes all = Le64s({0x100000001, 0x200000002, 0x300000003});
    Bytes allAndDisk = all;
    allAndDisk.insert(allAndDisk.end(), {0x04, 0x00, 0x01, 0x00});  // disk 0x10004
    struct Case {
        const char* name;
        CentralHeader header;
        Bytes data;
        CentralValues expected;
    } cases[] = {
        {"none deferred", Central(1, 2, 3, 4), {}, {1, 2, 3, 4, true}},
        {"uncompressed only", Central(M, 2, 3, 4), Le64s({0x100000001}), {0x100000001, 2, 3, 4, true}},
        {"compressed only", Central(1, M, 3, 4), Le64s({0x200000002}), {1, 0x200000002, 3, 4, true}},
        {"offset only", Central(1, 2, M, 4), Le64s({0x300000003}), {1, 2, 0x300000003, 4, true}},
        {"disk only", Central(1, 2, 3, D), {0x04, 0x00, 0x01, 0x00}, {1, 2, 3, 0x10004, true}},
        {"sizes", Central(M, M, 3, 4), Le64s({0x100000001, 0x200000002}), {0x100000001, 0x200000002, 3, 4, true}},
        {"compressed and offset", Central(1, M, M, 4), Le64s({0x200000002, 0x300000003}),
         {1, 0x200000002, 0x300000003, 4, true}},
        {"all four", Central(M, M, M, D), allAndDisk, {0x100000001, 0x200000002, 0x300000003, 0x10004, true}},
        // More data than deferred: what follows the deferred values is not read.
        {"more than deferred", Central(1, 2, M, 4), all, {1, 2, 0x100000001, 4, true}},
        {"too short", Central(M, M, 3, 4), Le64s({0x100000001}), {M, M, 3, 4, false}},
        {"disk cut short", Central(1, 2, 3, D), {0x04, 0x00, 0x01}, {1, 2, 3, D, false}},
    };
    for (const Case& c : cases) {
        for (bool aroundIt : {false, true}) {
            std::vector<std::pair<std::uint16_t, Bytes>> fields;
            if (aroundIt) fields.push_back({0x5455, Bytes(5, 0xFF)});
            fields.push_back({kZip64ExtraId, c.data});
            if (aroundIt) fields.push_back({0x7875, Le64s({~std::uint64_t{0}})});
            const Bytes block = Block(fields);
            const CentralValues v = WideValuesOf(c.header, block.data(), block.size());
            const std::string what = std::string(c.name) + (aroundIt ? " among other fields" : "");
            EXPECT_EQ(v.uncompressed, c.expected.uncompressed) << what;
            EXPECT_EQ(v.compressed, c.expected.compressed) << what;
            EXPECT_EQ(v.offset, c.expected.offset) << what;
            EXPECT_EQ(v.disk, c.expected.disk) << what;
            EXPECT_EQ(v.complete, c.expected.complete) << what;
        }
    }

    // A marker with no Zip64 field at all, or one beyond a malformed field.
    const Bytes other = Block({{0x5455, Bytes(5, 0)}});
    EXPECT_FALSE(WideValuesOf(Central(1, 2, M, 4), other.data(), other.size()).complete);
    Bytes broken = Block({{0x5455, Bytes(5, 0)}, {kZip64ExtraId, Le64s({9})}});
    WriteLe16(&broken[2], 6);  // the first field claims a byte of the second's header
    EXPECT_FALSE(WideValuesOf(Central(1, 2, M, 4), broken.data(), broken.size()).complete);
}

TEST(Zip64Field, ValuesEncodeInTheirFixedOrder) {
    Zip64Values v;
    v.compressed = 0x0807060504030201;
    v.disk = 0x0C0B0A09;
    EXPECT_EQ(v.DataSize(), 12u);
    Bytes data(v.DataSize());
    v.EncodeData(data.data());
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const auto back = DecodeZip64Values(data.data(), data.size(), v.Present());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->uncompressed);
    EXPECT_EQ(back->compressed, v.compressed);
    EXPECT_FALSE(back->offset);
    EXPECT_EQ(back->disk, v.disk);

    v.uncompressed = 1;
    v.offset = 2;
    Bytes all(v.DataSize());
    v.EncodeData(all.data());
    EXPECT_EQ(all.size(), 28u);
    EXPECT_EQ(ReadLe64(&all[0]), 1u);
    EXPECT_EQ(ReadLe64(&all[8]), v.compressed);
    EXPECT_EQ(ReadLe64(&all[16]), 2u);
    EXPECT_EQ(ReadLe32(&all[24]), *v.disk);
}

LocalHeader Local(std::uint32_t uncompressed, std::uint32_t compressed) {
    LocalHeader h;
    h.Signature = kLocalHeaderSignature;
    h.UncompressedSize = uncompressed;
    h.CompressedSize = compressed;
    return h;
}

TEST(Zip64Field, ALocalHeaderHoldsBothSizesAndMarksItsEntryAsZip64) {
    constexpr std::uint32_t M = kZip64Marker;
    const Bytes both = Block({{0x5455, Bytes(3, 1)}, {kZip64ExtraId, Le64s({0x500000000, 0x400000000})}});
    LocalSizes s = WideSizesOf(Local(M, M), both.data(), both.size());
    EXPECT_EQ(s.uncompressed, 0x500000000u);
    EXPECT_EQ(s.compressed, 0x400000000u);
    EXPECT_TRUE(s.zip64);
    EXPECT_TRUE(s.complete);

    // Only one marked: both are still in the field, and the one the header
    // gives itself is kept.
    s = WideSizesOf(Local(M, 77), both.data(), both.size());
    EXPECT_EQ(s.uncompressed, 0x500000000u);
    EXPECT_EQ(s.compressed, 77u);

    // A field of the one marked size alone is read as a central header's.
    const Bytes one = Block({{kZip64ExtraId, Le64s({0x400000000})}});
    s = WideSizesOf(Local(9, M), one.data(), one.size());
    EXPECT_EQ(s.uncompressed, 9u);
    EXPECT_EQ(s.compressed, 0x400000000u);
    EXPECT_TRUE(s.complete);

    // Sizes of its own, and a Zip64 field anyway (written before the sizes
    // were known): the entry is still a Zip64 one, for its descriptor.
    s = WideSizesOf(Local(5, 6), both.data(), both.size());
    EXPECT_EQ(s.uncompressed, 5u);
    EXPECT_EQ(s.compressed, 6u);
    EXPECT_TRUE(s.zip64);
    EXPECT_EQ(DataDescriptorSizeOf(s.zip64), 24u);
    EXPECT_EQ(DataDescriptorSizeOf(false), 16u);

    // Deferred with nothing to defer to.
    const Bytes none = Block({{0x5455, Bytes(3, 1)}});
    s = WideSizesOf(Local(M, M), none.data(), none.size());
    EXPECT_FALSE(s.complete);
    EXPECT_FALSE(s.zip64);
    s = WideSizesOf(Local(M, M), Bytes(4, 0xFF).data(), 2);
    EXPECT_FALSE(s.complete);
}

// A central header pointed at a new place: the classic fields where the
// values fit, the Zip64 field where they do not or where it holds them
// already (and is kept), every other byte of the block as it was.
TEST(Zip64Field, APlaceGoesWhereItFitsAndTheRestOfTheBlockStays) {
    constexpr std::uint32_t M = kZip64Marker;
    constexpr std::uint16_t D = kZip64Marker16;
    const Bytes before = Bytes{0x55, 0x54, 0x01, 0x00, 0x07};   // another field, before
    const Bytes after = Bytes{0xFE, 0xCA, 0x02, 0x00, 0x61, 0x62};  // and after
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto field = [](const Bytes& data) { return Block({{kZip64ExtraId, data}}); };
    const auto le32 = [](std::uint32_t v) { return Bytes{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; };
    const KeepDeferred keep;
    const KeepDeferred drop{false, false};
    struct Case {
        const char* name;
        CentralHeader header;
        Bytes block;
        std::uint32_t disk;
        std::uint64_t offset;
        KeepDeferred keep;
        CentralPlacement::Outcome outcome;
        Bytes expected;  // the new block, when there is one
        std::uint32_t classicOffset;
        std::uint16_t classicDisk;
    } cases[] = {
        {"fits", Central(1, 2, 3, 4), join({before, after}), 7, 0xFFFFFFFE, keep,
         CentralPlacement::Outcome::Unchanged, {}, 0xFFFFFFFE, 7},
        {"offset of 4 GiB, no Zip64 field yet: one at the end", Central(1, 2, 3, 4), join({before, after}), 7,
         0x100000000, keep, CentralPlacement::Outcome::NewBlock,
         join({before, after, field(Le64s({0x100000000}))}), M, 7},
        {"offset all ones", Central(1, 2, 3, 4), {}, 0, 0xFFFFFFFF, keep, CentralPlacement::Outcome::NewBlock,
         field(Le64s({0xFFFFFFFF})), M, 0},
        {"volume 65535", Central(1, 2, 3, 4), before, 0xFFFF, 9, keep, CentralPlacement::Outcome::NewBlock,
         join({before, field(le32(0xFFFF))}), 9, D},
        {"both, after the sizes the field holds", Central(M, M, 3, 4),
         join({before, field(Le64s({11, 22})), after}), 0x12345, 0x500000000, keep,
         CentralPlacement::Outcome::NewBlock,
         join({before, field(join({Le64s({11, 22, 0x500000000}), le32(0x12345)})), after}), M, D},
        {"held and kept: the value changes in place", Central(1, M, M, 4),
         join({before, field(Le64s({22, 0x700000000})), after}), 3, 40, keep, CentralPlacement::Outcome::NewBlock,
         join({before, field(Le64s({22, 40})), after}), M, 3},
        {"held, not kept, now fits: left out of the field", Central(1, M, M, D),
         join({before, field(join({Le64s({22, 0x700000000}), le32(70000)})), after}), 0, 40, drop,
         CentralPlacement::Outcome::NewBlock, join({before, field(Le64s({22})), after}), 40, 0},
        {"the field left empty goes", Central(1, 2, 3, D), join({before, field(le32(70000)), after}), 0, 40, drop,
         CentralPlacement::Outcome::NewBlock, join({before, after}), 40, 0},
        {"a marker with nothing behind it names no place", Central(1, 2, 3, D), before, 2, 40, keep,
         CentralPlacement::Outcome::Unchanged, {}, 40, 2},
        {"sizes deferred to a field that is not there", Central(M, 2, 3, 4), before, 0, 0x100000000, keep,
         CentralPlacement::Outcome::Incomplete, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CentralHeader h = c.header;
        const CentralPlacement placed = PlaceLocalHeaderOf(h, c.block.data(), c.block.size(), c.disk, c.offset, c.keep);
        EXPECT_EQ(placed.outcome, c.outcome);
        if (c.outcome == CentralPlacement::Outcome::Incomplete) continue;
        EXPECT_EQ(h.LocalHeaderOffset, c.classicOffset);
        EXPECT_EQ(h.DiskNumberStart, c.classicDisk);
        if (c.outcome == CentralPlacement::Outcome::NewBlock) {
            EXPECT_EQ(placed.block, c.expected);
            EXPECT_EQ(h.ExtraLength, c.expected.size());
            // What the block now says is the place given.
            const CentralValues v = WideValuesOf(h, placed.block.data(), placed.block.size());
            EXPECT_TRUE(v.complete);
            EXPECT_EQ(v.offset, c.offset);
            EXPECT_EQ(v.disk, c.disk);
        }
    }
}

TEST(Zip64Field, ABlockThatCannotTakeTheFieldIsRefused) {
    // A malformed block: the new field goes first, where a walk finds it.
    const Bytes broken{0x55, 0x54, 0x09, 0x00, 0x01};
    CentralHeader h = Central(1, 2, 3, 4);
    const CentralPlacement first = PlaceLocalHeaderOf(h, broken.data(), broken.size(), 0, 0x100000000, KeepDeferred{});
    ASSERT_EQ(first.outcome, CentralPlacement::Outcome::NewBlock);
    EXPECT_EQ(first.block.size(), 12u + broken.size());
    EXPECT_EQ(WideValuesOf(h, first.block.data(), first.block.size()).offset, 0x100000000u);
    EXPECT_TRUE(std::equal(broken.begin(), broken.end(), first.block.end() - 5));

    // No room for 12 more bytes.
    const Bytes full = Block({{0x7777, Bytes(kLongestExtraBlock - 4 - 11, 0)}});
    h = Central(1, 2, 3, 4);
    EXPECT_EQ(PlaceLocalHeaderOf(h, full.data(), full.size(), 0, 0x100000000, KeepDeferred{}).outcome,
              CentralPlacement::Outcome::TooLong);
    const Bytes room = Block({{0x7777, Bytes(kLongestExtraBlock - 4 - 12, 0)}});
    h = Central(1, 2, 3, 4);
    EXPECT_EQ(PlaceLocalHeaderOf(h, room.data(), room.size(), 0, 0x100000000, KeepDeferred{}).outcome,
              CentralPlacement::Outcome::NewBlock);
    EXPECT_EQ(h.ExtraLength, kLongestExtraBlock);
}

TEST(Zip64Field, ClassicFieldsFitBelowTheirMarker) {
    EXPECT_TRUE(FitsClassic32(0xFFFFFFFE));
    EXPECT_FALSE(FitsClassic32(0xFFFFFFFF));
    EXPECT_FALSE(FitsClassic32(0x100000000));
    EXPECT_TRUE(FitsClassic16(0xFFFE));
    EXPECT_FALSE(FitsClassic16(0xFFFF));
    EXPECT_FALSE(FitsClassic16(0x10000));
}

}  // namespace
}  // namespace qzs
