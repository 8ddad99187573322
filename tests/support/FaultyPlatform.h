// A platform that forwards every call to another one and makes chosen calls
// fail: the n-th call of one kind (opening, creating, reading, writing,
// seeking, ...), once or from then on. It can also let a read or write move
// only part of the bytes asked for, fill the disk, or make the free-space
// query answer a small number. It counts the calls of each kind as they
// come, so a test can sweep a fault over every call an operation makes
// without knowing beforehand how many that is.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/ForwardingPlatform.h"

namespace qzs::test {

// The kinds of call a fault can be aimed at.
enum class CallKind {
    Open,       // OpenRead, OpenReadFromMedium
    Create,     // CreateReadWrite
    Read,
    Write,
    Seek,
    Size,       // GetFileSize
    GetTime,    // GetFileDosTime
    SetTime,    // SetFileDosTime
    Close,
    FreeSpace,  // GetDiskFreeSpaceEx and GetDiskFreeSpace
    GetLabel,   // GetVolumeInformation
    SetLabel,   // SetVolumeLabel
    Delete,     // DeleteFile, RemoveDirectory, ShellDelete
    Find,       // FindFile, FindFirst
    TempName,   // GetTempFileName
    Flush,      // FlushFile, FlushDirectoryOf
    Rename,     // RenameFile
};
inline constexpr std::size_t kCallKindCount = static_cast<std::size_t>(CallKind::Rename) + 1;

const char* NameOf(CallKind kind);

enum class FaultKind {
    // The call fails the way the system reports failure (false, -1, no
    // handle, a non-zero shell result) and does nothing. A failed Close still
    // releases the handle, as closing does on every system.
    Fail,
    // A read or write moves only half of the bytes asked for (rounded up, so
    // that a read that gets nothing still means the end of the file).
    Short,
    // The disk fills up: this write and every later one fail with
    // ERROR_DISK_FULL, and from now on the free-space query answers 0.
    DiskFull,
    // The free-space query succeeds but answers at most lowSpace free bytes.
    LowSpace,
    // The call throws std::bad_alloc, as an allocation inside it would. A
    // Close still releases the handle first.
    OutOfMemory,
};

const char* NameOf(FaultKind kind);

struct FaultPlan {
    CallKind call = CallKind::Read;
    FaultKind fault = FaultKind::Fail;
    int nth = 1;              // the n-th call of that kind after Arm (1 = the first)
    bool fromThenOn = false;  // every later call of that kind fails too
    std::uint64_t lowSpace = 0;

    std::string Describe() const;
};

class FaultyPlatform : public ForwardingPlatform {
public:
    explicit FaultyPlatform(Platform& inner) : ForwardingPlatform(inner) {}

    // Starts counting from 0 with this plan; Disarm forwards everything.
    void Arm(const FaultPlan& plan);
    void Disarm();

    // Calls of a kind since the last Arm or Disarm.
    int Calls(CallKind kind) const { return calls_[static_cast<std::size_t>(kind)]; }
    // Calls that were made to fail (or to fall short) since then.
    int Faults() const { return faults_; }
    // Handles opened or created through this platform and not yet closed.
    std::size_t OpenHandles() const { return open_.size(); }
    // Closes of a handle that was not open (closed twice, or never opened):
    // on a real system its number may belong to another file by then.
    int StrayCloses() const { return strayCloses_; }

    // Where the latest fault struck: the call, the path it named or its
    // handle was opened with, and for a read or write the file position at
    // which it began (-1 otherwise).
    struct FaultSite {
        CallKind call = CallKind::Read;
        std::string path;
        // Where in the file the faulty read or write began; for one that
        // fell short, where it stopped.
        std::int64_t position = -1;
    };
    const std::optional<FaultSite>& LastFault() const { return lastFault_; }

    // Told after each counted call: its kind, the path it named (for calls
    // on a handle, the path the handle was opened with) and the handle.
    std::function<void(CallKind, const std::string& path, FileHandle)> observe;

    // ---- Platform -----------------------------------------------------------
    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                            std::uint64_t& totalBytes) override;
    bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                          std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                          std::uint32_t& totalClusters) override;
    bool GetVolumeInformation(const std::string& root, std::string& label) override;
    bool SetVolumeLabel(const std::string& root, const std::string& label) override;
    std::uint32_t GetLastError() override;
    FileHandle OpenRead(const std::string& path) override;
    FileHandle OpenReadFromMedium(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
    // Every write goes through Write, where the faults strike.
    bool BeginWrite(FileHandle, const void*, std::int32_t) override { return false; }
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool Close(FileHandle file) override;
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override;
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override;
    bool FindFile(const std::string& path, FileFacts& facts) override;
    bool DeleteFile(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) override;
    bool GetTempFileName(const std::string& directory, const std::string& prefix,
                         std::string& name) override;
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override;
    bool FlushFile(FileHandle file) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;

private:
    // Counts a call of this kind; the fault planned for it, if any. The
    // call names path, or works on handle.
    std::optional<FaultKind> Hit(CallKind kind, const std::string& path = {}, FileHandle handle = kNoFile);
    // The common path of every counted call: a planned Fail returns failure
    // with the error code that GetLastError then reports; otherwise forward.
    template <typename Result, typename Forward>
    Result Guarded(CallKind kind, const std::string& path, FileHandle handle, Result failure,
                   std::uint32_t error, Forward&& forward);
    void Observe(CallKind kind, const std::string& path, FileHandle handle);
    // Moves the last fault's position to where a short read or write stopped.
    void NoteShortfall(const std::optional<FaultKind>& fault, std::int32_t moved);
    std::string PathOf(FileHandle handle) const;
    // What a free-space query may report now, when a fault limits it.
    std::optional<std::uint64_t> SpaceLimit(const std::optional<FaultKind>& fault) const;

    std::optional<FaultPlan> plan_;
    std::array<int, kCallKindCount> calls_{};
    int faults_ = 0;
    int strayCloses_ = 0;
    bool diskFull_ = false;
    std::optional<std::uint32_t> injectedError_;  // of the last call, when it was made to fail
    std::optional<FaultSite> lastFault_;
    std::map<FileHandle, std::string> open_;
};

}  // namespace qzs::test
