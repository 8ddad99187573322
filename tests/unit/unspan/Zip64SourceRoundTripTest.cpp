// Archives that carry Zip64 records though none of their values needs them
// (as Info-ZIP's -fz, Info-ZIP reading from a pipe and Python's force_zip64
// write them), and archives of 65535 or more entries: Span keeps every byte
// of their records but the places it rewrites, and the set joins back into
// the very same archive, on numbered files and on floppies.
#include <set>

#include "UnSpanFixture.h"
#include "support/SpanSetCheck.h"
#include "zip/Zip64.h"

namespace qzs::test {
namespace {

constexpr std::uint32_t kSourceTime = (0x5A10u << 16) | 0x1234u;
// An extra field of another kind, to stand before and after Zip64 fields.
const std::string kTimeField("\x55\x54\x05\x00\x03\x12\x34\x56\x78", 9);

std::vector<NamedArchive> Zip64Archives() {
    std::vector<NamedArchive> archives;
    {
        // Info-ZIP's -fz: local sizes in Zip64 fields, the central headers'
        // uncompressed sizes too, and the end record's directory offset.
        ZipBuilder b;
        for (int i = 0; i < 6; ++i) {
            ZipEntrySpec e = Stored("fz/entry" + std::to_string(i) + ".bin", PatternBytes(150 + 40 * i, 30 + i));
            e.extra = kTimeField;
            e.zip64Local = true;
            e.centralUncompressed64 = true;
            b.Add(e);
        }
        archives.push_back({"Info-ZIP -fz", b.Zip64End(Zip64EndSpec{"", true, false, false}).Build()});
    }
    {
        // Python's force_zip64 to a stream: zero sizes in the local Zip64
        // fields, 24-byte data descriptors, a classic end record.
        ZipBuilder b;
        for (int i = 0; i < 5; ++i) {
            ZipEntrySpec e = Described("py/" + std::to_string(i), PatternBytes(90 * i + 7, 50 + i), true);
            e.zip64Local = true;
            b.Add(e);
        }
        archives.push_back({"streamed with force_zip64", b.Build()});
    }
    {
        // Data read from a pipe: the local sizes in a Zip64 field, and Zip64
        // end records with every classic value in place.
        ZipEntrySpec e = Stored("-", PatternBytes(700, 9));
        e.zip64Local = true;
        archives.push_back({"read from a pipe", ZipBuilder().Add(e).Add("after", "z").Zip64End({}).Build()});
    }
    {
        // Every value a central header can defer, between other extra
        // fields; Zip64 end records with extensible data and every classic
        // field marked; comments everywhere.
        ZipBuilder b;
        for (int i = 0; i < 5; ++i) {
            ZipEntrySpec e = Stored("all/" + std::to_string(i) + ".txt", PatternBytes(120 + 17 * i, 70 + i));
            e.extra = kTimeField;
            e.extraAfter = std::string("\xCA\xFE\x02\x00zz", 6);
            e.comment = "entry " + std::to_string(i);
            e.centralUncompressed64 = e.centralCompressed64 = e.centralOffset64 = e.centralDisk64 = true;
            b.Add(e);
        }
        archives.push_back(
            {"every field in Zip64",
             b.Zip64End(Zip64EndSpec{"extensible data", true, true, true}).Comment("archive comment").Build()});
    }
    return archives;
}

class Zip64SourceRoundTripTest : public UnSpanFixture {
public:
    Zip64SourceRoundTripTest() {
        sim.MakeDirectory("C:\\src");
        spanning.MinFreeSpace = 0;
    }

    // Spans archive to target and returns the volumes written.
    std::vector<Bytes> SpanSource(const Bytes& archive, const std::string& target) {
        sim.PutFile("C:\\src\\archive.zip", archive, kSourceTime);
        disks.clear();
        host.answer = [this](const PromptEvent& e) { return BlankDisk(e, capacity); };
        const std::int32_t result = spanning.Span("C:\\src\\archive.zip", target.c_str());
        EXPECT_EQ(result, QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors().front().text);
        host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
        host.messages.clear();
        std::vector<Bytes> volumes;
        if (target[0] == 'A') {
            for (sim::DiskId d : disks) {
                sim.Insert('A', d);
                volumes.push_back(sim.FileContent("A:\\arch.zip").value());
            }
        } else {
            for (std::int32_t v = 0; sim.Exists(NumberedName(v, "rt")); ++v) {
                volumes.push_back(sim.FileContent(NumberedName(v, "rt")).value());
            }
        }
        return volumes;
    }

    void ExpectJoinedFrom(const std::string& source, const Bytes& archive) {
        ASSERT_EQ(Join(source, "C:\\out\\joined.zip"), QZS_RESULT_OK)
            << (host.Errors().empty() ? "" : host.Errors().front().text);
        EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), archive);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }

