// The POSIX platform against the real system: mount points, free space,
// large files, DOS times in real time zones, links in directory walks, the
// trash, and questions on a terminal.
#include "platform/posix/PosixPlatform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "platform/posix/MountTable.h"
#include "platform/posix/TerminalBox.h"
#include "unit/platform/TempDirectory.h"
#include "support/TempNameShape.h"
#include "support/TestHome.h"

namespace qzs::posix {
namespace {

using test::TempDirectory;
using test::TestHome;

// The mount point as df, an independent tool, reports it.
std::optional<std::string> MountPointByDf(const std::string& path) {
    const std::string command = "df --output=target '" + path + "' 2>/dev/null | tail -n 1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    char line[4096] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    if (!read) return std::nullopt;
    std::string target(line);
    while (!target.empty() && (target.back() == '\n' || target.back() == ' ')) target.pop_back();
    if (target.empty() || target[0] != '/') return std::nullopt;
    return target == "/" ? target : target + "/";
}

dev_t DeviceOf(const std::string& path) {
    struct stat facts {};
    ::stat(path.c_str(), &facts);
    return facts.st_dev;
}

// A tmpfs of its own at /dev/shm gives a second filesystem to measure.
bool SeparateShm() {
    struct stat shm {}, root {};
    return ::stat("/dev/shm", &shm) == 0 && ::stat("/", &root) == 0 && shm.st_dev != root.st_dev &&
           ::access("/dev/shm", W_OK) == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class PosixPlatformTest : public ::testing::Test {
protected:
    PosixPlatform platform;
    TempDirectory dir;
};

// ---- Working memory ----------------------------------------------------

TEST_F(PosixPlatformTest, WorkingMemoryIsWritableAndLargeRegionsSitOnLargePageBoundaries) {
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    for (const std::size_t size : {std::size_t{4096}, 3 * std::size_t{4096}, kLargePage, 3 * kLargePage}) {
        SCOPED_TRACE(size);
        auto* at = static_cast<unsigned char*>(platform.AllocateWorkingMemory(size));
        ASSERT_NE(at, nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        EXPECT_EQ(address % (size >= kLargePage ? kLargePage : 4096), 0u);
        // Every page is there, fresh, to the last byte.
        for (std::size_t i = 0; i < size; i += 4096) ASSERT_EQ(at[i], 0) << i;
        EXPECT_EQ(at[size - 1], 0);
        std::memset(at, 0xA5, size);
        EXPECT_EQ(at[size - 1], 0xA5);
        platform.FreeWorkingMemory(at, size);
    }
}

// ---- Paths and drive roots ---------------------------------------------

TEST_F(PosixPlatformTest, DriveRootIsTheMountPointOfWhatHoldsThePath) {
    const std::string file = dir.Put("a.zip", "x");
    const auto expected = MountPointByDf(dir.path());
    ASSERT_TRUE(expected.has_value());
    // An existing file, a target that does not exist yet, and one whose
    // directories do not exist yet all lie on the directory's filesystem.
    for (const std::string& path :
         {file, dir / "new.zip", dir / "no/such/dirs/set.zip", dir.path() + "/"}) {
        SCOPED_TRACE(path);
        const std::string root = platform.DriveRootOf(path);
        EXPECT_EQ(root, *expected);
        EXPECT_EQ(DeviceOf(root), DeviceOf(dir.path()));
    }
}

TEST_F(PosixPlatformTest, RelativePathsAndTheEmptyPathResolveAgainstTheCurrentDirectory) {
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string relative = platform.DriveRootOf("sub/../x.zip");
    const std::string empty = platform.DriveRootOf("");
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, MountPointByDf(dir.path()).value_or("?"));
    EXPECT_EQ(empty, relative);
}

TEST_F(PosixPlatformTest, TargetOnAnotherFilesystemGetsThatFilesystemsRootAndSpace) {
    if (!SeparateShm()) GTEST_SKIP() << "no separate writable tmpfs at /dev/shm";
    const std::string root = platform.DriveRootOf("/dev/shm/qzs-no-such-dir/set.zip");
    EXPECT_EQ(root, MountPointByDf("/dev/shm").value_or("?"));
    EXPECT_EQ(root, "/dev/shm/");
    EXPECT_EQ(platform.DriveRootOf("/dev/shm"), "/dev/shm/");
    // A link to a file there is a name in this directory, where the volumes
    // next to it go; a link to a directory there is that directory.
    TempDirectory there("/dev/shm");
    const std::string far = there.Put("far.zip", "x");
    ASSERT_EQ(::symlink(far.c_str(), (dir / "link.zip").c_str()), 0);
    ASSERT_EQ(::symlink(there.path().c_str(), (dir / "dirlink").c_str()), 0);
    EXPECT_EQ(platform.DriveRootOf(dir / "link.zip"), platform.DriveRootOf(dir.path()));
    EXPECT_EQ(platform.DriveRootOf(dir / "dirlink"), "/dev/shm/");
    EXPECT_EQ(platform.DriveRootOf(dir / "dirlink/new.zip"), "/dev/shm/");

    std::uint64_t freeBytes = 0, totalBytes = 0, otherFree = 0, otherTotal = 0;
    ASSERT_TRUE(platform.GetDiskFreeSpaceEx(root, freeBytes, totalBytes));
    ASSERT_TRUE(platform.GetDiskFreeSpaceEx(platform.DriveRootOf(dir.path()), otherFree,
                                            otherTotal));
    struct statvfs shm {};
    ASSERT_EQ(::statvfs("/dev/shm", &shm), 0);
    EXPECT_EQ(totalBytes, static_cast<std::uint64_t>(shm.f_blocks) * shm.f_frsize);
    EXPECT_NE(totalBytes, otherTotal);
    EXPECT_LE(freeBytes, totalBytes);
}

// Runs check in a child process with a mount namespace of its own, in which
// a tmpfs of one MiB is mounted at mountPoint; the mount disappears with the
// child. The check returns what went wrong ("" for nothing). nullopt when
// the system does not allow the mount (no privilege for it).
std::optional<std::string> WithSmallTmpfs(const std::string& mountPoint,
                                          const std::function<std::string()>& check) {
    int report[2];
    if (::pipe(report) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        std::string result;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            result = "\x01";
        } else {
            result = check();
        }
        ::write(report[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string result;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (result == "\x01") return std::nullopt;
    return result;
}

TEST_F(PosixPlatformTest, TheMountTableFollowsEveryMountAndUnmount) {
    // The table is kept between reads; a mount or an unmount must show at
    // the next read all the same, and so must the table of a new process.
    const std::string mountPoint = std::filesystem::canonical(dir.path()).string() + "/outer";
    std::filesystem::create_directory(mountPoint);
    const auto listed = [](const std::string& point) {
        for (const MountEntry& entry : ReadMountTable()) {
            if (entry.mountPoint == point) return true;
        }
        return false;
    };
    EXPECT_FALSE(listed(mountPoint));  // read (and kept) before the child is forked
    const auto outcome = WithSmallTmpfs(mountPoint, [&]() -> std::string {
        std::ostringstream problems;
        if (!listed(mountPoint)) problems << "the child's own mount is missing; ";
        const std::string inner = mountPoint + "/inner";
        std::filesystem::create_directory(inner);
        for (int round = 0; round < 3; ++round) {
            if (::mount("tmpfs", inner.c_str(), "tmpfs", 0, "size=64k") != 0) return "mount failed";
            if (!listed(inner) || !listed(inner)) problems << "a new mount is missing; ";
            if (::umount(inner.c_str()) != 0) return "umount failed";
            if (listed(inner) || listed(inner)) problems << "an unmounted one is listed; ";
        }
        return problems.str();
    });
    if (!outcome) GTEST_SKIP() << "mounting needs privileges this run does not have";
    EXPECT_EQ(*outcome, "");
    EXPECT_FALSE(listed(mountPoint)) << "the child's mount shows outside its namespace";
}

TEST_F(PosixPlatformTest, ASmallMountIsADriveOfItsOwnWithExactSpace) {
    // A space in the mount point is escaped in the kernel's mount table.
    const std::string mountPoint =
        std::filesystem::canonical(dir.path()).string() + "/usb stick";
    std::filesystem::create_directory(mountPoint);
    const auto outcome = WithSmallTmpfs(mountPoint, [&]() -> std::string {
        std::ostringstream problems;
        PosixPlatform os;
        const std::string root = os.DriveRootOf(mountPoint + "/sets/backup.zip");
        if (root != mountPoint + "/") problems << "root " << root << "; ";
        if (os.GetDriveType(root) != kDriveFixed) problems << "kind; ";
        // The kernel's table itself, where the space is written as \040.
        std::string listed;
        struct stat facts {};
        ::stat(mountPoint.c_str(), &facts);
        if (!MountPointOf(mountPoint + "/sets", facts.st_dev, listed) || listed != mountPoint) {
            problems << "table shows " << listed << "; ";
        }
        if (FilesystemTypeAt(root) != "tmpfs") problems << "type " << FilesystemTypeAt(root) << "; ";
        std::uint64_t freeBefore = 0, total = 0, freeAfter = 0;
        if (!os.GetDiskFreeSpaceEx(root, freeBefore, total)) problems << "space; ";
        if (total != 1u << 20) problems << "total " << total << "; ";

        const FileHandle file = os.CreateReadWrite(mountPoint + "/a.bin");
        const std::string quarter(256 * 1024, 'q');
        if (os.Write(file, quarter.data(), static_cast<std::int32_t>(quarter.size())) !=
            static_cast<std::int32_t>(quarter.size())) {
            problems << "write; ";
        }
        os.GetDiskFreeSpaceEx(root, freeAfter, total);
        if (freeAfter != freeBefore - quarter.size()) {
            problems << "free " << freeBefore << " -> " << freeAfter << "; ";
        }
        // Filling it up: the write that does not fit fails as a whole.
        std::int32_t result = 0;
        for (int i = 0; i < 8 && result >= 0; ++i) {
            result = os.Write(file, quarter.data(), static_cast<std::int32_t>(quarter.size()));
        }
        if (result != -1) problems << "a full disk took every write; ";
        if (os.GetLastError() != 112) problems << "error " << os.GetLastError() << "; ";
        os.Close(file);
        return problems.str();
    });
    if (!outcome) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    EXPECT_EQ(*outcome, "");
}

TEST_F(PosixPlatformTest, OnlyTheSlashDelimitsAndThereAreNoDriveParts) {
    EXPECT_TRUE(platform.IsPathDelimiter('/'));
    EXPECT_FALSE(platform.IsPathDelimiter('\\'));
    EXPECT_FALSE(platform.IsPathDelimiter(':'));
    EXPECT_EQ(platform.PathSeparator(), '/');
    EXPECT_EQ(platform.DrivePartOf("/mnt/usb/a.zip"), "");
    EXPECT_EQ(platform.DrivePartOf("A:/a.zip"), "");
}

// ---- Drives and volumes ----------------------------------------------------

TEST_F(PosixPlatformTest, DriveKinds) {
    const std::string file = dir.Put("f", "x");
    struct Case {
        std::string root;
        std::uint32_t kind;
    } cases[] = {
        {platform.DriveRootOf(dir.path()), kDriveFixed},
        {"", kDriveFixed},  // the current directory's filesystem
        {dir.path() + "/", kDriveFixed},
        {dir / "missing/", kDriveNoRootDir},
        {file, kDriveNoRootDir},  // a file is no root
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform.GetDriveType(c.root), c.kind) << c.root;
    }
    EXPECT_EQ(platform.GetLogicalDrives(), 0u);
}

TEST_F(PosixPlatformTest, TheKindOfADriveFollowsItsRootAwayAndBack) {
    // The kind found for a root stands for that very directory only: a
    // root removed, replaced by a file or made anew is looked at again.
    const std::string root = dir / "root/";
    ASSERT_EQ(::mkdir((dir / "root").c_str(), 0755), 0);
    EXPECT_EQ(platform.GetDriveType(root), kDriveFixed);
    ASSERT_EQ(::rmdir((dir / "root").c_str()), 0);
    EXPECT_EQ(platform.GetDriveType(root), kDriveNoRootDir);
    // Nor is the label of a root that is gone read from what was seen of it.
    std::string label;
    EXPECT_FALSE(platform.GetVolumeInformation(root, label));
    dir.Put("root", "x");
    EXPECT_EQ(platform.GetDriveType(root), kDriveNoRootDir);
    ASSERT_EQ(::unlink((dir / "root").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "root").c_str(), 0755), 0);
    EXPECT_EQ(platform.GetDriveType(root), kDriveFixed);
}

TEST_F(PosixPlatformTest, SpaceQueriesAgreeWithEachOtherAndFailForAMissingRoot) {
    const std::string root = platform.DriveRootOf(dir.path());
    EXPECT_TRUE(platform.HasDiskFreeSpaceEx());
    std::uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(platform.GetDiskFreeSpaceEx(root, freeBytes, totalBytes));
    EXPECT_GT(totalBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);

    std::uint32_t sectors = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    ASSERT_TRUE(platform.GetDiskFreeSpace(root, sectors, bytesPerSector, freeClusters,
                                          totalClusters));
    const std::uint64_t clusterBytes = std::uint64_t{sectors} * bytesPerSector;
    ASSERT_GT(clusterBytes, 0u);
    // Equal unless the counts were clamped to 32 bits.
    if (totalClusters < 0xFFFFFFFFu) {
        EXPECT_EQ(clusterBytes * totalClusters, totalBytes);
    }

    std::uint64_t unused = 0;
    EXPECT_FALSE(platform.GetDiskFreeSpaceEx(dir / "missing/", unused, unused));
    EXPECT_EQ(platform.GetLastError(), 2u);
}

TEST_F(PosixPlatformTest, VolumesHaveAnEmptyLabelAndCannotBeLabelled) {
    std::string label = "old";
    EXPECT_TRUE(platform.GetVolumeInformation(platform.DriveRootOf(dir.path()), label));
    EXPECT_EQ(label, "");
    label = "kept";
    EXPECT_FALSE(platform.GetVolumeInformation(dir / "missing/", label));
    EXPECT_EQ(label, "kept");
    EXPECT_EQ(platform.GetLastError(), 2u);
    EXPECT_FALSE(platform.SetVolumeLabel("/", "PKBACK# 001"));
}

TEST_F(PosixPlatformTest, ErrorModeIsRememberedOnly) {
    EXPECT_EQ(platform.SetErrorMode(kSemFailCriticalErrors), 0u);
    EXPECT_EQ(platform.SetErrorMode(0), kSemFailCriticalErrors);
    EXPECT_EQ(platform.SetErrorMode(0), 0u);
}

TEST(Win32ErrorFromErrnoTest, MapsTheErrorsTheCoreCanMeet) {
    const std::pair<int, std::uint32_t> cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5},  {EBUSY, 32},
        {ENOSPC, 112}, {EROFS, 19}, {EIO, 31},  {EXDEV, 31},
    };
    for (const auto& [error, code] : cases) EXPECT_EQ(Win32ErrorFromErrno(error), code) << error;
}

// ---- Files -------------------------------------------------------------------

TEST_F(PosixPlatformTest, FilesBeyondTwoGigabytesAreAddressedIn64Bits) {
    const std::int64_t far = (3ll << 30) + 5;  // past both 2 GiB and 4 GiB - 1 GiB
    const FileHandle out = platform.CreateReadWrite(dir / "big.bin");
    ASSERT_NE(out, kNoFile);
    // Sparse: only the last bytes take room on disk.
    ASSERT_EQ(platform.Seek(out, far, SeekOrigin::Begin), far);
    ASSERT_EQ(platform.Write(out, "tail", 4), 4);
    EXPECT_EQ(platform.GetFileSize(out), far + 4);
    EXPECT_EQ(platform.Seek(out, -4, SeekOrigin::End), far);
    EXPECT_EQ(platform.Seek(out, 0, SeekOrigin::Current), far);
    char back[4] = {};
    EXPECT_EQ(platform.Read(out, back, 4), 4);
    EXPECT_EQ(std::string(back, 4), "tail");
    EXPECT_TRUE(platform.Close(out));
}

TEST_F(PosixPlatformTest, TheSizeOfAFileOpenedForReadingFollowsTheFile) {
    // The size found on opening answers the first question right after it;
    // a file that grew since, or another file under the same handle
    // number, is asked afresh.
    std::ofstream(dir / "a.bin", std::ios::binary) << std::string(100, 'a');
    std::ofstream(dir / "b.bin", std::ios::binary) << std::string(200, 'b');
    const FileHandle a = platform.OpenRead(dir / "a.bin");
    ASSERT_NE(a, kNoFile);
    EXPECT_EQ(platform.GetFileSize(a), 100);
    std::ofstream(dir / "a.bin", std::ios::binary | std::ios::app) << std::string(50, 'a');
    EXPECT_EQ(platform.GetFileSize(a), 150);
    EXPECT_TRUE(platform.Close(a));

    // Opened and closed unasked: the number goes to the next file made.
    const FileHandle opened = platform.OpenRead(dir / "a.bin");
    ASSERT_NE(opened, kNoFile);
    EXPECT_TRUE(platform.Close(opened));
    const FileHandle out = platform.CreateReadWrite(dir / "c.bin");
    ASSERT_NE(out, kNoFile);
    ASSERT_EQ(platform.Write(out, "four", 4), 4);
    EXPECT_EQ(platform.GetFileSize(out), 4);
    EXPECT_TRUE(platform.Close(out));
    const FileHandle b = platform.OpenRead(dir / "b.bin");
    ASSERT_NE(b, kNoFile);
    EXPECT_EQ(platform.GetFileSize(b), 200);
    EXPECT_TRUE(platform.Close(b));
}

TEST_F(PosixPlatformTest, OpenReadRefusesWhatIsNotARegularFileWithoutBlocking) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open for reading.
    EXPECT_EQ(platform.OpenRead(dir / "fifo"), kNoFile);
    EXPECT_EQ(platform.OpenRead(dir.path()), kNoFile);
    EXPECT_EQ(platform.GetLastError(), 5u);
}

