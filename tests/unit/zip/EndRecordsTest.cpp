// The end records of an archive or of a set's last volume: the Zip64 end
// record that the locator finds in the file (its values count, its
// extensible data is kept), one that lies on another volume, and which end
// record is taken when several are there.
#include "zip/EndRecords.h"

#include <gtest/gtest.h>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"
#include "support/ZipBuilder.h"

namespace qzs {
namespace {

using test::Bytes;
using test::ZipBuilder;
using test::ZipEntrySpec;
using test::Zip64EndSpec;

const char* const kPath = "C:\\archive.zip";

class EndRecordsTest : public ::testing::Test {
protected:
    EndRecordsTest() {
        sim.AddDrive('C', kDriveFixed);
        spanning.InputName = kPath;
    }
    bool Locate(const Bytes& file) {
        spanning.CloseFile(spanning.InputFile);
        sim.PutFile(kPath, file);
        end = EndRecords{};
        return spanning.LocateEndRecord(false, end);
    }
    sim::SimPlatform sim;
    TSpanning spanning{sim};
    test::HostRecorder host{spanning};
    EndRecords end;
};

Bytes Entries(ZipBuilder& b) {
    return b.Add("a.txt", "alpha").Add("b.txt", "bravo").Build();
}

TEST_F(EndRecordsTest, TheZip64EndRecordsValuesCountWhereTheArchiveHasThem) {
    ZipBuilder b;
    b.Zip64End(Zip64EndSpec{"", true, true, true}).Comment("c");
    const Bytes zip = Entries(b);
    ASSERT_TRUE(Locate(zip));
    ASSERT_TRUE(end.zip64);
    EXPECT_EQ(end.record.CentralDirOffset, kZip64Marker);
    EXPECT_EQ(end.record.TotalEntries, kZip64Marker16);
    EXPECT_EQ(end.TotalEntries(), 2u);
    EXPECT_EQ(end.EntriesOnDisk(), 2u);
    EXPECT_EQ(end.CentralDirOffset(), 2u * (30 + 5 + 5));
    EXPECT_EQ(end.CentralDirSize(), 2u * (46 + 5));
    EXPECT_EQ(end.ThisDisk(), 0u);
    EXPECT_EQ(end.zip64At, static_cast<std::int64_t>(end.CentralDirOffset() + end.CentralDirSize()));
    EXPECT_EQ(end.locatorAt, end.zip64At + 56);
    EXPECT_EQ(end.recordAt, end.locatorAt + 20);
    EXPECT_EQ(end.DirectoryEndAt(), end.zip64At);
    EXPECT_EQ(end.Zip64ExtensibleBytes(), 0u);
    EXPECT_EQ(spanning.ArchiveEnd, static_cast<std::int64_t>(zip.size()));
    EXPECT_TRUE(host.messages.empty());

    // Without a comment, as the quick look at the very end finds it.
    ZipBuilder quick;
    quick.Zip64End({});
    const Bytes bare = Entries(quick);
    ASSERT_TRUE(Locate(bare));
    EXPECT_TRUE(end.zip64);
}

TEST_F(EndRecordsTest, ExtensibleDataLiesBetweenTheZip64EndRecordAndTheLocator) {
    ZipBuilder b;
    b.Zip64End(Zip64EndSpec{std::string(200, 'x'), false, false, false});
    const Bytes zip = Entries(b);
    ASSERT_TRUE(Locate(zip));
    ASSERT_TRUE(end.zip64);
    EXPECT_EQ(end.zip64->RecordSize, 44u + 200u);
    EXPECT_EQ(end.Zip64ExtensibleBytes(), 200u);
    EXPECT_EQ(end.DirectoryEndAt(), end.zip64At);
    EXPECT_EQ(end.locatorAt - end.zip64At, 56 + 200);
}

// The locator names a Zip64 end record: on this volume it must be there, on
// an earlier one it is read when that volume is at hand.
TEST_F(EndRecordsTest, ALocatorNamingAnotherVolumeOrNothing) {
    ZipBuilder b;
    b.Zip64End({});
    const Bytes zip = Entries(b);
    const std::size_t locator = zip.size() - 22 - 20;

    // On an earlier volume: the last volume of a set, the end record's own
    // disk number 3, the locator naming volume 2.
    Bytes elsewhere = zip;
    WriteLe16(&elsewhere[zip.size() - 22 + 4], 3);
    WriteLe16(&elsewhere[zip.size() - 22 + 6], 2);
    WriteLe32(&elsewhere[locator + 4], 2);
    WriteLe32(&elsewhere[locator + 16], 4);
    ASSERT_TRUE(Locate(elsewhere));
    EXPECT_TRUE(end.HasLocator());
    EXPECT_FALSE(end.zip64);
    EXPECT_EQ(end.ThisDisk(), 3u);
    EXPECT_EQ(end.locator.EndRecordDisk, 2u);

    // The end record's disk held in the locator alone.
    WriteLe16(&elsewhere[zip.size() - 22 + 4], kZip64Marker16);
    ASSERT_TRUE(Locate(elsewhere));
    EXPECT_EQ(end.ThisDisk(), 3u);

    // Named on this volume but not there: the end record is still found,
    // with no Zip64 end record.
    Bytes missing = zip;
    WriteLe64(&missing[locator + 8], 3);
    ASSERT_TRUE(Locate(missing));
    EXPECT_TRUE(end.HasLocator());
    EXPECT_FALSE(end.zip64);
    EXPECT_EQ(end.recordAt, static_cast<std::int64_t>(zip.size() - 22));
}

// What a last volume holds of a directory begun on an earlier volume cannot
// be checked whole, but it must begin the volume: an end record's copy in a
// comment then does not pass for the set's.
TEST_F(EndRecordsTest, OnALastVolumeTheDirectoryPartBeginsTheVolume) {
    // A last volume holding the end record alone, its comment a copy of it
    // with a comment of its own.
    EndRecord r;
    r.Signature = kEndRecordSignature;
    r.ThisDisk = 2;
    r.CentralDirDisk = 1;
    r.EntriesOnDisk = r.TotalEntries = 2;
    r.CentralDirSize = 100;
    r.CentralDirOffset = 30;
    EndRecord inner = r;
    inner.CommentLength = 4;
    r.CommentLength = 22 + 4;
    Bytes volume;
    for (const EndRecord& e : {r, inner}) {
        const auto bytes = e.Encode();
        volume.insert(volume.end(), bytes.begin(), bytes.end());
    }
    volume.insert(volume.end(), {'t', 'e', 'x', 't'});
    ASSERT_TRUE(Locate(volume));
    EXPECT_EQ(end.recordAt, 0);
    EXPECT_EQ(end.record.CommentLength, 26);

}

}  // namespace
}  // namespace qzs
