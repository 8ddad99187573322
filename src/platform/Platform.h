// The one door through which the core reaches the operating system.
//
// The core never includes an OS header. Everything it needs from the system
// (drives, labels, free space, files and their times, directory walks,
// deletion, message boxes, temporary names, the recycle bin, the message
// pump, the cursor and the string table) is a call on this interface. There
// are three implementations: Win32 (the real DLL), POSIX (the Linux library)
// and a simulated one with virtual drives for the tests.
//
// The calls mirror the Win32 services the library was designed around, so
// that the core's logic reads the same on every backend: drive kinds are
// GetDriveTypeA values, error codes are Win32 error codes, times are DOS
// date/time values, attributes are FILE_ATTRIBUTE_* bits.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "platform/SystemErrors.h"

namespace qzs {

// An open file; kNoFile marks "none open" (the -1 of the TSpanning fields).
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

// GetDriveTypeA values.
enum DriveKind : std::uint32_t {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdRom = 5,
    kDriveRamDisk = 6,
};

// Fixed and network drives hold a set as numbered files side by side, and
// nobody is asked to insert anything there; every other kind of drive takes
// one disk after another, each volume under the same name.
inline bool IsNumberedFileDrive(std::uint32_t kind) { return kind == kDriveFixed || kind == kDriveRemote; }

// SetErrorMode flag.
constexpr std::uint32_t kSemFailCriticalErrors = 1;

// FILE_ATTRIBUTE_* bits.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrVolumeLabel = 0x08;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrNormal = 0x80;

// Screen cursors.
enum class Cursor { Default, HourGlass };

enum class SeekOrigin { Begin, Current, End };

// What a directory search yields for one entry.
struct SearchEntry {
    std::string name;           // the entry's own name, without its directory
    std::uint32_t attributes;   // FILE_ATTRIBUTE_* bits
};

// An open directory search (FindFirstFile/FindNextFile). Closed on destruction.
class DirectorySearch {
public:
    virtual ~DirectorySearch() = default;
    // The next entry in the order the system yields them; false when none is left.
    virtual bool Next(SearchEntry& entry) = 0;
};

// What the core learns about a file by name (FindFirstFileA on one name).
struct FileFacts {
    std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
    std::uint32_t dosTime = 0;     // last-write time, local time, DOS form
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- Paths ---------------------------------------------------------
    // True for the characters that end a directory part ('\' and ':' on
    // Windows, '/' on POSIX). The file name is what follows the last one.
    virtual bool IsPathDelimiter(char c) const = 0;
    // The separator the core appends when it builds a path ('\' or '/').
    virtual char PathSeparator() const = 0;
    // Root of the drive that holds path, ending in the separator: A:\,
    // \\server\share\ or a single \ on Windows; the mount point of the
    // filesystem that holds (or would hold) the path on POSIX.
    virtual std::string DriveRootOf(const std::string& path) const = 0;
    // The drive part of a path for the drive test of a directory walk:
    // A: for A:\x, \\server\share for UNC paths, empty otherwise.
    virtual std::string DrivePartOf(const std::string& path) const = 0;

