// Files of the simulated machine far larger than the tests' memory: zeros
// take no room, every other byte reads back where it was written, a file
// cut short and made longer again reads zeros in between, and a FAT32
// disk refuses a file of 4 GiB or more as the real file system does.
#include "platform/sim/SimContent.h"

#include <gtest/gtest.h>

#include "platform/sim/SimPlatform.h"

namespace qzs::sim {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(SimContent, ZerosTakeNoRoomAndEveryOtherByteStays) {
    SimContent c;
    const Bytes zeros(1 << 20, 0);
    for (std::uint64_t at = 0; at < 5 * kGiB; at += zeros.size()) c.Write(at, zeros.data(), zeros.size());
    EXPECT_EQ(c.size(), 5 * kGiB);
    EXPECT_EQ(c.Kept(), 0u);

    // Bytes around the 4 GiB line, over a page's end, and at the end.
    const Bytes mark = {1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint64_t at : {4 * kGiB - 3, std::uint64_t{65536 - 4}, 5 * kGiB - 8}) c.Write(at, mark.data(), mark.size());
    EXPECT_EQ(c.size(), 5 * kGiB);
    EXPECT_LT(c.Kept(), 4u * 65536);
    Bytes out(16);
    c.Read(4 * kGiB - 7, out.data(), out.size());
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}));
    c.Read(65536 - 4, out.data(), 8);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), mark);

    // Zeros written over bytes replace them.
    c.Write(4 * kGiB - 3, zeros.data(), 4);
    c.Read(4 * kGiB - 3, out.data(), 8);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[4], 5);

    // Cut within a page and made longer: zeros where the bytes were.
    c.Resize(5 * kGiB - 6);
    c.Resize(5 * kGiB);
    c.Read(5 * kGiB - 8, out.data(), 8);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
    c.Resize(10);
    EXPECT_EQ(c.Whole(), Bytes(10, 0));
}

TEST(SimContent, SmallFilesTakeNoMoreThanTheirBytes) {
    SimContent c;
    const Bytes bytes = {9, 8, 7};
    c.Write(0, bytes.data(), bytes.size());
    EXPECT_EQ(c.Whole(), bytes);
    EXPECT_LT(c.Kept(), 1024u);
    c.Assign(Bytes(70000, 0x5A));
    EXPECT_EQ(c.Whole(), Bytes(70000, 0x5A));
}

TEST(SimSparseFile, ASparseFileIsReadThroughItsHandleLikeAnyOther) {
    SimPlatform sim;
    sim.AddDrive('C', kDriveFixed, 64 * kGiB);
    sim.PutSparseFile("C:\\huge.bin", 6 * kGiB, {{0, {0x50, 0x4B}}, {6 * kGiB - 2, {0xEE, 0xFF}}});
    EXPECT_EQ(sim.FileSize("C:\\huge.bin"), 6 * kGiB);
    EXPECT_EQ(sim.FileBytes("C:\\huge.bin", 6 * kGiB - 4, 100), (Bytes{0, 0, 0xEE, 0xFF}));

    const FileHandle f = sim.OpenRead("C:\\huge.bin");
    ASSERT_NE(f, kNoFile);
    EXPECT_EQ(sim.GetFileSize(f), static_cast<std::int64_t>(6 * kGiB));
    ASSERT_EQ(sim.Seek(f, static_cast<std::int64_t>(6 * kGiB - 3), SeekOrigin::Begin), static_cast<std::int64_t>(6 * kGiB - 3));
    std::uint8_t tail[8] = {};
    EXPECT_EQ(sim.Read(f, tail, 8), 3);
    EXPECT_EQ(tail[1], 0xEE);
    EXPECT_EQ(sim.Read(f, tail, 8), 0);
    sim.Close(f);

    // It counts against the disk's room with its whole size.
    std::uint64_t freeBytes = 0, total = 0;
    ASSERT_TRUE(sim.GetDiskFreeSpaceEx("C:\\", freeBytes, total));
    EXPECT_EQ(freeBytes, 58 * kGiB);
    EXPECT_THROW(sim.PutSparseFile("C:\\more.bin", 59 * kGiB, {}), std::invalid_argument);
}

TEST(SimSparseFile, ADiskOfFat32RefusesAFileOfFourGibibytes) {
    SimPlatform sim;
    sim.AddDrive('F', kDriveFixed, 64 * kGiB);
    sim.Disk(sim.DiskAt("F:\\")).largestFile = 0xFFFFFFFF;
    EXPECT_EQ(sim.LargestFileSize("F:\\"), 0xFFFFFFFFu);
    EXPECT_EQ(sim.LargestFileSize("Q:\\"), Platform::kNoFileSizeLimit);

    const FileHandle f = sim.CreateReadWrite("F:\\volume.zip");
    ASSERT_NE(f, kNoFile);
    ASSERT_EQ(sim.Seek(f, 0xFFFFFFFE, SeekOrigin::Begin), 0xFFFFFFFE);
    const std::uint8_t two[2] = {1, 2};
    EXPECT_EQ(sim.Write(f, two, 1), 1);  // its last byte
    EXPECT_EQ(sim.Write(f, two, 1), -1);
    EXPECT_EQ(sim.GetLastError(), kErrorFileTooLarge);
    sim.Seek(f, 0xFFFFFFFE, SeekOrigin::Begin);
    EXPECT_EQ(sim.Write(f, two, 2), -1);
    EXPECT_EQ(sim.GetFileSize(f), 0xFFFFFFFF);
    sim.Close(f);
}

}  // namespace
}  // namespace qzs::sim
