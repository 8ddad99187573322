// The simulated machine must behave like the Win32 services it stands in for,
// since every other test of the library trusts it.
#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "boundary/BuiltInMessages.h"
#include "support/MediumReadCases.h"

namespace qzs::sim {
namespace {

// Runs the simulated machine through its Win32-like calls and compares return values, error codes
// and stored state with what a Windows program would see. The fixture supplies a labelled floppy
// in A: and a fixed C:, and a test adds drives, shares, files or fault switches before making the
// calls it is about. Results are read back through the simulation's inspection members, such as
// ListDisk, FileContent and UsedBytes, as well as through the calls themselves. GetLastError is
// read right after the call that failed, before another call is made. Two helpers flatten
// directory searches into vectors so that order can be compared too.
Bytes Fill(std::size_t n, std::uint8_t value = 0xAB) { return Bytes(n, value); }

// A null search gives an empty vector, so a missing directory and an empty root look the same
// here; tests that care about null call FindFirst themselves.
std::vector<SearchEntry> Walk(SimPlatform& sim, const std::string& pattern) {
    std::vector<SearchEntry> out;
    auto search = sim.FindFirst(pattern);
    if (!search) return out;
    // One entry is reused for the whole walk; push_back stores a copy of it before Next fills it
    // again.
    SearchEntry entry;
    while (search->Next(entry)) out.push_back(entry);
    return out;
}

// Keeps the order of the walk, so comparing the result also checks the order of entries.
std::vector<std::string> Names(const std::vector<SearchEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// GoogleTest builds a new fixture object for each test, so switches, handles and disks changed in
// one test do not reach the next.
class SimPlatformTest : public ::testing::Test {
protected:
    SimPlatformTest() {
        sim.AddDrive('A', kDriveRemovable);
        // Although A: is added first, C: is the current drive until a test changes it: later tests
        // expect "\\" to be a fixed drive and an empty temp path to land on C:.
        sim.AddDrive('C', kDriveFixed, 10'000'000);
        floppy = sim.NewDisk(kFloppyBytes, "PKBACK# 001");
        sim.Insert('A', floppy);
    }
    // Uses EXPECT because ASSERT needs a function returning void; when the query fails the test is
    // marked failed and the caller still gets a number.
    std::uint64_t FreeEx(const std::string& root) {
        std::uint64_t free = 0, total = 0;
        EXPECT_TRUE(sim.GetDiskFreeSpaceEx(root, free, total));
        return free;
    }
    SimPlatform sim;
    // Names the disk, not the drive, so a test can change its flags, list it or insert it
    // elsewhere after it has left A:.
    DiskId floppy;
};

TEST_F(SimPlatformTest, PathHelpersFollowWindowsRules) {
    struct Case {
        std::string path, root, part;
    };
    // The letter keeps its case, and "A:y.zip" has the root "A:\\" even without a backslash after
    // the colon. For a share, the root ends in a backslash and the drive part does not. A path
    // naming no drive gives "\\" and an empty part.
    for (const Case& c : std::vector<Case>{{"a:\\x\\y.zip", "a:\\", "a:"},
                                           {"A:y.zip", "A:\\", "A:"},
                                           {"\\\\srv\\share\\dir\\y.zip", "\\\\srv\\share\\", "\\\\srv\\share"},
                                           {"\\x.zip", "\\", ""},
                                           {"x.zip", "\\", ""}}) {
        EXPECT_EQ(sim.DriveRootOf(c.path), c.root) << c.path;
        EXPECT_EQ(sim.DrivePartOf(c.path), c.part) << c.path;
    }
    EXPECT_TRUE(sim.IsPathDelimiter('\\'));
    EXPECT_TRUE(sim.IsPathDelimiter(':'));
    EXPECT_FALSE(sim.IsPathDelimiter('/'));
    EXPECT_EQ(sim.PathSeparator(), '\\');
}

TEST_F(SimPlatformTest, DriveKindsAndLogicalDrives) {
    sim.AddShare("\\\\srv\\share");
    sim.AddDrive('D', kDriveCdRom);
    struct Case {
        std::string root;
        std::uint32_t kind;
    };
    // Letters and share names match in either case, with or without the closing backslash. The
    // empty root and "\\" follow the current drive, C: here. An undefined letter or an unknown
    // share is reported as having no root directory, not as a failure.
    for (const Case& c : std::vector<Case>{{"A:\\", kDriveRemovable},
                                           {"a:\\", kDriveRemovable},
                                           {"A:", kDriveRemovable},
                                           {"C:\\", kDriveFixed},
                                           {"D:\\", kDriveCdRom},
                                           {"Q:\\", kDriveNoRootDir},
                                           {"", kDriveFixed},
                                           {"\\", kDriveFixed},
                                           {"\\\\srv\\share\\", kDriveRemote},
                                           {"\\\\SRV\\Share", kDriveRemote},
                                           {"\\\\srv\\other\\", kDriveNoRootDir}}) {
        EXPECT_EQ(sim.GetDriveType(c.root), c.kind) << c.root;
    }
    // Bit 0 stands for A:, so A:, C: and D: give 1 + 4 + 8 = 0b1101. The share has no letter and
    // adds no bit.
    EXPECT_EQ(sim.GetLogicalDrives(), 0b1101u);
    sim.RemoveDrive('D');
    EXPECT_EQ(sim.GetLogicalDrives(), 0b101u);
    // A path without a drive follows the current drive.
    sim.SetCurrentDrive('a');
    EXPECT_EQ(sim.GetDriveType("\\"), kDriveRemovable);
    // Written without a drive and looked up with one in other letter case, which shows that
    // storing a file follows the current drive as well.
    sim.PutFile("\\x.bin", Fill(3));
    EXPECT_TRUE(sim.Exists("A:\\X.BIN"));
}

TEST_F(SimPlatformTest, FreeSpaceFallsAsFilesGrowAndAFullDiskRefusesWrites) {
    std::uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(sim.GetDiskFreeSpace("A:\\", spc, bps, freeClusters, totalClusters));
    // Widening the first factor to 64 bits makes the whole product 64-bit, so it cannot wrap at 32
    // bits.
    EXPECT_EQ(std::uint64_t{spc} * bps * totalClusters, kFloppyBytes);
    EXPECT_EQ(std::uint64_t{spc} * bps * freeClusters, kFloppyBytes);
    EXPECT_EQ(FreeEx("A:\\"), kFloppyBytes);

    FileHandle h = sim.CreateReadWrite("A:\\big.bin");
    ASSERT_NE(h, kNoFile);
    // Leaves exactly 100 bytes free, the edge that the writes of 101 and 100 bytes below are
    // measured against.
    Bytes block = Fill(kFloppyBytes - 100);
    EXPECT_EQ(sim.Write(h, block.data(), static_cast<std::int32_t>(block.size())),
              static_cast<std::int32_t>(block.size()));
    EXPECT_EQ(FreeEx("A:\\"), 100u);
    EXPECT_EQ(sim.UsedBytes(floppy), kFloppyBytes - 100);

    // A write that does not fit writes nothing; one that fits exactly works.
    Bytes more = Fill(101);
    // All or nothing: 101 bytes do not fit into 100, so not even the first 100 are written. The
    // unchanged size and the exact fit that follows confirm it.
    EXPECT_EQ(sim.Write(h, more.data(), 101), -1);
    EXPECT_EQ(sim.GetLastError(), 112u);
    EXPECT_EQ(sim.GetFileSize(h), static_cast<std::int64_t>(kFloppyBytes - 100));
    EXPECT_EQ(sim.Write(h, more.data(), 100), 100);
    EXPECT_EQ(FreeEx("A:\\"), 0u);
    // Overwriting inside the file costs nothing.
    ASSERT_EQ(sim.Seek(h, 0, SeekOrigin::Begin), 0);
    // The disk is full by now, so this succeeds only because the seek to the start makes it
    // replace bytes the file already owns.
    EXPECT_EQ(sim.Write(h, more.data(), 50), 50);
    EXPECT_TRUE(sim.Close(h));
    // Deleting gives the room back; directories cost nothing.
    EXPECT_TRUE(sim.DeleteFile("A:\\big.bin"));
    sim.MakeDirectory("A:\\sub\\deeper");
    EXPECT_EQ(FreeEx("A:\\"), kFloppyBytes);
}

TEST_F(SimPlatformTest, SpaceQueriesSwitchesAndLargeDisks) {
    // The query can be present and still fail, or be absent altogether; the two switches are
    // separate so that callers can be tested against both.
    sim.diskFreeSpaceExFails = true;
    std::uint64_t free = 0, total = 0;
    EXPECT_FALSE(sim.GetDiskFreeSpaceEx("A:\\", free, total));
    EXPECT_TRUE(sim.HasDiskFreeSpaceEx());
    sim.hasDiskFreeSpaceEx = false;
    EXPECT_FALSE(sim.HasDiskFreeSpaceEx());
    // The old query clamps its counts to 32 bits on a disk beyond their reach.
    sim.AddDrive('E', kDriveFixed, 5ull << 40);
    std::uint32_t spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(sim.GetDiskFreeSpace("E:\\", spc, bps, freeClusters, totalClusters));
    EXPECT_EQ(totalClusters, 0xFFFFFFFFu);
    EXPECT_EQ(freeClusters, 0xFFFFFFFFu);
}

TEST_F(SimPlatformTest, EmptyUnreadableAndFailingDrives) {
    // A marker value: the failing queries below must leave it alone, which is checked after the
    // loop.
    std::string label = "old";
    std::uint64_t free = 0, total = 0;
    std::uint32_t spc, bps, fc, tc;

    // Undefined letter.
    EXPECT_FALSE(sim.GetVolumeInformation("Q:\\", label));
    EXPECT_EQ(sim.GetLastError(), 3u);

    // Disk with a general failure: label unreadable, space still measurable.
    sim.Disk(floppy).generalFailure = true;
    EXPECT_FALSE(sim.GetVolumeInformation("A:\\", label));
    EXPECT_EQ(sim.GetLastError(), kErrorGenFailure);
    EXPECT_TRUE(sim.GetDiskFreeSpaceEx("A:\\", free, total));
    sim.Disk(floppy).generalFailure = false;

    // Unreadable disk and empty drive: not ready, for every query.
    for (bool eject : {false, true}) {
        if (eject) {
            sim.Disk(floppy).unreadable = false;
            sim.Eject('A');
        } else {
            sim.Disk(floppy).unreadable = true;
        }
        EXPECT_FALSE(sim.GetVolumeInformation("A:\\", label));
        EXPECT_EQ(sim.GetLastError(), 21u);
        EXPECT_FALSE(sim.GetDiskFreeSpaceEx("A:\\", free, total));
        EXPECT_FALSE(sim.GetDiskFreeSpace("A:\\", spc, bps, fc, tc));
        EXPECT_FALSE(sim.SetVolumeLabel("A:\\", "X"));
        EXPECT_EQ(sim.CreateReadWrite("A:\\x"), kNoFile);
        // With no disk to read, the search is null, just as for a directory that does not exist.
        EXPECT_EQ(sim.FindFirst("A:\\*.*"), nullptr);
    }
    EXPECT_EQ(label, "old");
    EXPECT_EQ(sim.GetDriveType("A:\\"), kDriveRemovable);  // the drive is still there

    sim.Insert('A', floppy);
    ASSERT_TRUE(sim.GetVolumeInformation("A:\\", label));
    EXPECT_EQ(label, "PKBACK# 001");
    ASSERT_TRUE(sim.SetVolumeLabel("A:\\", "PKBACK# 002"));
    EXPECT_EQ(sim.Disk(floppy).label, "PKBACK# 002");
}

TEST_F(SimPlatformTest, SetErrorModeRecordsAndReturnsThePreviousMode) {
    EXPECT_EQ(sim.SetErrorMode(kSemFailCriticalErrors), 0u);
    EXPECT_EQ(sim.SetErrorMode(0), kSemFailCriticalErrors);
    // The list holds the modes that were set, in order, not the previous modes that were returned.
    EXPECT_EQ(sim.errorModeChanges, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(sim.errorMode, 0u);
}

TEST_F(SimPlatformTest, SwappedDisksKeepTheirFilesAndStaleHandlesFail) {
    sim.PutFile("A:\\one.zip", Fill(10, 1));
    // Both handles are opened before the swap, one for reading and one for writing, so that each
    // kind is tried on a disk that has gone.
    FileHandle h = sim.OpenRead("A:\\one.zip");
    FileHandle w = sim.CreateReadWrite("A:\\two.zip");
    ASSERT_NE(h, kNoFile);
    ASSERT_NE(w, kNoFile);

    DiskId second = sim.NewDisk();
    sim.Insert('A', second);  // replaces the first disk
    EXPECT_FALSE(sim.Exists("A:\\one.zip"));
    std::uint8_t byte = 0;
    // A handle belongs to the disk it was opened on, not to the drive letter. The new disk in A:
    // must not be read or written through it.
    EXPECT_EQ(sim.Read(h, &byte, 1), -1);
    EXPECT_EQ(sim.Write(w, &byte, 1), -1);
    // Losing the disk does not close the handles: they stay counted until Close, which still
    // succeeds on them.
    EXPECT_EQ(sim.OpenHandleCount(), 2u);
    EXPECT_TRUE(sim.Close(h));
    EXPECT_TRUE(sim.Close(w));
    EXPECT_EQ(sim.OpenHandleCount(), 0u);

    // The first disk goes into another drive with its files.
    sim.AddDrive('B', kDriveRemovable);
    sim.Insert('B', floppy);
    EXPECT_EQ(sim.FileContent("B:\\one.zip"), Fill(10, 1));
    EXPECT_EQ(sim.DiskAt("b:\\whatever"), floppy);
    // The paths carry the letter of the drive the disk sits in now, B:, although the files were
    // made in A:.
    EXPECT_EQ(sim.ListDisk(floppy), (std::vector<std::string>{"B:\\one.zip", "B:\\two.zip"}));
    // A disk is in one drive at a time.
    sim.Insert('A', floppy);
    // Inserting the disk into A: also took it out of B:, without an Eject.
    EXPECT_FALSE(sim.DiskIn('B').has_value());
    EXPECT_EQ(sim.DiskIn('A'), floppy);
    sim.Eject('A');
    // With no disk to name, this inspection helper throws instead of setting an error code, so a
    // mistake in a test's set-up shows at once.
    EXPECT_THROW(sim.DiskAt("A:\\x"), std::invalid_argument);
}

TEST_F(SimPlatformTest, WriteProtectedDiskRefusesEveryChange) {
    sim.PutFile("A:\\keep.txt", Fill(5));
    // Left empty on purpose: RemoveDirectory would refuse a full directory anyway, and here the
    // refusal has to come from the write protection.
    sim.MakeDirectory("A:\\dir");
    sim.Disk(floppy).writeProtected = true;
    EXPECT_EQ(sim.CreateReadWrite("A:\\new.txt"), kNoFile);
    EXPECT_EQ(sim.GetLastError(), 19u);
    EXPECT_FALSE(sim.DeleteFile("A:\\keep.txt"));
    EXPECT_FALSE(sim.RemoveDirectory("A:\\dir"));
    EXPECT_FALSE(sim.SetFileAttributes("A:\\keep.txt", kAttrNormal));
    EXPECT_FALSE(sim.SetVolumeLabel("A:\\", "X"));
    std::string temp;
    EXPECT_FALSE(sim.GetTempFileName("A:\\", "zip", temp));
    EXPECT_NE(sim.ShellDelete("A:\\keep.txt", true), 0);
    // Lists directories with a closing backslash. That only the two original entries remain also
    // shows that the refused create and temp name left nothing behind.
    EXPECT_EQ(sim.ListDisk(floppy), (std::vector<std::string>{"A:\\dir\\", "A:\\keep.txt"}));
    // Reading still works.
    FileHandle h = sim.OpenRead("A:\\keep.txt");
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(sim.Write(h, "x", 1), -1);
    sim.Close(h);
}

TEST_F(SimPlatformTest, SharingRules) {
    sim.PutFile("A:\\f.bin", Fill(4));
    FileHandle r1 = sim.OpenRead("A:\\f.bin");
    FileHandle r2 = sim.OpenRead("a:\\F.BIN");  // readers share, names ignore case
    ASSERT_NE(r1, kNoFile);
    ASSERT_NE(r2, kNoFile);
    // Readers share with each other but block a writer, with error 32. The file must not be
    // truncated by the refused attempt.
    EXPECT_EQ(sim.CreateReadWrite("A:\\f.bin"), kNoFile);
    EXPECT_EQ(sim.GetLastError(), 32u);
    EXPECT_FALSE(sim.DeleteFile("A:\\f.bin"));
    sim.Close(r1);
    sim.Close(r2);

    // Works only after both readers are closed; the four bytes are gone as soon as it is opened.
    FileHandle w = sim.CreateReadWrite("A:\\f.bin");  // truncates
    ASSERT_NE(w, kNoFile);
    EXPECT_EQ(sim.GetFileSize(w), 0);
    // An open writer shuts out readers as well as a second writer.
    EXPECT_EQ(sim.OpenRead("A:\\f.bin"), kNoFile);
    EXPECT_EQ(sim.GetLastError(), 32u);
    EXPECT_EQ(sim.CreateReadWrite("A:\\f.bin"), kNoFile);
    EXPECT_TRUE(sim.Close(w));
    // Closing twice, or closing a number that was never handed out, returns false and does no
    // more.
    EXPECT_FALSE(sim.Close(w));
    EXPECT_FALSE(sim.Close(12345));
}

TEST_F(SimPlatformTest, OpenAndCreateFailures) {
    sim.MakeDirectory("A:\\dir");
    sim.PutFile("A:\\ro.txt", Fill(1), kDefaultDosTime, kAttrReadOnly);
    struct Case {
        std::string path;
        bool create;
        std::uint32_t error;
    };
    // Error 2 means the directory exists but the file does not, 3 that the directory or drive is
    // missing. A directory opened as a file gives 5, and so does creating over a read-only file. A
    // closing backslash gives 123 even where the file without it exists, as with ro.txt.
    for (const Case& c : std::vector<Case>{{"A:\\missing.txt", false, 2},
                                           {"A:\\nodir\\x.txt", false, 3},
                                           {"A:\\nodir\\x.txt", true, 3},
                                           {"A:\\dir", false, 5},
                                           {"A:\\dir", true, 5},
                                           {"A:\\ro.txt", true, 5},
                                           {"A:\\ro.txt\\", false, 123},
                                           {"A:\\new.txt\\", true, 123},
                                           {"Q:\\x.txt", true, 3}}) {
        FileHandle h = c.create ? sim.CreateReadWrite(c.path) : sim.OpenRead(c.path);
        EXPECT_EQ(h, kNoFile) << c.path;
        EXPECT_EQ(sim.GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(SimPlatformTest, ReadWriteSeekAndTimes) {
    // Set before the file is created, since new files take their time from it; the time is still
    // the same after the writes below.
    sim.newFileTime = 0x12345678;
    FileHandle h = sim.CreateReadWrite("A:\\f.bin");
    ASSERT_NE(h, kNoFile);
    EXPECT_EQ(sim.FileAttributes("A:\\f.bin"), kAttrArchive);
    EXPECT_EQ(sim.Write(h, "abcdef", 6), 6);
    // Six bytes were written, so 2 before the end is 4, and 1 back from there is 3. Reading 8
    // bytes from 3 returns only the three left, "def", and the next read returns 0, since the end
    // of the file is not an error.
    EXPECT_EQ(sim.Seek(h, -2, SeekOrigin::End), 4);
    EXPECT_EQ(sim.Seek(h, -1, SeekOrigin::Current), 3);
    char buf[8] = {};
    EXPECT_EQ(sim.Read(h, buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "def");
    EXPECT_EQ(sim.Read(h, buf, 8), 0);
    // Seven back from the end of six bytes would be position -1, so the seek is refused.
    EXPECT_EQ(sim.Seek(h, -7, SeekOrigin::End), -1);
    // Past the end is allowed; a write there fills the gap with zeros.
    EXPECT_EQ(sim.Seek(h, 8, SeekOrigin::Begin), 8);
    EXPECT_EQ(sim.Read(h, buf, 1), 0);
    // Written at position 8 of a 6-byte file: bytes 6 and 7 become zero and the size grows to 9.
    EXPECT_EQ(sim.Write(h, "z", 1), 1);
    EXPECT_EQ(sim.FileContent("A:\\f.bin"), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 0, 0, 'z'}));

    std::uint32_t t = 0;
    EXPECT_TRUE(sim.GetFileDosTime(h, t));
    EXPECT_EQ(t, 0x12345678u);
    EXPECT_TRUE(sim.SetFileDosTime(h, kDefaultDosTime));
    EXPECT_TRUE(sim.Close(h));
    // Read after Close, to show that the time set through the handle was kept with the file.
    EXPECT_EQ(sim.FileTime("A:\\f.bin"), kDefaultDosTime);
    FileFacts facts;
    ASSERT_TRUE(sim.FindFile("A:\\F.BIN", facts));
    EXPECT_EQ(facts.dosTime, kDefaultDosTime);
    EXPECT_EQ(facts.attributes, kAttrArchive);
    sim.MakeDirectory("A:\\dir");
    ASSERT_TRUE(sim.FindFile("A:\\dir", facts));
    EXPECT_TRUE(facts.attributes & kAttrDirectory);
    EXPECT_FALSE(sim.FindFile("A:\\none", facts));
}

// A file opened to be read from the medium is read in whole sectors, as
// past Windows' cache; the same reads of a file opened as usual all succeed.
TEST_F(SimPlatformTest, ReadsFromTheMediumAreWholeSectors) {
    const std::string path = "C:\\volume.zip";
    Bytes content(static_cast<std::size_t>(test::kMediumCaseFileSize));
    // The low byte of i * 7 repeats every 256 bytes, so without the block number the same offset
    // in two blocks would match. With it, byte 0 is 0 and byte 4096 is 1, and data taken from a
    // neighbouring block is noticed.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    sim.PutFile(path, content);
    const std::size_t room = (1u << 20) + 4096;
    // Aligned to 4096 so that bufferOffset alone decides how the target is aligned; plain new does
    // not promise that much. The extra 4096 bytes in room leave space for the offset. It has to be
    // freed with the same alignment.
    auto* memory = static_cast<std::uint8_t*>(::operator new(room, std::align_val_t{4096}));
    for (const test::MediumReadCase& c : test::kMediumReadCases) {
        SCOPED_TRACE(c.what);
        for (bool fromMedium : {true, false}) {
            SCOPED_TRACE(fromMedium ? "from the medium" : "as usual");
            FileHandle h = fromMedium ? sim.OpenReadFromMedium(path) : sim.OpenRead(path);
            ASSERT_NE(h, kNoFile);
            ASSERT_EQ(sim.Seek(h, c.position, SeekOrigin::Begin), c.position);
            // A position past the end leaves nothing to read; the clamp turns the negative
            // difference into 0.
            const auto left = static_cast<std::int32_t>(std::max<std::int64_t>(0, test::kMediumCaseFileSize - c.position));
            // The table states the result for reads from the medium. An ordinary read simply
            // returns what was asked for or what is left, whichever is smaller.
            const std::int32_t expected = fromMedium ? c.got : std::min(c.count, left);
            std::uint8_t* into = memory + c.bufferOffset;
            EXPECT_EQ(sim.Read(h, into, c.count), expected);
            if (expected < 0) {
                EXPECT_EQ(sim.GetLastError(), kErrorInvalidParameter);
                // A refused read must leave the position where it was, so that the caller can try
                // again with a proper buffer or size.
                EXPECT_EQ(sim.Seek(h, 0, SeekOrigin::Current), c.position);
            } else if (expected > 0) {
                const auto from = content.begin() + c.position;
                EXPECT_TRUE(std::equal(from, from + expected, into));
            }
            EXPECT_TRUE(sim.Close(h));
        }
    }
    ::operator delete(memory, std::align_val_t{4096});
}

TEST_F(SimPlatformTest, InjectedFaultsHitTheCountedCall) {
    FileHandle h = sim.CreateReadWrite("A:\\f.bin");
    // Of the next writes the second fails and the third works again, so the fault strikes one call
    // and does not stay on.
    sim.failWriteAt = 2;
    EXPECT_EQ(sim.Write(h, "a", 1), 1);
    EXPECT_EQ(sim.Write(h, "b", 1), -1);
    EXPECT_EQ(sim.Write(h, "c", 1), 1);
    sim.Seek(h, 0, SeekOrigin::Begin);
    char c;
    sim.failReadAt = 1;
    EXPECT_EQ(sim.Read(h, &c, 1), -1);
    EXPECT_EQ(sim.Read(h, &c, 1), 1);
    sim.Close(h);

    // The hook gets the name of the call and may throw out of it. The handle count below shows
    // that the exception left no handle open.
    sim.onCall = [](const std::string& call) {
        if (call == "OpenRead") throw std::bad_alloc();
    };
    EXPECT_THROW(sim.OpenRead("A:\\f.bin"), std::bad_alloc);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(SimPlatformTest, DeleteRemoveAndAttributes) {
    sim.PutFile("A:\\ro.txt", Fill(1), kDefaultDosTime, kAttrReadOnly | kAttrHidden);
    sim.PutFile("A:\\dir\\in.txt", Fill(1));
    EXPECT_FALSE(sim.DeleteFile("A:\\ro.txt"));
    EXPECT_EQ(sim.GetLastError(), 5u);
    EXPECT_FALSE(sim.DeleteFile("A:\\dir"));  // files only
    // in.txt was stored without making the directory first, so PutFile created it; it can be
    // removed only once that file is gone, as happens below.
    EXPECT_FALSE(sim.RemoveDirectory("A:\\dir"));  // not empty
    EXPECT_FALSE(sim.RemoveDirectory("A:\\ro.txt"));
    EXPECT_TRUE(sim.SetFileAttributes("A:\\ro.txt", kAttrNormal));
    EXPECT_EQ(sim.FileAttributes("A:\\ro.txt"), kAttrNormal);
    EXPECT_TRUE(sim.DeleteFile("A:\\ro.txt"));
    EXPECT_TRUE(sim.DeleteFile("A:\\dir\\in.txt"));
    EXPECT_TRUE(sim.SetFileAttributes("A:\\dir", kAttrNormal));
    // Setting normal attributes on a directory keeps it a directory, and the normal bit is not
    // stored beside the directory bit.
    EXPECT_EQ(sim.FileAttributes("A:\\dir"), kAttrDirectory);
    EXPECT_TRUE(sim.RemoveDirectory("A:\\dir"));
    EXPECT_TRUE(sim.ListDisk(floppy).empty());
}

TEST_F(SimPlatformTest, DirectoryWalkOrder) {
    sim.PutFile("A:\\b.txt", Fill(1));
    sim.PutFile("A:\\A.txt", Fill(1), kDefaultDosTime, kAttrHidden);
    sim.PutFile("A:\\sub\\c.txt", Fill(1));
    sim.MakeDirectory("A:\\sub\\empty");

    auto root = Walk(sim, "A:\\*.*");
    // Sorted by name, not by creation, as b.txt was stored before A.txt. Hidden files are
    // included, and the root has no "." or ".." entries, unlike the subdirectories below.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"A.txt", "b.txt", "sub"}));
    EXPECT_EQ(root[0].attributes, kAttrHidden);
    EXPECT_EQ(root[2].attributes, kAttrDirectory);
    EXPECT_EQ(Names(Walk(sim, "A:*.*")), Names(root));

    auto sub = Walk(sim, "A:\\sub\\*");
    EXPECT_EQ(Names(sub), (std::vector<std::string>{".", "..", "c.txt", "empty"}));
    EXPECT_EQ(sub[0].attributes, kAttrDirectory);
    EXPECT_EQ(sub[1].attributes, kAttrDirectory);
    EXPECT_EQ(Names(Walk(sim, "A:\\sub\\empty\\*.*")), (std::vector<std::string>{".", ".."}));

    // Null both when the directory is missing and when the name before the pattern is a file.
    EXPECT_EQ(sim.FindFirst("A:\\nodir\\*.*"), nullptr);
    EXPECT_EQ(sim.FindFirst("A:\\b.txt\\*.*"), nullptr);

    // The walk is a snapshot: deleting during it is harmless.
    auto search = sim.FindFirst("A:\\*.*");
    SearchEntry entry;
    ASSERT_TRUE(search->Next(entry));
    EXPECT_TRUE(sim.DeleteFile("A:\\b.txt"));
    ASSERT_TRUE(search->Next(entry));
    EXPECT_EQ(entry.name, "b.txt");

    // An empty root finds nothing.
    sim.Insert('A', sim.NewDisk());
    // Null, whereas the empty subdirectory above still yields its two dot entries.
    EXPECT_EQ(sim.FindFirst("A:\\*.*"), nullptr);
}

TEST_F(SimPlatformTest, StoredNamesCannotEscapeTheirDirectory) {
    // In turn: the root itself, an empty part, a parent step, a slash, a colon inside a name, a
    // closing backslash and a "." part. Set-up calls throw on these instead of returning an error.
    for (const std::string bad :
         {"A:\\", "A:\\a\\\\b", "A:\\a\\..\\b", "A:\\a/b", "A:\\a:b", "A:\\dir\\", "A:\\.\\x"}) {
        EXPECT_THROW(sim.PutFile(bad, Fill(1)), std::invalid_argument) << bad;
        EXPECT_THROW(sim.MakeDirectory(bad), std::invalid_argument) << bad;
    }
    // Paths are checked before anything is made: "A:\\a\\..\\b" must not leave "a" behind.
    EXPECT_TRUE(sim.ListDisk(floppy).empty());
    EXPECT_THROW(sim.PutFile("A:\\huge", Fill(kFloppyBytes + 1)), std::invalid_argument);
}

TEST_F(SimPlatformTest, TempFileNames) {
    sim.tempFileCounter = 0x1A2B;
    sim.PutFile("A:\\zip1A2B.TMP", {});  // taken: skipped
    std::string name;
    ASSERT_TRUE(sim.GetTempFileName("A:\\", "zip", name));
    // The counter is written in hexadecimal after the prefix. 1A2B is taken, so the name uses 1A2C
    // and the next call goes on with 1A2D.
    EXPECT_EQ(name, "A:\\zip1A2C.TMP");
    // The file is created empty along with the name, which reserves it, and its handle is closed
    // again.
    EXPECT_EQ(sim.FileContent(name), Bytes{});
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    std::vector<std::string> calls;
    sim.onCall = [&](const std::string& call) { calls.push_back(call); };
    ASSERT_TRUE(sim.GetTempFileName("A:\\", "zipper", name));  // three characters of the prefix
    EXPECT_EQ(name, "A:\\zip1A2D.TMP");
    // The work inside the call is not reported as calls of its own, so a hook that counts or fails
    // calls sees just this one.
    EXPECT_EQ(calls, (std::vector<std::string>{"GetTempFileName"}));
    sim.onCall = nullptr;

    sim.MakeDirectory("A:\\out");
    sim.tempFileCounter = 0xF;
    // The missing backslash is added, and the number is not padded: 0xF gives zipF. The counter
    // then stands at 0x10, which the next name uses.
    ASSERT_TRUE(sim.GetTempFileName("A:\\out", "zip", name));
    EXPECT_EQ(name, "A:\\out\\zipF.TMP");
    EXPECT_EQ(sim.tempFileCounter, 0x10);

    ASSERT_TRUE(sim.GetTempFileName("", "zip", name));  // root of the current drive
    EXPECT_EQ(name, "C:\\zip10.TMP");
    EXPECT_FALSE(sim.GetTempFileName("A:\\nodir", "zip", name));
    sim.Eject('A');
    EXPECT_FALSE(sim.GetTempFileName("A:\\", "zip", name));
}

TEST_F(SimPlatformTest, ShellDeleteRecordsWhereTheFileWent) {
    sim.PutFile("C:\\out\\a.zip", Fill(3));
    sim.PutFile("C:\\out\\b.zip", Fill(3));
    EXPECT_EQ(sim.ShellDelete("C:\\out\\a.zip", true), 0);
    EXPECT_EQ(sim.ShellDelete("C:\\out\\b.zip", false), 0);
    // Success is 0 here, so a missing file gives some other value; it must not appear in either
    // list below.
    EXPECT_NE(sim.ShellDelete("C:\\out\\none.zip", true), 0);
    EXPECT_FALSE(sim.Exists("C:\\out\\a.zip"));
    EXPECT_FALSE(sim.Exists("C:\\out\\b.zip"));
    // The flag decides the list: true sends the file to the recycled ones, false to those deleted
    // for good.
    EXPECT_EQ(sim.recycled, (std::vector<std::string>{"C:\\out\\a.zip"}));
    EXPECT_EQ(sim.deletedForGood, (std::vector<std::string>{"C:\\out\\b.zip"}));
}

TEST_F(SimPlatformTest, SharesHoldTheirOwnDisk) {
    sim.AddShare("\\\\srv\\share", 1000);
    sim.PutFile("\\\\srv\\share\\set\\b001.zip", Fill(400));
    // 1000 bytes less the 400 stored; the directory made on the way costs nothing.
    EXPECT_EQ(FreeEx("\\\\SRV\\share\\"), 600u);
    EXPECT_TRUE(sim.Exists("\\\\srv\\SHARE\\set\\B001.zip"));
    EXPECT_EQ(sim.ListDisk(sim.DiskAt("\\\\srv\\share\\x")),
              (std::vector<std::string>{"\\\\srv\\share\\set\\", "\\\\srv\\share\\set\\b001.zip"}));
    std::string label = "x";
    EXPECT_TRUE(sim.GetVolumeInformation("\\\\srv\\share\\", label));
    // A share without a label succeeds with an empty string, and the old "x" must be overwritten.
    EXPECT_EQ(label, "");
}

TEST_F(SimPlatformTest, UserInterfaceIsRecorded) {
    // With no answer function set, the box returns 0 but is still recorded.
    EXPECT_EQ(sim.MessageBox("text", "cap", 0x2001), 0);
    // Answers by style, so a test can give different replies to different boxes: 0x2011 gets 2,
    // others 1.
    sim.boxAnswer = [](const ShownBox& box) { return box.style == 0x2011 ? 2 : 1; };
    EXPECT_EQ(sim.MessageBox("last", "", 0x2011), 2);
    ASSERT_EQ(sim.boxes.size(), 2u);
    EXPECT_EQ(sim.boxes[0].text, "text");
    EXPECT_EQ(sim.boxes[0].caption, "cap");
    sim.ProcessMessages();
    sim.SetCursor(Cursor::HourGlass);
    sim.SetCursor(Cursor::Default);
    EXPECT_EQ(sim.processMessagesCalls, 1);
    EXPECT_EQ(sim.cursorChanges, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
}

TEST_F(SimPlatformTest, StringTableStartsBuiltInAndCanBeChanged) {
    // Guards the reads of the first row below; with an empty table the test stops here.
    ASSERT_GT(kBuiltInMessageCount, 0u);
    std::int32_t id = kBuiltInMessages[0].id;
    EXPECT_EQ(sim.LoadString(id), kBuiltInMessages[0].text);
    sim.SetString(id, "changed");
    EXPECT_EQ(sim.LoadString(id), "changed");
    sim.RemoveString(id);
    // Removing a string does not bring the built-in text back: the id now loads as empty, just
    // like an unknown one.
    EXPECT_EQ(sim.LoadString(id), "");
    EXPECT_EQ(BuiltInMessageText(id), std::string(kBuiltInMessages[0].text));  // the table itself is untouched
    EXPECT_EQ(sim.LoadString(-12345), "");
}

}  // namespace
}  // namespace qzs::sim
