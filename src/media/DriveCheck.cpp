// Whether the drive at DriveRoot holds a usable volume, how large it is, how
// much of it is free, and what it is called.
#include <limits>

#include "boundary/TSpanning.h"

namespace qzs {

namespace {

constexpr std::int64_t kNotMeasured = -1;

// A byte count as the signed 64-bit fields hold it; a count beyond their
// range (no real volume has one) is held at the largest value rather than
// turning negative, which would read as a failed measurement.
std::int64_t AsFieldValue(std::uint64_t bytes) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
}

// Sets the process error mode for the lifetime of the object and puts the
// previous mode back on every way out, exceptions included.
class ErrorModeScope {
public:
    ErrorModeScope(Platform& platform, std::uint32_t mode)
        : platform_(platform), previous_(platform.SetErrorMode(mode)) {}
    ~ErrorModeScope() { platform_.SetErrorMode(previous_); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    Platform& platform_;
    std::uint32_t previous_;
};

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void TSpanning::QueryDiskSpace(int mode) {
    std::int64_t freeBytes = kNotMeasured;
    std::int64_t totalBytes = kNotMeasured;
    bool measured = false;

    if (platform_.HasDiskFreeSpaceEx()) {
        std::uint64_t freeToCaller = 0;
        std::uint64_t total = 0;
        if (platform_.GetDiskFreeSpaceEx(DriveRoot, freeToCaller, total)) {
            freeBytes = AsFieldValue(freeToCaller);
            totalBytes = AsFieldValue(total);
            measured = true;
        }
    }

    // Old systems lack the extended query, and it may fail where the old one
    // still answers; the old one counts clusters, multiplied out in 64 bits.
    if (!measured) {
        std::uint32_t sectorsPerCluster = 0;
        std::uint32_t bytesPerSector = 0;
        std::uint32_t freeClusters = 0;
        std::uint32_t totalClusters = 0;
        if (platform_.GetDiskFreeSpace(DriveRoot, sectorsPerCluster, bytesPerSector, freeClusters,
                                       totalClusters)) {
            const std::uint64_t cluster =
                static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
            freeBytes = AsFieldValue(cluster * freeClusters);
            totalBytes = AsFieldValue(cluster * totalClusters);
        }
    }

    if ((mode & 1) != 0) FreeBytes = freeBytes;
    if ((mode & 2) != 0) DiskBytes = totalBytes;
}

bool TSpanning::CheckDrive(bool capacityShown) {
    // A root that begins with the separator (a network share, a path without
    // a drive, or any POSIX mount point) has no letter to test.
    const char first = DriveRoot.empty() ? '\0' : UpperAscii(DriveRoot[0]);
    const bool hasLetter = first != platform_.PathSeparator();
    if (hasLetter) {
        if (first < 'A' || first > 'Z') Raise(msg::kNotAValidDrive, DriveRoot);
        if (((platform_.GetLogicalDrives() >> (first - 'A')) & 1u) == 0) {
            Raise(msg::kDriveNotDefined, DriveRoot);
        }
    }

    std::string label;
    bool labelRead = false;
    std::uint32_t failure = 0;
    {
        // Without this the system would stop the host with a critical-error
        // box for a drive without a readable disk; the queries fail instead.
        ErrorModeScope errorMode(platform_, kSemFailCriticalErrors);
        // The capacity decides only whether a lettered drive holds a disk,
        // and shows only in a question for one; Span measures the free
        // space it writes into once the volume's file exists. A drive of
        // numbered files without a letter (every POSIX drive) is not
        // measured for nothing before each volume.
        if (hasLetter || capacityShown) QueryDiskSpace(3);
        labelRead = platform_.GetVolumeInformation(DriveRoot, label);
        if (!labelRead) failure = platform_.GetLastError();
    }

    if (labelRead) {
        VolumeLabel = label;
        return !hasLetter || DiskBytes != kNotMeasured;
    }
    // A disk that fails this way is often one with a broken file system;
    // when the host wants disks wiped anyway, it is worth trying.
    return failure == kErrorGenFailure && EraseDisks();
}

}  // namespace qzs
