// Archives of more than 4 GiB, spanned and joined on the simulated machine,
// whose files hold their zeros without memory: local headers around the
// 2 GiB and 4 GiB lines (one that fits its classic field in the archive but
// not on the first volume, four bytes further on), an entry of more than
// 4 GiB, volumes of 4 GiB and more, FAT32's largest file as the volume size,
// and progress beyond 32 bits. Every set joins back into the very archive.
#include <array>

#include "UnSpanFixture.h"
#include "zip/EndRecords.h"
#include "zip/Zip64.h"

namespace qzs::test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
constexpr std::uint32_t kSourceTime = (0x5A10u << 16) | 0x1234u;
constexpr const char* kSource = "C:\\src\\huge.zip";
constexpr const char* kJoined = "C:\\out\\joined.zip";

// A stored archive of entries of zeros, with Zip64 fields exactly where the
// sizes and offsets need them, as Info-ZIP writes it: only the records are
// held, the data are zeros of a sparse file.
struct HugeArchive {
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, Bytes>> pieces;
    std::vector<std::uint64_t> localAt;  // where each local header begins
    std::vector<std::uint64_t> centralAt;
    std::uint64_t directoryAt = 0;
};

Bytes Zip64Field(const std::vector<std::uint64_t>& values) {
    Bytes field(4 + 8 * values.size());
    WriteLe16(&field[0], kZip64ExtraId);
    WriteLe16(&field[2], static_cast<std::uint16_t>(8 * values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) WriteLe64(&field[4 + 8 * i], values[i]);
    return field;
}

template <typename Record>
void Append(Bytes& out, const Record& record) {
    const auto bytes = record.Encode();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// dataSizes[i]: the bytes of entry i.
HugeArchive BuildHuge(const std::vector<std::uint64_t>& dataSizes) {
    HugeArchive a;
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < dataSizes.size(); ++i) {
        const std::string name = "entry" + std::to_string(i) + ".bin";
        const std::uint64_t size = dataSizes[i];
        const bool wide = !FitsClassic32(size);
        LocalHeader h;
        h.Signature = kLocalHeaderSignature;
        h.VersionNeeded = wide ? kZip64Version : 10;
        h.CompressedSize = h.UncompressedSize = wide ? kZip64Marker : static_cast<std::uint32_t>(size);
        const Bytes extra = wide ? Zip64Field({size, size}) : Bytes{};
        h.NameLength = static_cast<std::uint16_t>(name.size());
        h.ExtraLength = static_cast<std::uint16_t>(extra.size());
        Bytes record;
        Append(record, h);
        record.insert(record.end(), name.begin(), name.end());
        record.insert(record.end(), extra.begin(), extra.end());
        a.localAt.push_back(at);
        a.pieces.push_back({at, record});
        at += record.size() + size;
    }
    a.directoryAt = at;
    Bytes directory;
    for (std::size_t i = 0; i < dataSizes.size(); ++i) {
        const std::string name = "entry" + std::to_string(i) + ".bin";
        const std::uint64_t size = dataSizes[i];
        CentralHeader c;
        c.Signature = kCentralHeaderSignature;
        c.VersionMadeBy = c.VersionNeeded = kZip64Version;
        std::vector<std::uint64_t> deferred;
        c.UncompressedSize = c.CompressedSize = static_cast<std::uint32_t>(size);
        if (!FitsClassic32(size)) {
            c.UncompressedSize = c.CompressedSize = kZip64Marker;
            deferred = {size, size};
        }
        c.LocalHeaderOffset = static_cast<std::uint32_t>(a.localAt[i]);
        if (!FitsClassic32(a.localAt[i])) {
            c.LocalHeaderOffset = kZip64Marker;
            deferred.push_back(a.localAt[i]);
        }
        const Bytes extra = deferred.empty() ? Bytes{} : Zip64Field(deferred);
        c.NameLength = static_cast<std::uint16_t>(name.size());
        c.ExtraLength = static_cast<std::uint16_t>(extra.size());
        a.centralAt.push_back(at + directory.size());
        Append(directory, c);
        directory.insert(directory.end(), name.begin(), name.end());
        directory.insert(directory.end(), extra.begin(), extra.end());
    }
    Zip64EndRecord z;
    z.Signature = kZip64EndRecordSignature;
    z.RecordSize = kZip64EndRecordBareSize;
    z.VersionMadeBy = z.VersionNeeded = kZip64Version;
    z.EntriesOnDisk = z.TotalEntries = dataSizes.size();
    z.CentralDirSize = directory.size();
    z.CentralDirOffset = a.directoryAt;
    Zip64Locator l;
    l.Signature = kZip64LocatorSignature;
    l.EndRecordOffset = a.directoryAt + directory.size();
    l.TotalDisks = 1;
    EndRecord e;
    e.Signature = kEndRecordSignature;
    e.EntriesOnDisk = e.TotalEntries = static_cast<std::uint16_t>(dataSizes.size());
    e.CentralDirSize = static_cast<std::uint32_t>(directory.size());
    e.CentralDirOffset = kZip64Marker;
    Append(directory, z);
    Append(directory, l);
    Append(directory, e);
    a.pieces.push_back({a.directoryAt, directory});
    a.size = a.directoryAt + directory.size();
    return a;
}

class HugeArchiveTest : public UnSpanFixture {
public:
    HugeArchiveTest() {
        sim.AddDrive('D', kDriveFixed, 64 * kGiB);
        sim.AddDrive('F', kDriveFixed, 64 * kGiB);
        sim.Disk(sim.DiskAt("F:\\")).largestFile = 0xFFFFFFFF;  // FAT32
        sim.Disk(sim.DiskAt("C:\\")).capacity = 64 * kGiB;
        sim.MakeDirectory("C:\\src");
        sim.MakeDirectory("D:\\sets");
        sim.MakeDirectory("F:\\sets");
    }

    void PutSource(const HugeArchive& a) { sim.PutSparseFile(kSource, a.size, a.pieces, kSourceTime); }

    std::string Volume(const std::string& stem, std::int32_t v) { return stem + VolumeDigits(v) + ".zip"; }
    std::int32_t VolumeCount(const std::string& stem) {
        std::int32_t n = 0;
        while (sim.Exists(Volume(stem, n))) ++n;
        return n;
    }

    // The central header at offset `at` of a file: its place as it counts,
    // and whether its offset lies in its Zip64 field.
    std::pair<CentralValues, bool> CentralAt(const std::string& path, std::uint64_t at) {
        const Bytes raw = sim.FileBytes(path, at, 46 + 100).value();
        const CentralHeader h = CentralHeader::Decode(raw.data());
        EXPECT_EQ(h.Signature, kCentralHeaderSignature);
        return {WideValuesOf(h, raw.data() + 46 + h.NameLength, h.ExtraLength), h.LocalHeaderOffset == kZip64Marker};
    }
};

// The progress of a job beyond 32 bits, as the 64-bit callback hears it.
std::int64_t wideTotal = 0;
void QZS_CALL TotalOnly(std::int32_t code, const char*, std::int64_t number, std::uint8_t*) {
    if (code == QZS_PROGRESS_TOTAL_BYTES) wideTotal = number;
}

TEST_F(HugeArchiveTest, LocalHeadersAroundTheTwoAndFourGibibyteLinesOnOneVolume) {
    // On volume 0 every offset is 4 bytes (the marker) further on: entry 1
    // lands at 2^31 - 1, entry 2 at 2^32 - 1 (it fits its classic field in
    // the archive, at 2^32 - 5, but not in the set), entry 3 beyond 2^32.
    const std::uint64_t header = 30 + 10;
    const std::uint64_t e1 = (std::uint64_t{1} << 31) - 1 - 4, e2 = (std::uint64_t{1} << 32) - 1 - 4;
    const HugeArchive a = BuildHuge({e1 - header, e2 - e1 - header, 100, 7});
    ASSERT_EQ(a.localAt[1], e1);
    ASSERT_EQ(a.localAt[2], e2);
    PutSource(a);

    ASSERT_EQ(spanning.Span(kSource, "D:\\sets\\huge.zip"), QZS_RESULT_OK)
        << (host.Errors().empty() ? "" : host.Errors().front().text);
    ASSERT_EQ(VolumeCount("D:\\sets\\huge"), 1);
    const std::string set = Volume("D:\\sets\\huge", 0);
    // The directory gained the Zip64 field of entry 2's offset: 12 bytes.
    const std::uint64_t setSize = a.size + 4 + 12;
    EXPECT_EQ(sim.FileSize(set), setSize);
    // The 32-bit callback hears the total saturated.
    EXPECT_EQ(host.SumOf(QZS_PROGRESS_TOTAL_BYTES), 2147483647);

    const std::uint64_t expected[] = {4, e1 + 4, e2 + 4, a.localAt[3] + 4};
    const bool inZip64[] = {false, false, true, true};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Headers after entry 2's stand 12 bytes further on.
        const auto [values, wide] = CentralAt(set, a.centralAt[i] + 4 + (i > 2 ? 12 : 0));
        EXPECT_TRUE(values.complete);
        EXPECT_EQ(values.offset, expected[i]);
        EXPECT_EQ(wide, inZip64[i]);
        const Bytes local = sim.FileBytes(set, values.offset, 4).value();
        EXPECT_EQ(ReadLe32(local.data()), kLocalHeaderSignature);
    }
    // The set's Zip64 end records point at the directory, beyond 4 GiB too.
    const Bytes tail = sim.FileBytes(set, setSize - 98, 98).value();
    const Zip64EndRecord z = Zip64EndRecord::Decode(tail.data());
    const Zip64Locator l = Zip64Locator::Decode(tail.data() + 56);
    EXPECT_EQ(z.CentralDirOffset, a.directoryAt + 4);
    EXPECT_EQ(z.CentralDirSize, a.size - a.directoryAt - 98 + 12);
    EXPECT_EQ(l.EndRecordOffset, setSize - 98);
    EXPECT_EQ(l.TotalDisks, 1u);

    // Joined back, with the 64-bit callback: the field the set alone needed
    // is gone again.
    wideTotal = 0;
    spanning.SetCallback(QZS_CALLBACK_PROGRESS_64, reinterpret_cast<void*>(&TotalOnly));
    ASSERT_EQ(Join(set, kJoined), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors().front().text);
    spanning.SetCallback(QZS_CALLBACK_PROGRESS_64, nullptr);
    EXPECT_TRUE(sim.SameContent(kJoined, kSource));
    EXPECT_EQ(wideTotal, static_cast<std::int64_t>(e2 - e1 - header + e1 - header + 107));
}

