// The platform on Linux and other POSIX systems: real files, the mount points
// of the filesystems as drive roots, statvfs for space, the freedesktop.org
// trash for the recycle bin, and the controlling terminal for message boxes.
//
// Linux has no drive letters and no removable drives in the Win32 sense:
// every filesystem is a drive of numbered volume files (fixed, or remote for
// network filesystems), so the core never asks for a disk here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Platform.h"
#include "platform/posix/MountTable.h"

namespace qzs::posix {

class BackgroundWriter;

class PosixPlatform : public Platform {
public:
    PosixPlatform();
    ~PosixPlatform() override;

    // Paths (PosixPaths.cpp)
    bool IsPathDelimiter(char c) const override;
    char PathSeparator() const override;
    std::string DriveRootOf(const std::string& path) const override;
    std::string DrivePartOf(const std::string& path) const override;

    // Drives and volumes (PosixVolumes.cpp)
    std::uint32_t GetDriveType(const std::string& root) override;
    std::uint32_t GetLogicalDrives() override;
    bool HasDiskFreeSpaceEx() override;
    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                            std::uint64_t& totalBytes) override;
    bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                          std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                          std::uint32_t& totalClusters) override;
    std::uint32_t SetErrorMode(std::uint32_t mode) override;
    bool GetVolumeInformation(const std::string& root, std::string& label) override;
    bool SetVolumeLabel(const std::string& root, const std::string& label) override;
    std::uint64_t LargestFileSize(const std::string& root) override;
    std::uint32_t GetLastError() override;

    // Files (PosixFiles.cpp)
    FileHandle OpenRead(const std::string& path) override;
    FileHandle OpenReadFromMedium(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override;
    std::int32_t FinishWrite() override;
    void* AllocateWorkingMemory(std::size_t count) override;
    void FreeWorkingMemory(void* at, std::size_t count) override;
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool SetEndOfFile(FileHandle file) override;
    bool Close(FileHandle file) override;
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override;
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override;
    bool FindFile(const std::string& path, FileFacts& facts) override;
    bool DeleteFile(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
    std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) override;
    bool GetTempFileName(const std::string& directory, const std::string& prefix,
                         std::string& name) override;

    // Trash (PosixTrash.cpp)
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override;
    std::string ShellDeleteFailureText() override;

    // Flushes and renames (PosixNames.cpp)
    bool FlushFile(FileHandle file) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;

    // User interface and strings (PosixTerminal.cpp)
    std::int32_t MessageBox(const std::string& text, const std::string& caption,
                            std::uint32_t style) override;
    void ProcessMessages() override;
    void SetCursor(Cursor cursor) override;
    std::string LoadString(std::int32_t id) override;

private:
    // Records the Win32 code for errno after a failed call; returns false so
    // that failing calls can end with `return Fail();`.
    bool Fail();
    bool Fail(std::uint32_t code);
    // As Fail(), but a name whose directory does not exist is "path not
    // found" (3) rather than "file not found" (2), as on Windows.
    bool FailFor(const std::string& path);

    std::uint32_t lastError_ = 0;
    // FailFor of a missing name leaves the test of its directory to
    // GetLastError, which most callers of a failed lookup never ask: the
    // name's directory, while that test is due.
    std::string lastErrorDirectory_;
    bool lastErrorDue_ = false;
    std::string shellDeleteFailure_;  // why the last ShellDelete failed
    std::uint32_t errorMode_ = 0;
    // The kind of drive last found, and the directory (device and inode)
    // it was found for: the same directory on the same device is the same
    // filesystem, so asked again (a volume after another) the answer stands.
    // With it, the filesystem's type, and when GetDriveType last found the
    // root to be that directory: the questions asked about a volume's root
    // right after it (its label, the largest file it takes) are answered
    // from this while it is that fresh.
    struct DriveKindSeen {
        std::string root;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t kind = 0;  // 0: none seen yet
        unsigned long fsType = 0;
        std::int64_t checkedAt = 0;  // steady clock, nanoseconds
    };
    static constexpr std::int64_t kFreshFor = 10'000'000;  // nanoseconds
    // The root's entry, when GetDriveType checked it within kFreshFor;
    // false otherwise.
    bool RecentlySeen(const std::string& root, DriveKindSeen& seen);
    // Drops what was seen of a root that is no longer one.
    void Forget(const std::string& path);
    std::mutex driveKindLock_;
    DriveKindSeen driveKindSeen_;
    // Made at the first write that goes on in the background, in the
    // process of that generation (platform/posix/ProcessGeneration.h): a
    // child forked since has no such thread.
    std::unique_ptr<BackgroundWriter> writer_;
    long writerProcess_ = 0;
    // The size that the last OpenRead found its file to have, and when: a
    // file's size is asked right after it is opened (each volume), and
    // while that fresh the answer stands, as the drive's kind does.
    struct SizeSeen {
        FileHandle file = kNoFile;
        std::int64_t size = 0;
        std::int64_t seenAt = 0;  // steady clock, nanoseconds
    };
    SizeSeen sizeAtOpen_;
    // The last DOS time that SetFileDosTime converted, when, and in which
    // TZ (the environment variable, or none).
    struct TimeConverted {
        bool valid = false;
        std::uint32_t dosTime = 0;
        std::int64_t seconds = 0;
        std::int64_t at = 0;  // steady clock, nanoseconds
        bool zoneSet = false;
        std::string zone;
    };
    TimeConverted timeConverted_;
};

// The drive root of path, as DriveRootOf finds it, by a mount table read
// already (a caller that needs the table again reads it once).
std::string DriveRootIn(const std::string& path, const std::vector<MountEntry>& table);

// The Win32 error code that stands for an errno value.
std::uint32_t Win32ErrorFromErrno(int error);

// The steady clock, in nanoseconds.
std::int64_t SteadyNow();

// DOS date (high 16 bits) and time (low 16 bits) in local time, and back.
// Times before 1980 or after 2107 are clamped to the ends of the DOS range.
std::uint32_t DosTimeFromUnix(std::int64_t seconds);
// False for a value that names no real date and time (month 0, hour 25, ...).
bool UnixFromDosTime(std::uint32_t dosTime, std::int64_t& seconds);
// Around fork(): no conversion is under way while the process is copied,
// in parent and child alike.
void HoldTimeConversions();
void ReleaseTimeConversions();

}  // namespace qzs::posix