    // ---- Drives and volumes --------------------------------------------
    virtual std::uint32_t GetDriveType(const std::string& root) = 0;  // DriveKind
    virtual std::uint32_t GetLogicalDrives() = 0;  // bit n set: letter 'A'+n exists
    // The extended free-space query may be missing on old systems.
    virtual bool HasDiskFreeSpaceEx() = 0;
    virtual bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                                    std::uint64_t& totalBytes) = 0;
    virtual bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                  std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                  std::uint32_t& totalClusters) = 0;
    // Returns the previous mode.
    virtual std::uint32_t SetErrorMode(std::uint32_t mode) = 0;
    // Reads the volume label; on failure returns false and GetLastError tells why.
    virtual bool GetVolumeInformation(const std::string& root, std::string& label) = 0;
    virtual bool SetVolumeLabel(const std::string& root, const std::string& label) = 0;
    // Error code of the last failed call on this interface.
    virtual std::uint32_t GetLastError() = 0;
    // The largest file the file system at root can hold, as far as the
    // system tells: 4294967295 on FAT file systems (USB sticks, SD cards),
    // kNoFileSizeLimit where it knows of no bound (the default).
    static constexpr std::uint64_t kNoFileSizeLimit = ~std::uint64_t{0};
    virtual std::uint64_t LargestFileSize(const std::string& /*root*/) { return kNoFileSizeLimit; }

    // ---- Files -----------------------------------------------------------
    // Opens an existing file for reading; others may read it but not write.
    virtual FileHandle OpenRead(const std::string& path) = 0;
    // Opens an existing file for reading, as OpenRead does, so that what is
    // read comes from the medium rather than from what the system holds of
    // it in memory, as far as the system allows: a check that a finished
    // volume truly holds what was written to it. The caller reads it from
    // its start in reads of kMediumReadSize bytes into memory that begins
    // at a page boundary, and stops at the first read that gives fewer:
    // every read then keeps KeepsMediumRule, which a system may need for
    // reading past its cache. The default is OpenRead.
    virtual FileHandle OpenReadFromMedium(const std::string& path) { return OpenRead(path); }
    static constexpr std::int32_t kMediumReadSize = 1 << 20;
    // A read past the system's cache goes straight between the device and
    // the caller's memory, so it is made of whole sectors: on Windows
    // (FILE_FLAG_NO_BUFFERING) the memory's address, the file position and
    // the count must all be multiples of the sector size, or the read
    // fails. At the end of the file a read of whole sectors gives the bytes
    // left, the last sector's part of them too; the position then lies
    // inside a sector, where no read may begin. kMediumSector is at least
    // as large as the sectors of the disks in use (512 and 4096 bytes), so
    // that a read that keeps the rule with it keeps it on any of them; the
    // systems that check reads from the medium check them with it.
    static constexpr std::uint32_t kMediumSector = 4096;
    static constexpr bool KeepsMediumRule(std::uintptr_t address, std::int64_t position, std::int64_t count) {
        return address % kMediumSector == 0 && position >= 0 && position % kMediumSector == 0 && count >= 0 &&
               count % kMediumSector == 0;
    }
    static_assert(kMediumReadSize % kMediumSector == 0, "a medium read is made of whole sectors");
    // Creates (or truncates) a file for reading and writing, shared with
    // nobody; the new handle stands at position 0.
    virtual FileHandle CreateReadWrite(const std::string& path) = 0;
    // Bytes read (0 at the end of the file), or -1 on failure.
    virtual std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) = 0;
    // Bytes written, or -1 on failure.
    virtual std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) = 0;
    // A write that goes on while the caller does other work. BeginWrite
    // starts writing count bytes of buffer to the file, at its position, and
    // returns true; the bytes must stay untouched, and the file unused, until
    // FinishWrite, which waits for the write and returns what Write would
    // have. A second write to the same file may be begun before the first
    // is finished (no more than two at once): it is made once the first is
    // done, where that one ended, so that the system goes from one to the
    // next without waiting for the caller; FinishWrite answers for the
    // writes in the order they were begun, and the file stays unused until
    // the last is finished. A write begun after one that failed or fell short is not
    // made, and FinishWrite answers 0 for it. A system that writes only in
    // the caller's time returns false from BeginWrite, having done nothing;
    // one that takes only one write at a time returns false for a second.
    virtual bool BeginWrite(FileHandle /*file*/, const void* /*buffer*/, std::int32_t /*count*/) {
        return false;
    }
    virtual std::int32_t FinishWrite() { return -1; }
    // Memory for an operation's large working buffers: count bytes, a whole
    // number of pages, starting at a page boundary; null when the system has
    // none to give. A system may set such memory up in large pages, which
    // costs far less than faulting in as many small ones page by page. The
    // default takes it from the heap.
    virtual void* AllocateWorkingMemory(std::size_t count) {
        return ::operator new(count, std::align_val_t{kWorkingMemoryPage}, std::nothrow);
    }
    virtual void FreeWorkingMemory(void* at, std::size_t /*count*/) {
        ::operator delete(at, std::align_val_t{kWorkingMemoryPage});
    }
    static constexpr std::size_t kWorkingMemoryPage = 4096;
    // The new position, or -1 on failure.
    virtual std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) = 0;
    // The file's size in bytes, or -1 on failure.
    virtual std::int64_t GetFileSize(FileHandle file) = 0;
    // Cuts a file opened for writing off at its position (SetEndOfFile).
    virtual bool SetEndOfFile(FileHandle file) = 0;
    virtual bool Close(FileHandle file) = 0;
    // Last-write time of an open file, in local time and DOS form.
    virtual bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) = 0;
    virtual bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) = 0;
    // Facts about a file or directory by name; false when nothing of that name exists.
    virtual bool FindFile(const std::string& path, FileFacts& facts) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    virtual bool RemoveDirectory(const std::string& path) = 0;
    virtual bool SetFileAttributes(const std::string& path, std::uint32_t attributes) = 0;
    // Searches a pattern such as A:\dir\*.* for entries of every kind;
    // null when the search finds nothing or fails.
    virtual std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) = 0;
    // GetTempFileNameA: creates an empty file with a unique name made of
    // prefix, up to four hex digits and .TMP in directory; false on failure.
    virtual bool GetTempFileName(const std::string& directory, const std::string& prefix,
                                 std::string& name) = 0;
    // Deletes a file through the shell: to the recycle bin (trash) when
    // toRecycleBin is set, else for good. 0 on success, non-zero otherwise.
    virtual std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) = 0;
    // Why the last ShellDelete that failed did so, in the system's own words
    // ("the trash cannot be reached", say); empty when it cannot tell.
    virtual std::string ShellDeleteFailureText() { return std::string(); }

    // ---- Durability and names ----------------------------------------------
    // Returns once every byte written to the file opened for writing (and
    // its size and times) has reached the medium (FlushFileBuffers, fsync):
    // a disk taken out or a power cut afterwards loses none of it. False
    // when the system reports that it could not be done.
    virtual bool FlushFile(FileHandle file) = 0;
    // Makes the names created in, or moved into, the directory that holds
    // path reach the medium, where the system keeps them apart from the
    // files' own data (POSIX: fsync of the directory); true at once where
    // flushing a file takes its name along (Windows).
    virtual bool FlushDirectoryOf(const std::string& path) = 0;
    // Gives the file at `from` the name `to`, in the same directory or
    // another one on the same drive, in one step that cannot leave the file
    // half moved. A file already at `to` is replaced when replaceExisting is
    // set; otherwise the call fails (ERROR_ALREADY_EXISTS). A directory is
    // neither moved nor replaced. On failure both names are as they were.
    // The new name has reached the medium when the call returns
    // (MOVEFILE_WRITE_THROUGH; FlushDirectoryOf on POSIX). A file open
    // elsewhere may refuse.
    virtual bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) = 0;

    // ---- User interface -------------------------------------------------
    // MessageBoxA with no owner window; the answer, or 0 when it cannot appear.
    virtual std::int32_t MessageBox(const std::string& text, const std::string& caption,
                                    std::uint32_t style) = 0;
    // Dispatches the calling thread's pending window messages, without waiting.
    virtual void ProcessMessages() = 0;
    virtual void SetCursor(Cursor cursor) = 0;

    // ---- String table ----------------------------------------------------
    // The message table's text for id; empty when it has none.
    virtual std::string LoadString(std::int32_t id) = 0;
};

}  // namespace qzs
