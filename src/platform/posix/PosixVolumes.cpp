// Drives and volumes: every mounted filesystem is a drive of numbered files,
// remote when it is a network filesystem, fixed otherwise.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <limits>

#include "platform/posix/MountTable.h"
#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

// statfs magic numbers of network filesystems.
constexpr unsigned long kNfsMagic = 0x6969;
constexpr unsigned long kSmbMagic = 0x517B;
constexpr unsigned long kCifsMagic = 0xFF534D42;
constexpr unsigned long kSmb2Magic = 0xFE534D42;
constexpr unsigned long kCodaMagic = 0x73757245;
constexpr unsigned long kAfsMagic = 0x5346414F;
constexpr unsigned long kCephMagic = 0x00C36400;
// The FAT file systems (vfat and msdos), which keep a file's size in 32 bits.
constexpr unsigned long kMsdosMagic = 0x4D44;

std::string QueryPath(const std::string& root) { return root.empty() ? "." : root; }

std::uint32_t Clamp32(std::uint64_t value) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value > kMax ? kMax : value);
}

}  // namespace

std::int64_t SteadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::uint32_t Win32ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT: return kErrorFileNotFound;
        case ENOTDIR: return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR: return kErrorAccessDenied;
        case EBUSY:
        case ETXTBSY: return kErrorSharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return kErrorDiskFull;
        case EROFS: return kErrorWriteProtect;
        case EEXIST: return kErrorFileExists;
        case ENOTEMPTY: return kErrorDirNotEmpty;
        case ENAMETOOLONG: return kErrorFilenameTooLong;
        case EBADF: return kErrorInvalidHandle;
        case EMFILE:
        case ENFILE: return kErrorTooManyOpenFiles;
        case ENOMEM: return kErrorNotEnoughMemory;
        case EINVAL: return kErrorInvalidParameter;
        case EOPNOTSUPP: return kErrorNotSupported;
        default: return kErrorGenFailure;  // EIO and everything else
    }
}

bool PosixPlatform::Fail() { return Fail(Win32ErrorFromErrno(errno)); }

bool PosixPlatform::Fail(std::uint32_t code) {
    lastError_ = code;
    lastErrorDue_ = false;
    return false;
}

std::uint32_t PosixPlatform::GetLastError() {
    if (lastErrorDue_) {
        // A name that is missing (ENOENT) is "path not found" when its
        // directory is missing too.
        lastErrorDue_ = false;
        struct stat facts {};
        const bool directory = ::stat(lastErrorDirectory_.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
        lastError_ = directory ? kErrorFileNotFound : kErrorPathNotFound;
    }
    return lastError_;
}

std::uint32_t PosixPlatform::GetDriveType(const std::string& root) {
    const std::string path = QueryPath(root);
    struct stat facts {};
    if (::stat(path.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) {
        Fail();
        Forget(path);
        return kDriveNoRootDir;
    }
    const auto device = static_cast<std::uint64_t>(facts.st_dev);
    const auto inode = static_cast<std::uint64_t>(facts.st_ino);
    {
        const std::lock_guard<std::mutex> guard(driveKindLock_);
        DriveKindSeen& seen = driveKindSeen_;
        if (seen.kind != 0 && seen.device == device && seen.inode == inode && seen.root == path) {
            seen.checkedAt = SteadyNow();
            return seen.kind;
        }
    }
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) {
        Fail();
        Forget(path);
        return kDriveNoRootDir;
    }
    std::uint32_t kind = kDriveFixed;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
        case kNfsMagic:
        case kSmbMagic:
        case kCifsMagic:
        case kSmb2Magic:
        case kCodaMagic:
        case kAfsMagic:
        case kCephMagic:
            kind = kDriveRemote;
            break;
        default: {
            // FUSE and other network mounts show only in their type name;
            // one read of the mount table serves both questions.
            const std::vector<MountEntry> table = ReadMountTable();
            if (IsNetworkFilesystemType(FilesystemTypeAt(table, DriveRootIn(path, table)))) kind = kDriveRemote;
            break;
        }
    }
    const std::lock_guard<std::mutex> guard(driveKindLock_);
    driveKindSeen_ = DriveKindSeen{path, device, inode, kind, static_cast<unsigned long>(fs.f_type), SteadyNow()};
    return kind;
}

void PosixPlatform::Forget(const std::string& path) {
    const std::lock_guard<std::mutex> guard(driveKindLock_);
    if (driveKindSeen_.root == path) driveKindSeen_ = DriveKindSeen{};
}

bool PosixPlatform::RecentlySeen(const std::string& root, DriveKindSeen& seen) {
    const std::string path = QueryPath(root);
    const std::lock_guard<std::mutex> guard(driveKindLock_);
    if (driveKindSeen_.kind == 0 || driveKindSeen_.root != path) return false;
    if (SteadyNow() - driveKindSeen_.checkedAt >= kFreshFor) return false;
    seen = driveKindSeen_;
    return true;
}

std::uint64_t PosixPlatform::LargestFileSize(const std::string& root) {
    // Asked about a volume's root right after its kind (the same
    // filesystem moments ago), the type found then answers.
    DriveKindSeen seen;
    unsigned long type = 0;
    if (RecentlySeen(root, seen)) {
        type = seen.fsType;
    } else {
        struct statfs fs {};
        if (::statfs(QueryPath(root).c_str(), &fs) != 0) return kNoFileSizeLimit;
        type = static_cast<unsigned long>(fs.f_type);
    }
    return (type & 0xFFFFFFFFul) == kMsdosMagic ? 0xFFFFFFFFull : kNoFileSizeLimit;
}

// No drive letters: the core never tests a letter on this platform.
std::uint32_t PosixPlatform::GetLogicalDrives() { return 0; }

bool PosixPlatform::HasDiskFreeSpaceEx() { return true; }

bool PosixPlatform::GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                                       std::uint64_t& totalBytes) {
    struct statvfs fs {};
    if (::statvfs(QueryPath(root).c_str(), &fs) != 0) return Fail();
    freeToCaller = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    totalBytes = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
    return true;
}

bool PosixPlatform::GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                     std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                     std::uint32_t& totalClusters) {
    struct statvfs fs {};
    if (::statvfs(QueryPath(root).c_str(), &fs) != 0) return Fail();
    // One block is one cluster of one sector; counts beyond 32 bits are
    // clamped, as the old call does on large volumes.
    sectorsPerCluster = 1;
    bytesPerSector = Clamp32(fs.f_frsize);
    freeClusters = Clamp32(fs.f_bavail);
    totalClusters = Clamp32(fs.f_blocks);
    return true;
}

// There are no critical-error boxes to suppress; the mode is only kept.
std::uint32_t PosixPlatform::SetErrorMode(std::uint32_t mode) {
    const std::uint32_t previous = errorMode_;
    errorMode_ = mode;
    return previous;
}

// Filesystems have no label that the core could use; a readable one has an
// empty label.
bool PosixPlatform::GetVolumeInformation(const std::string& root, std::string& label) {
    // A root found moments ago to be a directory of a filesystem that
    // statfs could read is readable still.
    DriveKindSeen seen;
    struct statvfs fs {};
    if (!RecentlySeen(root, seen) && ::statvfs(QueryPath(root).c_str(), &fs) != 0) return Fail();
    label.clear();
    return true;
}

// Labels are written only to removable disks, which this platform has none of.
bool PosixPlatform::SetVolumeLabel(const std::string&, const std::string&) {
    return Fail(kErrorNotSupported);
}

}  // namespace qzs::posix
