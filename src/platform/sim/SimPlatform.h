// A simulated machine for the tests: drive letters of every kind, removable
// drives whose disks a test inserts, removes and swaps, network shares, an
// in-memory file system per disk with free space that falls as files grow,
// file times and attributes, a directory walk, and a recording of every
// message box, cursor change and error-mode change.
//
// Paths are Windows paths (A:\backup.zip, \\server\share\x.zip), compared
// without regard to letter case. A path without a drive ("x.zip", "\x.zip")
// lies on the current drive (C: unless changed).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace qzs::sim {

using Bytes = std::vector<std::uint8_t>;

// 3.5" high-density floppy as the system reports it.
constexpr std::uint64_t kFloppyBytes = 1457664;
// Default dosTime for new files: 2025-01-01 12:00:00.
constexpr std::uint32_t kDefaultDosTime = (0x5A21u << 16) | 0x6000u;

// One disk (a floppy, or the volume of a fixed drive or share).
struct SimDisk {
    std::uint64_t capacity = kFloppyBytes;
    std::string label;
    bool writeProtected = false;  // creation, writes, deletions and labelling fail
    bool unreadable = false;      // volume information and space queries fail (not ready)
    bool generalFailure = false;  // volume information fails with ERROR_GEN_FAILURE (31)
    // Bytes do not reach the medium as written: a file read back from the
    // medium shows one byte, in its middle, changed.
    bool badMedium = false;
    // The largest file its file system holds (4294967295 for FAT32); a
    // write past it fails with ERROR_FILE_TOO_LARGE (223).
    std::uint64_t largestFile = Platform::kNoFileSizeLimit;
};

struct ShownBox {
    std::string text;
    std::string caption;
    std::uint32_t style;
};

using DiskId = int;

class SimPlatform : public Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

    // ---- Setting up the machine (for tests) -----------------------------
    // A drive letter of the given kind; fixed, RAM and network-letter drives
    // get a disk of the given capacity at once, removable and CD-ROM drives
    // start empty.
    void AddDrive(char letter, std::uint32_t kind, std::uint64_t capacity = 3ull << 30);
    void RemoveDrive(char letter);  // the letter disappears from GetLogicalDrives
    void SetDriveKind(char letter, std::uint32_t kind);
    // A network share reached as \\server\share (kind 4).
    void AddShare(const std::string& uncRoot, std::uint64_t capacity = 3ull << 30);
    void SetCurrentDrive(char letter);

    DiskId NewDisk(std::uint64_t capacity = kFloppyBytes, const std::string& label = "");
    SimDisk& Disk(DiskId disk);
    void Insert(char letter, DiskId disk);  // replaces what was in the drive
    void Eject(char letter);
    std::optional<DiskId> DiskIn(char letter) const;
    // The disk of a fixed drive or share, by a path on it.
    DiskId DiskAt(const std::string& path);

    // Files on the disk that the path's drive holds now.
    void PutFile(const std::string& path, const Bytes& content,
                 std::uint32_t dosTime = kDefaultDosTime, std::uint32_t attributes = kAttrArchive);
    void MakeDirectory(const std::string& path);
    // A file of size bytes that holds the pieces given (offset, bytes) and
    // zeros elsewhere; the zeros take no memory, so that a file may be of
    // many gigabytes (the disk's capacity must take its size).
    void PutSparseFile(const std::string& path, std::uint64_t size,
                       const std::vector<std::pair<std::uint64_t, Bytes>>& pieces,
                       std::uint32_t dosTime = kDefaultDosTime);
    // The whole content, for files that fit in memory.
    std::optional<Bytes> FileContent(const std::string& path) const;
    std::optional<std::uint64_t> FileSize(const std::string& path) const;
    // Two files of the same bytes, compared without reading their zeros.
    bool SameContent(const std::string& a, const std::string& b) const;
    // count bytes of a file from offset on (fewer where it ends).
    std::optional<Bytes> FileBytes(const std::string& path, std::uint64_t offset, std::size_t count) const;
    std::optional<std::uint32_t> FileTime(const std::string& path) const;
    std::optional<std::uint32_t> FileAttributes(const std::string& path) const;
    bool Exists(const std::string& path) const;  // file or directory
    // Every file and directory on a disk, as full paths below root (root
    // itself excluded), directories ending in '\'; sorted. The paths begin
    // with the root that reaches the disk now (A:\ or \\server\share\),
    // or with a single '\' while the disk is in no drive.
    std::vector<std::string> ListDisk(DiskId disk) const;
    std::uint64_t UsedBytes(DiskId disk) const;

    // ---- Behaviour switches and fault injection ----------------------------
    bool hasDiskFreeSpaceEx = true;   // false: the extended query is missing
    bool diskFreeSpaceExFails = false;  // the extended query fails; the old one works
    std::int32_t tempFileCounter = 0x1A2B;  // next GetTempFileName number
    std::uint32_t newFileTime = kDefaultDosTime;  // last-write time of newly created files
    // Called at the start of every platform call that names a path or handle;
    // a test may throw from it (for example std::bad_alloc) to fail an operation.
    std::function<void(const std::string& call)> onCall;
    // Make the n-th following Write (1 = the next) fail; 0 = none.
    int failWriteAt = 0;
    // Make the n-th following Read fail; 0 = none.
    int failReadAt = 0;

    // ---- What happened (for assertions) ----------------------------------
    std::vector<ShownBox> boxes;
    // Answers the message boxes in order; default: 0 (the box failed).
    std::function<std::int32_t(const ShownBox&)> boxAnswer;
    std::vector<Cursor> cursorChanges;
    std::vector<std::uint32_t> errorModeChanges;  // each mode set, in order
    std::uint32_t errorMode = 0;
    int processMessagesCalls = 0;
    std::vector<std::string> readFromMedium;  // paths opened by OpenReadFromMedium
    std::uint64_t bytesRead = 0;  // by Read, from every file
    std::vector<std::string> recycled;   // paths sent to the recycle bin
    std::vector<std::string> deletedForGood;  // paths deleted by ShellDelete without it
    // Set: the recycle bin takes no file, and ShellDeleteFailureText gives this.
    std::optional<std::string> recycleBinRefuses;
    std::vector<std::string> flushedFiles;        // paths of the files flushed, in order
    std::vector<std::string> flushedDirectories;  // each directory flushed (with its separator)
    std::vector<std::pair<std::string, std::string>> renamed;  // (from, to) of each rename
    std::size_t OpenHandleCount() const;

    // ---- String table ----------------------------------------------------
    // Starts as the built-in table; tests may remove or change entries.
    void RemoveString(std::int32_t id);
    void SetString(std::int32_t id, const std::string& text);

    // ---- Platform ----------------------------------------------------------
    bool IsPathDelimiter(char c) const override;
    char PathSeparator() const override;
    std::string DriveRootOf(const std::string& path) const override;
    std::string DrivePartOf(const std::string& path) const override;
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
    std::uint32_t GetLastError() override;
    std::uint64_t LargestFileSize(const std::string& root) override;
    FileHandle OpenRead(const std::string& path) override;
    // Reads of the file it opens fail with ERROR_INVALID_PARAMETER (87)
    // unless they keep KeepsMediumRule, as on Windows.
    FileHandle OpenReadFromMedium(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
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
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override;
    std::string ShellDeleteFailureText() override;
    bool FlushFile(FileHandle file) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;
    std::int32_t MessageBox(const std::string& text, const std::string& caption,
                            std::uint32_t style) override;
    void ProcessMessages() override;
    void SetCursor(Cursor cursor) override;
    std::string LoadString(std::int32_t id) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qzs::sim