TEST_F(HugeArchiveTest, VolumesOfFat32sLargestFileAndAnEntryBeyondFourGibibytes) {
    const HugeArchive a = BuildHuge({1000, 4 * kGiB + 5000, 3000});
    PutSource(a);

    // More than the disk's file system can hold in one file: refused before
    // anything is written.
    const std::int64_t tooLarge = 5 * static_cast<std::int64_t>(kGiB);
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &tooLarge);
    EXPECT_EQ(spanning.Span(kSource, "F:\\sets\\huge.zip"), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kVolumeTooLargeForMedium}));
    EXPECT_EQ(VolumeCount("F:\\sets\\huge"), 0);

    // Without a limit the volumes end where the file system's largest file
    // does; the entry crosses from the first into the second.
    host.messages.clear();
    const std::int64_t none = 0;
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE_64, &none);
    ASSERT_EQ(spanning.Span(kSource, "F:\\sets\\huge.zip"), QZS_RESULT_OK)
        << (host.Errors().empty() ? "" : host.Errors().front().text);
    ASSERT_EQ(VolumeCount("F:\\sets\\huge"), 2);
    EXPECT_EQ(sim.FileSize(Volume("F:\\sets\\huge", 0)), 0xFFFFFFFFu);
    EXPECT_EQ(*sim.FileSize(Volume("F:\\sets\\huge", 0)) + *sim.FileSize(Volume("F:\\sets\\huge", 1)), a.size + 4);

    ASSERT_EQ(Join(Volume("F:\\sets\\huge", 1), kJoined), QZS_RESULT_OK)
        << (host.Errors().empty() ? "" : host.Errors().front().text);
    EXPECT_TRUE(sim.SameContent(kJoined, kSource));
}