TEST_F(PosixPlatformTest, MissingFileAndMissingDirectoryAreTwoErrors) {
    dir.Put("plain", "x");
    struct Case {
        std::string path;
        std::uint32_t error;
    } cases[] = {
        {dir / "missing.zip", 2},
        {dir / "missing/a.zip", 3},
        {dir / "plain/a.zip", 3},  // a file where a directory should be
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform.OpenRead(c.path), kNoFile);
        EXPECT_EQ(platform.GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(platform.CreateReadWrite(dir / "missing/a.zip"), kNoFile);
    EXPECT_EQ(platform.GetLastError(), 3u);
}

TEST_F(PosixPlatformTest, ReadOnlyMeansNoWriteBitsAndNormalGivesTheOwnerWriteBack) {
    const std::string file = dir.Put("f.txt", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_TRUE(platform.SetFileAttributes(file, kAttrReadOnly));
    struct stat facts {};
    ::stat(file.c_str(), &facts);
    EXPECT_EQ(facts.st_mode & 0777, 0444u);
    FileFacts found;
    ASSERT_TRUE(platform.FindFile(file, found));
    EXPECT_EQ(found.attributes, kAttrArchive | kAttrReadOnly);

    ASSERT_TRUE(platform.SetFileAttributes(file, kAttrNormal));
    ::stat(file.c_str(), &facts);
    EXPECT_EQ(facts.st_mode & 0777, 0644u);
    ASSERT_TRUE(platform.FindFile(file, found));
    EXPECT_EQ(found.attributes, kAttrArchive);
}

// ---- DOS times -------------------------------------------------------------

class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (previous_) ::setenv("TZ", previous_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

constexpr std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
           static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST_F(PosixPlatformTest, DosTimesAreLocalTimeInTheProcessZone) {
    // POSIX zone rules need no zone database.
    const char* const kUtc = "UTC0";
    const char* const kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
    struct Case {
        const char* zone;
        std::uint32_t dosTime;
        std::int64_t unixTime;
    } cases[] = {
        {kUtc, Dos(2024, 6, 15, 10, 20, 30), 1718446830},
        {kCentralEurope, Dos(2024, 6, 15, 10, 20, 30), 1718446830 - 2 * 3600},   // summer
        {kCentralEurope, Dos(2024, 1, 15, 10, 20, 30), 1705314030 - 1 * 3600},   // winter
        {kUtc, Dos(1980, 1, 1, 0, 0, 0), 315532800},
        {kUtc, Dos(2107, 12, 31, 23, 59, 58), 4354819198},
    };
    const std::string file = dir.Put("t", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ZoneScope zone(c.zone);
        const FileHandle handle = platform.OpenRead(file);
        ASSERT_NE(handle, kNoFile);
        ASSERT_TRUE(platform.SetFileDosTime(handle, c.dosTime));
        struct stat facts {};
        ::fstat(static_cast<int>(handle), &facts);
        EXPECT_EQ(facts.st_mtim.tv_sec, c.unixTime);
        std::uint32_t back = 0;
        EXPECT_TRUE(platform.GetFileDosTime(handle, back));
        EXPECT_EQ(back, c.dosTime);
        platform.Close(handle);
        FileFacts found;
        ASSERT_TRUE(platform.FindFile(file, found));
        EXPECT_EQ(found.dosTime, c.dosTime);
    }
}

TEST_F(PosixPlatformTest, TimesOutsideTheDosRangeAreClampedAndOddSecondsRoundDown) {
    ZoneScope zone("UTC0");
    struct Case {
        std::int64_t unixTime;
        std::uint32_t dosTime;
    } cases[] = {
        {0, Dos(1980, 1, 1, 0, 0, 0)},                       // 1970
        {315532799, Dos(1980, 1, 1, 0, 0, 0)},               // the last second of 1979
        {4354819199 + 1, Dos(2107, 12, 31, 23, 59, 58)},     // 2108
        {1718446831, Dos(2024, 6, 15, 10, 20, 30)},          // :31 -> :30
    };
    for (const Case& c : cases) EXPECT_EQ(DosTimeFromUnix(c.unixTime), c.dosTime) << c.unixTime;
}

TEST_F(PosixPlatformTest, DosValuesThatNameNoMomentAreRefusedAndLeaveTheTime) {
    ZoneScope zone("UTC0");
    const std::string file = dir.Put("t", "x");
    const FileHandle handle = platform.OpenRead(file);
    ASSERT_NE(handle, kNoFile);
    ASSERT_TRUE(platform.SetFileDosTime(handle, Dos(2024, 6, 15, 10, 20, 30)));
    const std::uint32_t invalid[] = {
        0,                                   // month 0, day 0
        Dos(2024, 13, 1, 0, 0, 0),
        Dos(2023, 2, 29, 0, 0, 0),           // no leap year
        Dos(2024, 4, 31, 0, 0, 0),
        Dos(2024, 6, 15, 24, 0, 0),
        Dos(2024, 6, 15, 10, 60, 0),
        (Dos(2024, 6, 15, 10, 20, 0) | 30),  // 60 seconds
    };
    for (std::uint32_t value : invalid) {
        EXPECT_FALSE(platform.SetFileDosTime(handle, value)) << std::hex << value;
        EXPECT_EQ(platform.GetLastError(), 87u);
    }
    std::uint32_t back = 0;
    EXPECT_TRUE(platform.GetFileDosTime(handle, back));
    EXPECT_EQ(back, Dos(2024, 6, 15, 10, 20, 30));
    platform.Close(handle);
}

// ---- Directory walks and links -------------------------------------------

TEST_F(PosixPlatformTest, WalksNeverFollowALinkOutOfTheTree) {
    TempDirectory outside;
    const std::string kept = outside.Put("keep.txt", "precious");
    ::chmod(kept.c_str(), 0644);
    std::filesystem::create_directory(dir / "tree");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "tree/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink(kept.c_str(), (dir / "tree/filelink").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "tree/dangling").c_str()), 0);

    auto search = platform.FindFirst(dir / "tree/*.*");
    ASSERT_NE(search, nullptr);
    std::map<std::string, std::uint32_t> seen;
    SearchEntry entry;
    while (search->Next(entry)) seen[entry.name] = entry.attributes;
    // "." and ".." come as the system yields them; every link is a file.
    EXPECT_EQ(seen["."], kAttrDirectory);
    EXPECT_EQ(seen[".."], kAttrDirectory);
    for (const char* link : {"dirlink", "filelink", "dangling"}) {
        ASSERT_TRUE(seen.count(link)) << link;
        EXPECT_EQ(seen[link] & kAttrDirectory, 0u) << link;
    }
    EXPECT_EQ(seen.size(), 5u);

    // What a wipe does with each file: attributes normal, then delete.
    for (const char* link : {"dirlink", "filelink", "dangling"}) {
        const std::string path = dir / "tree/" + link;
        EXPECT_TRUE(platform.SetFileAttributes(path, kAttrReadOnly)) << link;
        EXPECT_TRUE(platform.DeleteFile(path)) << link;
    }
    EXPECT_EQ(ReadAll(kept), "precious");
    struct stat facts {};
    ::stat(kept.c_str(), &facts);
    EXPECT_EQ(facts.st_mode & 0777, 0644u);  // the link's target kept its mode
    EXPECT_TRUE(platform.RemoveDirectory(dir / "tree"));
}

TEST_F(PosixPlatformTest, FindFileSeesADanglingLinkAsAFile) {
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    FileFacts found;
    ASSERT_TRUE(platform.FindFile(dir / "dangling", found));
    EXPECT_EQ(found.attributes & kAttrDirectory, 0u);
    EXPECT_EQ(platform.ShellDelete(dir / "dangling", false), 0);
    EXPECT_FALSE(platform.FindFile(dir / "dangling", found));
}

// ---- Temporary names -------------------------------------------------------

TEST_F(PosixPlatformTest, TempNamesUseThreeCharactersOfThePrefixAndTheCurrentDirectoryForEmpty) {
    std::string name;
    ASSERT_TRUE(platform.GetTempFileName(dir.path(), "zipper", name));
    EXPECT_TRUE(test::IsTempFileName(name, dir.path() + "/zip")) << name;

    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::string here;
    const bool made = platform.GetTempFileName("", "zip", here);
    std::filesystem::current_path(previous);
    ASSERT_TRUE(made);
    EXPECT_TRUE(test::IsTempFileName(here, "zip")) << here;
    EXPECT_TRUE(std::filesystem::exists(dir / here));
}

// ---- Trash -------------------------------------------------------------------

// The test program's private home (TestHome.h) holds the trash.
class PosixTrashTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(TestHome().empty()); }
    std::string TrashDir() const { return TestHome() + "/data/Trash"; }
    // Files to delete lie on the home's filesystem, so they go to the home trash.
    std::string PutNextToHome(const std::string& name, const std::string& content) {
        return home.Put(name, content);
    }

    PosixPlatform platform;
    TempDirectory home{TestHome()};
};

TEST_F(PosixTrashTest, RecycleMovesTheFileIntoTheUsersTrashWithItsOrigin) {
    const std::string file = PutNextToHome("joined", "old content");
    EXPECT_EQ(platform.ShellDelete(file, true), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(ReadAll(TrashDir() + "/files/joined"), "old content");
    const std::string info = ReadAll(TrashDir() + "/info/joined.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
}

TEST_F(PosixTrashTest, DeleteForGoodBypassesTheTrash) {
    const std::string file = PutNextToHome("gone.zip", "x");
    EXPECT_EQ(platform.ShellDelete(file, false), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(TrashDir() + "/files/gone.zip"));
}

TEST_F(PosixTrashTest, WhereTheFilesystemHasNoTrashTheFileIsDeletedForGood) {
    // GLib keeps no trash on system mounts such as /dev/shm; the shell
    // deletes for good on a drive without a recycle bin, and so does this.
    if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no writable /dev/shm";
    TempDirectory there("/dev/shm");
    const std::string file = there.Put("joined", "x");
    EXPECT_EQ(platform.ShellDelete(file, true), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PosixTrashTest, MissingFilesAreFailuresEitherWay) {
    EXPECT_NE(platform.ShellDelete(home / "missing.zip", true), 0);
    EXPECT_NE(platform.ShellDelete(home / "missing.zip", false), 0);
}

// ---- Message boxes on the terminal ------------------------------------------

std::pair<std::int32_t, std::string> AskThroughPipes(const std::string& typed,
                                                      std::uint32_t style) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {-1, ""};
    // Small inputs fit the pipe buffers, so neither side can block.
    if (::write(in[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
        return {-1, ""};
    }
    ::close(in[1]);
    const std::int32_t answer = AskOnTerminal(in[0], out[1], "Text", "Caption", style);
    ::close(in[0]);
    ::close(out[1]);
    std::string shown;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) shown.append(buffer, got);
    ::close(out[0]);
    return {answer, shown};
}

TEST(TerminalBoxTest, AnswersByLetterNameOrDefault) {
    struct Case {
        std::uint32_t style;
        std::string typed;
        std::int32_t answer;
    } cases[] = {
        {0x0, "\n", 1},           {0x2001, "\n", 1},        {0x2001, "c\n", 2},
        {0x2001, " Cancel \n", 2}, {0x2001, "OK\n", 1},      {0x2133, "\n", 7},  // 2nd default
        {0x2133, "Y\n", 6},       {0x2133, "cancel\n", 2},  {0x3, "\n", 6},
        {0x2015, "\n", 4},        {0x2015, "r\n", 4},       {0x105, "\n", 2},
        {0x2, "i\n", 5},          {0x4, "no\n", 7},         {0x2001, "x\nmaybe\nc\n", 2},
        {0x2001, "", 0},          {0x2001, "junk\n", 0},    {0x2001, "c", 2},  // unended last line
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskThroughPipes(c.typed, c.style).first, c.answer)
            << std::hex << c.style << " '" << c.typed << "'";
    }
}

TEST(TerminalBoxTest, ShowsCaptionTextAndButtons) {
    const auto [answer, shown] = AskThroughPipes("y\n", 0x2133);
    EXPECT_EQ(answer, 6);
    EXPECT_NE(shown.find("Caption\nText\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[Y]es, [N]o, [C]ancel (Enter = No): "), std::string::npos) << shown;
}

// Runs MessageBox in a child process of its own session: with no controlling
// terminal at all, or with a new pseudo-terminal as its controlling terminal,
// through which the parent reads the question and types the answer. An
// alarm ends a child that blocks, so no test can hang.
struct BoxRun {
    int exitCode = -1;
    std::string shown;
};

BoxRun RunBoxInNewSession(bool withTerminal, const std::string& typed, std::uint32_t style) {
    int master = -1;
    char slaveName[256] = {};
    if (withTerminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, slaveName, sizeof slaveName) != 0) {
            return {};
        }
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(20);
        ::setsid();  // leaves the parent's controlling terminal behind
        if (withTerminal) {
            ::close(master);
            // The first terminal a session leader opens becomes its own.
            if (::open(slaveName, O_RDWR) < 0) ::_exit(100);
        }
        PosixPlatform platform;
        ::_exit(platform.MessageBox("Please insert last disk", "QuirnZip", style));
    }
    BoxRun run;
    if (withTerminal) {
        // Waits for the question before answering, then drains the output.
        char buffer[512];
        bool answered = false;
        for (;;) {
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;  // EIO once the child has closed the terminal
            run.shown.append(buffer, got);
            if (!answered && run.shown.find("): ") != std::string::npos) {
                answered = true;
                ::write(master, typed.data(), typed.size());
            }
        }
        ::close(master);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(PosixMessageBoxTest, WithoutAControllingTerminalTheBoxFailsAtOnce) {
    EXPECT_EQ(RunBoxInNewSession(false, "", 0x2001).exitCode, 0);
}

TEST(PosixMessageBoxTest, AsksOnTheControllingTerminal) {
    struct Case {
        std::string typed;
        std::uint32_t style;
        int answer;
    } cases[] = {
        {"\n", 0x2011, 1},
        {"c\n", 0x2011, 2},
        {"\n", 0x2133, 7},
        {"\x04", 0x2011, 0},  // end of input (Ctrl-D) at an empty line
    };
    for (const Case& c : cases) {
        const BoxRun run = RunBoxInNewSession(true, c.typed, c.style);
        EXPECT_EQ(run.exitCode, c.answer) << std::hex << c.style << " " << run.shown;
        EXPECT_NE(run.shown.find("QuirnZip"), std::string::npos);
        EXPECT_NE(run.shown.find("Please insert last disk"), std::string::npos);
    }
}

TEST(PosixStringsTest, LoadStringServesTheBuiltInTable) {
    PosixPlatform platform;
    EXPECT_EQ(platform.LoadString(342), "Could not open zip file");
    EXPECT_EQ(platform.LoadString(99999), "");
}

}  // namespace
}  // namespace qzs::posix