    void Clear() {
        for (std::int32_t v = 0; sim.Exists(NumberedName(v, "rt")); ++v) sim.DeleteFile(NumberedName(v, "rt"));
    }

    std::uint64_t capacity = sim::kFloppyBytes;
};

TEST_F(Zip64SourceRoundTripTest, ZipSixtyFourRecordsAreKeptAndJoinBack) {
    for (const auto& archive : Zip64Archives()) {
        SCOPED_TRACE(archive.name);
        // Small volumes: headers land on many volumes, at many offsets, and
        // the records cross volume ends.
        for (std::int64_t size : {std::int64_t{300}, std::int64_t{1000}, std::int64_t{0}}) {
            SCOPED_TRACE(size);
            Clear();
            spanning.MaxVolumeSize = size;
            const std::vector<Bytes> volumes = SpanSource(archive.bytes, "C:\\sets\\rt.zip");
            const SpanSetCheck check = CheckSpanSet(archive.bytes, volumes, size);
            for (const auto& p : check.problems) ADD_FAILURE() << p;
            ExpectJoinedFrom(NumberedName(static_cast<std::int32_t>(volumes.size()) - 1, "rt"), archive.bytes);
        }
        spanning.MaxVolumeSize = 0;
        capacity = 700;
        const std::vector<Bytes> floppies = SpanSource(archive.bytes, "A:\\arch.zip");
        EXPECT_GE(floppies.size(), 2u);
        ExpectJoinedFrom("A:\\arch.zip", archive.bytes);
    }
}

// A place kept in a central header's Zip64 field is updated there, with the
// same bytes around it.
TEST_F(Zip64SourceRoundTripTest, APlaceInAZip64FieldIsRewrittenInPlace) {
    const Bytes archive = Zip64Archives().back().bytes;
    spanning.MaxVolumeSize = 300;
    const std::vector<Bytes> volumes = SpanSource(archive, "C:\\sets\\rt.zip");
    const SpanSetCheck check = CheckSpanSet(archive, volumes, 300);
    ASSERT_TRUE(check.problems.empty()) << check.problems.front();
    // The headers' places are on several volumes, all in their Zip64 fields.
    std::set<std::uint32_t> disks;
    for (const SpanPlace& p : check.layout.centralPointsAt) disks.insert(p.volume);
    EXPECT_GT(disks.size(), 2u);
    const Bytes& last = volumes.back();
    const EndRecord end = EndRecord::Decode(&last[last.size() - kEndRecordSize - 15]);
    EXPECT_EQ(end.CentralDirOffset, kZip64Marker);
    EXPECT_EQ(end.ThisDisk, volumes.size() - 1);  // a value of its own where it fits, as in the source
}

// 65535 entries fit a classic end record, which readers take as it stands;
// more need a Zip64 one. Either way the set and the join keep what the
// source has.
TEST_F(Zip64SourceRoundTripTest, SixtyFiveThousandEntriesAndMore) {
    for (std::size_t count : {std::size_t{65535}, std::size_t{65536}, std::size_t{70000}}) {
        SCOPED_TRACE(count);
        ZipBuilder b;
        for (std::size_t i = 0; i < count; ++i) b.Add(Stored(std::to_string(i), {}));
        if (count > 65535) b.Zip64End(Zip64EndSpec{"", false, false, true});
        Bytes archive = b.Build();
        if (count > 65535) {
            // The builder's classic counts are cut to 16 bits; Zip64 ones count.
            const std::size_t end = archive.size() - kEndRecordSize;
            ASSERT_EQ(ReadLe16(&archive[end + 10]), kZip64Marker16);
        }
        Clear();
        spanning.MaxVolumeSize = 1 << 20;
        const std::vector<Bytes> volumes = SpanSource(archive, "C:\\sets\\rt.zip");
        EXPECT_GT(volumes.size(), 1u);
        const Bytes& last = volumes.back();
        const bool zip64 = ReadLe32(&last[last.size() - kEndRecordSize - kZip64LocatorSize]) == kZip64LocatorSignature;
        EXPECT_EQ(zip64, count > 65535);
        if (zip64) {
            const Zip64Locator l = Zip64Locator::Decode(&last[last.size() - kEndRecordSize - kZip64LocatorSize]);
            const Zip64EndRecord z = Zip64EndRecord::Decode(&last[l.EndRecordOffset]);
            EXPECT_EQ(z.TotalEntries, count);
            EXPECT_EQ(z.ThisDisk, volumes.size() - 1);
        }
        ExpectJoinedFrom(NumberedName(static_cast<std::int32_t>(volumes.size()) - 1, "rt"), archive);
    }
}

}  // namespace
}  // namespace qzs::test
