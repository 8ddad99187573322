/*
 * Checks the wiping of a disk before it is reused. The fixture puts a labelled floppy in drive A:,
 * tests fill it with files and directories, and WipeDisk or WipeDirectory then empties it. Results
 * are read from the return value (0 done, -1 refused or failed, -2 cancelled), from what the
 * simulated disk still holds, and from the progress events, one per file. The host's cancel hook
 * runs at each event, so tests also use it to look at the disk in the middle of a wipe.
 */
#include <algorithm>
#include <new>

#include "unit/media/MediaFixture.h"

namespace qzs::test {
namespace {

// The host sees the code one higher than the internal constant, so comparing with
// kProgressFileErased itself would not match.
constexpr std::int32_t kFileErasedCode = kProgressFileErased + 1;

class DiskWipe : public MediaFixture {
protected:
    // DriveIndex counts from 0 for A:, the drive that holds the floppy.
    DiskWipe() : disk(InsertFloppy("PKBACK# 001")) { spanning.DriveIndex = 0; }

    void PutFiles(std::initializer_list<const char*> paths, std::uint32_t attributes = kAttrArchive) {
        for (const char* path : paths) sim.PutFile(path, sim::Bytes(300, 1), sim::kDefaultDosTime,
                                                   attributes);
    }
    // Counts by code, so other progress events would not disturb the number.
    std::size_t ErasedEvents() const {
        return static_cast<std::size_t>(std::count_if(
            host.progress.begin(), host.progress.end(),
            [](const ProgressEvent& e) { return e.code == kFileErasedCode; }));
    }