// More volumes than the classic 16-bit fields can number: the central
// header of a local header on volume 65535 or later gets a Zip64 field for
// its volume, the end records Zip64 ones; the joined archive, one volume,
// needs neither, and is the source again.
TEST_F(HugeArchiveTest, SixtyFiveThousandFiveHundredThirtyFiveVolumesAndMore) {
    // Floppies of 128 bytes, each taking a volume; a last entry whose
    // header lands on a volume beyond 65535.
    constexpr std::uint64_t kVolume = 128;
    const Bytes big(70000 * kVolume, 'd');
    const Bytes archive =
        ZipBuilder().Add(Stored("first", ToBytes("the first entry"))).Add(Stored("big", big)).Add("last", "z").Build();
    sim.PutFile(kSource, archive, kSourceTime);
    spanning.MinFreeSpace = 0;
    std::vector<sim::DiskId> written;
    host.answer = [&](const PromptEvent& e) {
        if (e.kind != kPromptInsertVolume && e.kind != kPromptInsertVolumeOf) return kAnswerCancel;
        while (written.size() < static_cast<std::size_t>(e.number)) written.push_back(sim.NewDisk(kVolume));
        sim.Insert('A', written[static_cast<std::size_t>(e.number - 1)]);
        return kAnswerOk;
    };
    ASSERT_EQ(spanning.Span(kSource, "A:\\arch.zip"), QZS_RESULT_OK)
        << (host.Errors().empty() ? "" : host.Errors().front().text);
    ASSERT_GT(written.size(), 70000u);

    const Bytes last = [&] {
        sim.Insert('A', written.back());
        return sim.FileContent("A:\\arch.zip").value();
    }();
    const std::size_t end = last.size() - kEndRecordSize;
    const EndRecord classic = EndRecord::Decode(&last[end]);
    EXPECT_EQ(classic.ThisDisk, kZip64Marker16);
    ASSERT_EQ(ReadLe32(&last[end - kZip64LocatorSize]), kZip64LocatorSignature);
    const Zip64Locator l = Zip64Locator::Decode(&last[end - kZip64LocatorSize]);
    EXPECT_EQ(l.TotalDisks, written.size());
    EXPECT_EQ(l.EndRecordDisk, written.size() - 1);
    const Zip64EndRecord z = Zip64EndRecord::Decode(&last[l.EndRecordOffset]);
    EXPECT_EQ(z.ThisDisk, written.size() - 1);
    EXPECT_GT(z.CentralDirDisk, 65535u);

    disks = written;
    host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
    ASSERT_EQ(Join("A:\\arch.zip", kJoined), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors().front().text);
    EXPECT_EQ(sim.FileContent(kJoined), archive);
}

}  // namespace
}  // namespace qzs::test
