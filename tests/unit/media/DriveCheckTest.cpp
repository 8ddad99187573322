/*
 * Tests the measuring and checking of a drive on a simulated machine. The tests set up drives and
 * disks through sim, call QueryDiskSpace or CheckDrive on the spanning object, and read the
 * outcome from its FreeBytes, DiskBytes and VolumeLabel fields. CheckDrive reports trouble in two
 * ways: an ExceptionSpanning for a root that names no drive, and false where no usable disk is
 * found. Drive A: starts out empty with DriveRoot pointing at it, so a test that needs a disk
 * inserts one first.
 */
#include <new>

#include "unit/media/MediaFixture.h"

namespace qzs::test {
namespace {

using DriveCheck = MediaFixture;

TEST_F(DriveCheck, MeasuresFreeAndTotalBytesAsTheModeAsks) {
    const sim::DiskId disk = InsertFloppy();
    // A file on the disk makes free and total bytes differ, so mixing up the two would show.
    sim.PutFile("A:\\data.bin", sim::Bytes(100000, 7));
    const std::int64_t freeBytes =
        static_cast<std::int64_t>(sim::kFloppyBytes - sim.UsedBytes(disk));

    // The mode works as two bits: 1 asks for the free bytes, 2 for the total. Mode 2 therefore
    // leaves 11 in FreeBytes and replaces only the 22.
    const struct {
        int mode;
        std::int64_t free;
        std::int64_t total;
    } cases[] = {
        {0, 11, 22},
        {1, freeBytes, 22},
        {2, 11, static_cast<std::int64_t>(sim::kFloppyBytes)},
        {3, freeBytes, static_cast<std::int64_t>(sim::kFloppyBytes)},
    };
    for (const auto& c : cases) {
        // The fields outlive a call, so the markers are set again for each mode; one that survives
        // proves that its field was not written.
        spanning.FreeBytes = 11;
        spanning.DiskBytes = 22;
        spanning.QueryDiskSpace(c.mode);
        EXPECT_EQ(spanning.FreeBytes, c.free) << "mode " << c.mode;
        EXPECT_EQ(spanning.DiskBytes, c.total) << "mode " << c.mode;
    }
}

TEST_F(DriveCheck, FallsBackToClusterCountsWhenTheExtendedQueryIsMissingOrFails) {
    // Beyond 4 GiB, so the cluster products must be formed in 64 bits.
    constexpr std::uint64_t kBig = 6ull << 30;
    // 6 GiB is 6442450944 bytes. Cut to 32 bits it would read 2147483648, so a narrow product
    // cannot pass by chance.
    sim.AddDrive('E', kDriveFixed, kBig);
    spanning.DriveRoot = "E:\\";
    // The first pass takes the extended query away; the second offers it but lets it fail. Both
    // must end at the cluster counts.
    for (const bool missing : {true, false}) {
        sim.hasDiskFreeSpaceEx = !missing;
        sim.diskFreeSpaceExFails = !missing;
        // Cleared so that the second pass cannot succeed on values left by the first.
        spanning.FreeBytes = spanning.DiskBytes = 0;
        spanning.QueryDiskSpace(3);
        EXPECT_EQ(spanning.DiskBytes, static_cast<std::int64_t>(kBig)) << "missing " << missing;
        EXPECT_EQ(spanning.FreeBytes, static_cast<std::int64_t>(kBig)) << "missing " << missing;
    }
}

TEST_F(DriveCheck, AFailedMeasurementIsMinusOne) {
    // Empty drive: both queries fail.
    spanning.QueryDiskSpace(3);
    EXPECT_EQ(spanning.FreeBytes, -1);
    EXPECT_EQ(spanning.DiskBytes, -1);
}

TEST_F(DriveCheck, ReadsLabelAndCapacityOfAUsableDisk) {
    InsertFloppy("PKBACK# 002");
    EXPECT_TRUE(spanning.CheckDrive());
    EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 002");
    EXPECT_EQ(spanning.DiskBytes, static_cast<std::int64_t>(sim::kFloppyBytes));
    EXPECT_EQ(spanning.FreeBytes, static_cast<std::int64_t>(sim::kFloppyBytes));

    // A lower-case letter names the same drive.
    spanning.VolumeLabel.clear();
    spanning.DriveRoot = "a:\\";
    EXPECT_TRUE(spanning.CheckDrive());
    // The label was cleared before this call, so a match shows that it was read again.
    EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 002");
}

TEST_F(DriveCheck, RejectsRootsThatNameNoDrive) {
    // The first three roots are malformed; the last two have a valid letter with no drive behind
    // it. The message repeats the root as given, so q: stays in lower case.
    const struct {
        const char* root;
        MessageId id;
        const char* text;
    } cases[] = {
        {"1:\\", msg::kNotAValidDrive, "Not a valid drive: 1:\\"},
        {"?", msg::kNotAValidDrive, "Not a valid drive: ?"},
        {"", msg::kNotAValidDrive, "Not a valid drive: "},
        {"Q:\\", msg::kDriveNotDefined, "Drive Q:\\ is not defined"},
        {"q:\\", msg::kDriveNotDefined, "Drive q:\\ is not defined"},
    };
    for (const auto& c : cases) {
        spanning.DriveRoot = c.root;
        try {
            spanning.CheckDrive();
            // Records the failure without leaving the loop, so the remaining roots are still
            // tried.
            ADD_FAILURE() << "no failure for " << c.root;
        } catch (const ExceptionSpanning& e) {
            EXPECT_EQ(e.Id(), c.id) << c.root;
            EXPECT_EQ(e.Message(), c.text) << c.root;
        }
    }
    // Nothing was asked of a drive that was never there.
    EXPECT_TRUE(sim.errorModeChanges.empty());
}

TEST_F(DriveCheck, RootsWithoutALetterAreAcceptedWhenTheirVolumeCanBeRead) {
    sim.AddShare("\\\\server\\share");
    for (const char* root : {"\\\\server\\share\\", "\\"}) {
        spanning.DriveRoot = root;
        EXPECT_TRUE(spanning.CheckDrive()) << root;
    }
    // Their capacity does not matter.
    sim.spaceQueriesFail = true;
    for (const char* root : {"\\\\server\\share\\", "\\"}) {
        spanning.DriveRoot = root;
        EXPECT_TRUE(spanning.CheckDrive()) << root;
        // The measurement was tried and failed, yet the check passed. With a drive letter the same
        // failure makes CheckDrive return false.
        EXPECT_EQ(spanning.DiskBytes, -1) << root;
    }
    // Switched off again so that the false below can come only from the absent share.
    sim.spaceQueriesFail = false;
    // Letter tests skipped, but a share that is not there is no usable volume.
    spanning.DriveRoot = "\\\\server\\gone\\";
    EXPECT_FALSE(spanning.CheckDrive());
}

TEST_F(DriveCheck, NoUsableDiskGivesFalseAndKeepsTheOldLabel) {
    const struct {
        const char* what;
        std::function<void(sim::SimDisk&)> spoil;
    } cases[] = {
        {"empty drive", nullptr},
        {"unreadable disk", [](sim::SimDisk& d) { d.unreadable = true; }},
        {"general failure", [](sim::SimDisk& d) { d.generalFailure = true; }},
    };
    for (const auto& c : cases) {
        // Removes the disk of the previous case. Where spoil is null no new one goes in, which
        // gives the empty drive.
        sim.Eject('A');
        if (c.spoil) c.spoil(sim.Disk(InsertFloppy("NEW LABEL")));
        spanning.VolumeLabel = "PKBACK# 001";
        // A mode other than zero tells putting back the saved value apart from merely resetting
        // it.
        sim.errorMode = 0x8000;
        sim.errorModeChanges.clear();

        EXPECT_FALSE(spanning.CheckDrive()) << c.what;
        EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 001") << c.what;
        // Critical-error boxes off during the queries, the host's mode back after.
        EXPECT_EQ(sim.errorModeChanges, (std::vector<std::uint32_t>{1, 0x8000})) << c.what;
        EXPECT_EQ(sim.errorMode, 0x8000u) << c.what;
    }
    EXPECT_TRUE(sim.boxes.empty());
}

TEST_F(DriveCheck, ADriveLetterWhoseCapacityCannotBeMeasuredIsNotUsable) {
    InsertFloppy("PKBACK# 004");
    sim.spaceQueriesFail = true;
    EXPECT_FALSE(spanning.CheckDrive());
    // The volume itself was read.
    EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 004");
    EXPECT_EQ(spanning.FreeBytes, -1);
    EXPECT_EQ(spanning.DiskBytes, -1);
}

TEST_F(DriveCheck, AGeneralFailureCountsAsUsableWhenDisksAreToBeWiped) {
    // The label OLD differs from the one held in VolumeLabel, so the test can see that the failed
    // query did not overwrite it.
    sim.Disk(InsertFloppy("OLD")).generalFailure = true;
    spanning.VolumeLabel = "PKBACK# 001";
    SetEraseDisks(true);
    EXPECT_TRUE(spanning.CheckDrive());
    EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 001");

    // Any other failure stays a failure, wiping or not.
    sim.Disk(*sim.DiskIn('A')).generalFailure = false;
    sim.Disk(*sim.DiskIn('A')).unreadable = true;
    EXPECT_FALSE(spanning.CheckDrive());
}

TEST_F(DriveCheck, RestoresTheErrorModeWhenAQueryThrows) {
    InsertFloppy();
    sim.errorMode = 0x8001;
    // This replaces the fixture's hook that limits the number of drive checks. The exception is
    // not an ExceptionSpanning, so the mode must be restored on the way out for foreign exceptions
    // too.
    sim.onCall = [](const std::string& call) {
        if (call == "GetVolumeInformation") throw std::bad_alloc();
    };
    EXPECT_THROW(spanning.CheckDrive(), std::bad_alloc);
    sim.onCall = nullptr;
    EXPECT_EQ(sim.errorMode, 0x8001u);
}

}  // namespace
}  // namespace qzs::test