    // Identifies the disk itself, not the drive, so its content can be listed whatever the drive
    // holds. A test that changes disks must update it.
    sim::DiskId disk;
};

TEST_F(DiskWipe, EmptiesTheDiskDepthFirstWithOneEventPerFile) {
    sim.MakeDirectory("A:\\sub");
    sim.MakeDirectory("A:\\sub\\deeper");
    PutFiles({"A:\\a.txt", "A:\\b.txt", "A:\\sub\\c.txt", "A:\\sub\\deeper\\d.txt"});
    // What is still there at each event.
    std::vector<std::pair<bool, bool>> cAndSub;
    // Used here as a probe: it records the state at each event and returns 0 so that the wipe goes
    // on.
    host.cancelWhen = [&](const ProgressEvent&) {
        cAndSub.emplace_back(sim.Exists("A:\\sub\\c.txt"), sim.Exists("A:\\sub"));
        return std::uint8_t{0};
    };

    EXPECT_EQ(spanning.WipeDisk(), 0);
    EXPECT_TRUE(sim.ListDisk(disk).empty());
    // Four files give four events; the two directories are removed without one.
    ASSERT_EQ(host.progress.size(), 4u);
    for (const auto& e : host.progress) {
        EXPECT_EQ(e.code, kFileErasedCode);
        EXPECT_EQ(e.number, 0);
        EXPECT_EQ(e.text, "");
    }
    // c.txt went while sub was still there: contents before their directory.
    EXPECT_NE(std::find(cAndSub.begin(), cAndSub.end(), std::make_pair(false, true)),
              cAndSub.end());
    // The root and the label stay.
    EXPECT_TRUE(sim.Exists("A:\\"));
    EXPECT_EQ(sim.Disk(disk).label, "PKBACK# 001");
}

TEST_F(DiskWipe, ProtectingAttributesDoNotKeepAnythingFromGoing) {
    for (const std::uint32_t attributes :
         {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrReadOnly | kAttrHidden | kAttrSystem}) {
        sim.MakeDirectory("A:\\dir");
        PutFiles({"A:\\x.sys", "A:\\dir\\y.txt"}, attributes);
        // Set after the file is in place, so that the directory is protected as well as its
        // content.
        sim.SetFileAttributes("A:\\dir", kAttrDirectory | attributes);
        host.progress.clear();

        EXPECT_EQ(spanning.WipeDisk(), 0) << attributes;
        EXPECT_TRUE(sim.ListDisk(disk).empty()) << attributes;
        EXPECT_EQ(ErasedEvents(), 2u) << attributes;
    }
}

TEST_F(DiskWipe, DisksWithoutFilesRaiseNoEvent) {
    EXPECT_EQ(spanning.WipeDisk(), 0);  // empty disk

    // Parents are listed before their children because each directory is made separately.
    for (const char* dir : {"A:\\x", "A:\\x\\y", "A:\\x\\y\\z", "A:\\w"}) sim.MakeDirectory(dir);
    EXPECT_EQ(spanning.WipeDisk(), 0);
    EXPECT_TRUE(sim.ListDisk(disk).empty());
    EXPECT_TRUE(host.progress.empty());
}

TEST_F(DiskWipe, ACancelStopsAtOnceAndOnlyAFlagOfOneCancels) {
    const struct {
        // What the host's hook returns; just the value 1 cancels, and other nonzero values let the
        // wipe go on.
        std::uint8_t flag;
        std::int32_t result;
        std::size_t left;
        // With three files, a flag of 1 stops after the first is erased and reported: one event,
        // two files left, result -2. The other flags let all three go.
        std::size_t events;
    } cases[] = {{1, -2, 2, 1}, {2, 0, 0, 3}, {255, 0, 0, 3}};
    for (const auto& c : cases) {
        PutFiles({"A:\\a.txt", "A:\\b.txt", "A:\\c.txt"});
        host.progress.clear();
        host.cancelWhen = [&](const ProgressEvent&) { return c.flag; };
        EXPECT_EQ(spanning.WipeDisk(), c.result) << int(c.flag);
        EXPECT_EQ(sim.ListDisk(disk).size(), c.left) << int(c.flag);
        EXPECT_EQ(host.progress.size(), c.events) << int(c.flag);
        sim.Eject('A');
        // The cancelled round leaves files behind, so the next one starts on a fresh disk, and the
        // member follows it so that ListDisk looks at the right one.
        sim.Insert('A', disk = sim.NewDisk());
    }
}

TEST_F(DiskWipe, OnlyRemovableAndCdRomDrivesAreWiped) {
    const struct {
        std::uint32_t kind;
        std::int32_t result;
    } cases[] = {
        {kDriveUnknown, -1}, {kDriveNoRootDir, -1}, {kDriveFixed, -1}, {kDriveRemote, -1},
        {kDriveRamDisk, -1}, {kDriveRemovable, 0},  {kDriveCdRom, 0},
    };
    for (const auto& c : cases) {
        PutFiles({"A:\\a.txt"});
        sim.SetDriveKind('A', c.kind);
        host.progress.clear();
        // A refused kind returns -1 with the file untouched and no event, so the kind is checked
        // before anything is erased.
        EXPECT_EQ(spanning.WipeDisk(), c.result) << "kind " << c.kind;
        EXPECT_EQ(sim.ListDisk(disk).empty(), c.result == 0) << "kind " << c.kind;
        if (c.result != 0) {
            EXPECT_TRUE(host.progress.empty()) << "kind " << c.kind;
        }
    }
}

TEST_F(DiskWipe, TheDriveIndexNamesTheDrive) {
    sim.AddDrive('B', kDriveRemovable);
    const sim::DiskId other = sim.NewDisk();
    sim.Insert('B', other);
    sim.PutFile("B:\\b.txt", sim::Bytes(10, 2));
    PutFiles({"A:\\a.txt"});

    // Index 1 is B:. Both drives hold a file, so wiping the wrong one would show on either side.
    spanning.DriveIndex = 1;
    EXPECT_EQ(spanning.WipeDisk(), 0);
    EXPECT_TRUE(sim.ListDisk(other).empty());
    EXPECT_TRUE(sim.Exists("A:\\a.txt"));

    // Valid indexes run from 0 to 25 for A: to Z:; 26 would already be the character after Z. The
    // wipe must refuse these before it builds a path, hence the empty list of touched paths.
    for (const std::int32_t index : {-1, 26, 0x7FFFFFFF}) {
        spanning.DriveIndex = index;
        sim.touched.clear();
        EXPECT_EQ(spanning.WipeDisk(), -1) << index;
        EXPECT_TRUE(sim.touched.empty()) << index;
    }
    EXPECT_TRUE(sim.Exists("A:\\a.txt"));
}

TEST_F(DiskWipe, AWriteProtectedDiskStaysAsItWasButEveryFileIsReported) {
    PutFiles({"A:\\a.txt", "A:\\b.txt"});
    sim.Disk(disk).writeProtected = true;
    // A file that cannot be deleted does not end the walk or change the result, so 0 does not
    // prove that the disk is empty, and an event does not prove that its file is gone.
    EXPECT_EQ(spanning.WipeDisk(), 0);
    EXPECT_EQ(sim.ListDisk(disk).size(), 2u);
    EXPECT_EQ(ErasedEvents(), 2u);
}

TEST_F(DiskWipe, AFailureInsideTheWalkEndsItWithMinusOne) {
    sim.MakeDirectory("A:\\sub");
    PutFiles({"A:\\sub\\c.txt"});
    sim.onCall = [](const std::string& call) {
        if (call == "DeleteFile") throw std::bad_alloc();
    };
    // The exception is turned into -1 and does not reach the caller.
    EXPECT_EQ(spanning.WipeDisk(), -1);
    sim.onCall = nullptr;
    // The failing level's parent stopped too: sub was not removed.
    EXPECT_TRUE(sim.Exists("A:\\sub"));
}

TEST_F(DiskWipe, NeverLeavesTheTreeItWasGiven) {
    sim.MakeDirectory("A:\\sub");
    PutFiles({"A:\\keep.txt", "A:\\sub\\c.txt", "C:\\victim.txt", "D:\\victim.txt"});
    // Names a directory search on a damaged or hostile disk might yield.
    const std::vector<SearchEntry> hostile = {
        {"..", kAttrDirectory},
        {".", kAttrDirectory},
        {"", kAttrDirectory},
        {"", kAttrArchive},
        {". ", kAttrDirectory},
        {"...", kAttrDirectory},
        {".. ", kAttrDirectory},
        {"..\\keep.txt", kAttrArchive},
        {"../keep.txt", kAttrArchive},
        {"x\\..\\..\\keep.txt", kAttrArchive},
        {"C:\\victim.txt", kAttrArchive},
        {"C:victim.txt", kAttrArchive},
        {"\\\\server\\share", kAttrDirectory},
        {std::string("\0", 1), kAttrDirectory},
        {std::string("a\0b", 3), kAttrArchive},
        {"*", kAttrDirectory},
        {"?.txt", kAttrArchive},
        // A junction: whatever it points at is not part of this disk.
        {"link", kAttrDirectory | 0x400},
    };
    // These entries are added to what the search of this directory yields, so the walk meets them
    // beside the real c.txt.
    sim.extraEntries["A:\\sub\\*.*"] = hostile;
    // Bait behind the junction: it would come up only if the walk searched inside the link.
    sim.extraEntries["A:\\sub\\link\\*.*"] = {{"target.txt", kAttrArchive}};

    EXPECT_EQ(spanning.WipeDirectory("A:\\sub"), 0);
    EXPECT_FALSE(sim.Exists("A:\\sub\\c.txt"));
    // The directory it was given stays, only its contents go.
    EXPECT_TRUE(sim.Exists("A:\\sub"));
    EXPECT_TRUE(sim.Exists("A:\\keep.txt"));
    EXPECT_TRUE(sim.Exists("C:\\victim.txt"));
    EXPECT_TRUE(sim.Exists("D:\\victim.txt"));
    // The one event is for c.txt. Rejected names raise none, and neither does the link.
    EXPECT_EQ(ErasedEvents(), 1u);
    for (const std::string& path : sim.touched) {
        // The prefix includes the final backslash, so it also rules out any access to sub itself
        // or to a neighbour whose name merely starts with sub.
        EXPECT_EQ(path.rfind("A:\\sub\\", 0), 0u) << path;
        // Names with an embedded zero must be dropped whole, since a system call would cut the
        // path there and act on a different one.
        EXPECT_EQ(path.find('\0'), std::string::npos);
    }
    EXPECT_EQ(std::count(sim.touched.begin(), sim.touched.end(), "A:\\sub\\link\\*.*"), 0);
    // The link itself goes like an empty directory.
    EXPECT_EQ(std::count(sim.touched.begin(), sim.touched.end(), "A:\\sub\\link"), 2);
}

}  // namespace
}  // namespace qzs::test
