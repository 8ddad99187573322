// The media operations on the real POSIX system: every volume is a mount
// point holding numbered files, so nothing is ever asked and nothing wiped.
#include <filesystem>

#include <gtest/gtest.h>

#include "boundary/TSpanning.h"
#include "platform/posix/PosixPlatform.h"
#include "unit/platform/TempDirectory.h"

namespace qzs::test {
namespace {

// Runs the library on the real system, with a temporary directory as its working place. The member
// order matters: spanning is built on posix, so it must be declared after it and is destroyed
// before it.
class PosixMedia : public ::testing::Test {
protected:
    PosixMedia() {
        const std::uint8_t off = 0;
        spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &off);
        spanning.DriveRoot = posix.DriveRootOf(tmp.path());
    }

    TempDirectory tmp;
    posix::PosixPlatform posix;
    TSpanning spanning{posix};
};

TEST_F(PosixMedia, AMountPointIsAUsableVolumeOfNumberedFiles) {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_EQ(spanning.DriveRoot.front(), '/');
    EXPECT_TRUE(spanning.CheckDrive());
    EXPECT_GT(spanning.DiskBytes, 0);
    EXPECT_GE(spanning.FreeBytes, 0);
    EXPECT_LE(spanning.FreeBytes, spanning.DiskBytes);

    // With no question callback, any question would cancel with 347.
    spanning.NewDiskNeeded = true;
    // NewDiskNeeded was set beforehand, so finding it false afterwards shows that the request
    // itself cleared it.
    const std::uint32_t kind = spanning.RequestVolume();
    EXPECT_TRUE(kind == kDriveFixed || kind == kDriveRemote) << kind;
    EXPECT_FALSE(spanning.NewDiskNeeded);

    // No such file is created: the name alone is worked on. DiskNumber 0 stands for the first
    // volume, so 003 becomes 001, and the dot in sets.old must not be taken for the start of an
    // extension.
    spanning.InputName = tmp / "sets.old/backup003.zip";
    spanning.DiskNumber = 0;
    EXPECT_TRUE(spanning.IdentifyVolume(kind));
    EXPECT_EQ(spanning.InputName, tmp / "sets.old/backup001.zip");
}

TEST_F(PosixMedia, AMountPointThatIsGoneIsNoUsableVolume) {
    spanning.DriveRoot = tmp / "not-there/";
    EXPECT_FALSE(spanning.CheckDrive());
}

TEST_F(PosixMedia, NothingIsEverWipedHere) {
    std::filesystem::create_directory(tmp / "sub");
    // Gives the wipe calls something to lose; the check at the end shows that they refused without
    // deleting it first.
    const std::string file = tmp.Put("sub/keep.txt", "data");
    EXPECT_EQ(spanning.WipeDirectory(tmp.path()), -1);
    EXPECT_EQ(spanning.WipeDirectory(tmp / "sub/"), -1);
    for (std::int32_t index : {0, 25}) {
        spanning.DriveIndex = index;
        EXPECT_EQ(spanning.WipeDisk(), -1);
    }
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qzs::test
