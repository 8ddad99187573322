/*
 * Wraps another platform and injects the fault chosen by the armed plan. Each counted call first
 * goes through Hit, which advances the counter of its kind and decides whether a fault strikes;
 * the call then fails, throws, is cut short or is forwarded to the inner platform, and unless it
 * threw, Observe is told afterwards. Most calls share this path in Guarded, while those with a
 * partial result, a limit or a handle to track spell it out. The map of open handles gives
 * handle-based calls their path, and the disk-full flag links writes to later free-space queries.
 */
#include "FaultyPlatform.h"

#include <algorithm>
#include <new>

namespace qzs::test {

const char* NameOf(CallKind kind) {
    // Indexed by the enumerator's value, so the strings must stay in the order of CallKind. A kind
    // added without a name here would leave a null pointer at the end of the array.
    static const char* const names[kCallKindCount] = {
        "open",     "create",     "read",      "write",     "seek",  "size",  "get time", "set time",
        "close",    "free space", "get label", "set label", "delete", "find", "temp name", "flush",
        "rename",
    };
    return names[static_cast<std::size_t>(kind)];
}

const char* NameOf(FaultKind kind) {
    switch (kind) {
        case FaultKind::Fail: return "fails";
        case FaultKind::Short: return "falls short";
        case FaultKind::DiskFull: return "finds the disk full";
        case FaultKind::LowSpace: return "reports little space";
        case FaultKind::OutOfMemory: return "runs out of memory";
    }
    // Reached only for a value that is none of the enumerators.
    return "?";
}

// Builds one line for a test's failure output: a plan for the third write with DiskFull reads
// "write #3 finds the disk full", and a repeated LowSpace plan of 4096 reads "free space #1
// reports little space (4096 bytes), and every later one".
std::string FaultPlan::Describe() const {
    std::string text = std::string(NameOf(call)) + " #" + std::to_string(nth) + " " + NameOf(fault);
    if (fault == FaultKind::LowSpace) text += " (" + std::to_string(lowSpace) + " bytes)";
    if (fromThenOn) text += ", and every later one";
    return text;
}

void FaultyPlatform::Arm(const FaultPlan& plan) {
    // Clears the counters and the state left by an earlier fault, so that nth counts from this
    // point and a disk filled by the previous plan has room again.
    Disarm();
    plan_ = plan;
}

// Forgets the plan and all that was counted under it. The map of open handles stays, because files
// opened before this call are still open and their later closes must not count as stray.
void FaultyPlatform::Disarm() {
    plan_.reset();
    calls_.fill(0);
    faults_ = 0;
    strayCloses_ = 0;
    diskFull_ = false;
    injectedError_.reset();
    lastFault_.reset();
}

namespace {
// Half of a count, rounded up: a short read still delivers at least one byte,
// since no byte at all would mean the end of the file.
std::int32_t Half(std::int32_t count) { return count > 0 ? count - count / 2 : count; }

// Callers run this straight after Hit, so the call is already counted and its site recorded when
// the exception leaves. Apart from Close, nothing has been forwarded by then.
void ThrowIfOutOfMemory(const std::optional<FaultKind>& fault) {
    if (fault == FaultKind::OutOfMemory) throw std::bad_alloc();
}
}  // namespace

std::optional<FaultKind> FaultyPlatform::Hit(CallKind kind, const std::string& path, FileHandle handle) {
    // An injected error belongs to one call only. Clearing it here lets GetLastError fall back to
    // the inner platform once a later counted call is made.
    injectedError_.reset();
    const int n = ++calls_[static_cast<std::size_t>(kind)];
    std::optional<FaultKind> fault;
    // Once the disk is full every write fails, whatever the plan says about it, so this test comes
    // before the plan's.
    if (kind == CallKind::Write && diskFull_) {
        // Counting starts at 1. With nth 3 the third call alone is hit; with fromThenOn also set,
        // calls 3, 4, 5 and so on are.
        fault = FaultKind::DiskFull;
    } else if (plan_ && plan_->call == kind &&
               (n == plan_->nth || (plan_->fromThenOn && n > plan_->nth))) {
        fault = plan_->fault;
    }
    if (fault) {
        ++faults_;
        FaultSite site;
        site.call = kind;
        // Calls on a handle may pass an empty path, so the path remembered at opening is used for
        // them.
        site.path = handle != kNoFile ? PathOf(handle) : path;
        if (kind == CallKind::Read || kind == CallKind::Write) {
            // Asks the inner platform directly: a Seek through this class would be counted, and
            // could itself be hit by the plan. Moving by 0 from the current position leaves the
            // file where it was.
            site.position = inner_.Seek(handle, 0, SeekOrigin::Current);
        }
        lastFault_ = site;
    }
    return fault;
}

// Only Fail and OutOfMemory change what happens here. With any other fault the call is counted as
// faulty but forwarded unchanged, since Short, DiskFull and LowSpace have a meaning only for
// reads, writes and free-space queries.
template <typename Result, typename Forward>
Result FaultyPlatform::Guarded(CallKind kind, const std::string& path, FileHandle handle,
                               Result failure, std::uint32_t error, Forward&& forward) {
    const auto fault = Hit(kind, path, handle);
    ThrowIfOutOfMemory(fault);
    Result result = failure;
    if (fault == FaultKind::Fail) {
        // Kept until the next counted call, so the caller can ask GetLastError for the reason
        // right after the failure.
        injectedError_ = error;
    } else {
        result = forward();
    }
    Observe(kind, path, handle);
    return result;
}

void FaultyPlatform::Observe(CallKind kind, const std::string& path, FileHandle handle) {
    if (observe) observe(kind, path, handle);
}

// Gives an empty string for a handle that was not opened here or is already closed.
std::string FaultyPlatform::PathOf(FileHandle handle) const {
    const auto found = open_.find(handle);
    return found == open_.end() ? std::string() : found->second;
}

// A full disk outranks the plan and leaves 0 bytes. The plan can be read without a check in the
// second case, because LowSpace comes only from an armed plan. An empty result means the inner
// answer stands.
std::optional<std::uint64_t> FaultyPlatform::SpaceLimit(const std::optional<FaultKind>& fault) const {
    if (diskFull_) return 0;
    if (fault == FaultKind::LowSpace) return plan_->lowSpace;
    return std::nullopt;
}

bool FaultyPlatform::GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                                        std::uint64_t& totalBytes) {
    const auto fault = Hit(CallKind::FreeSpace, root);
    ThrowIfOutOfMemory(fault);
    bool ok = false;
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorNotReady;
    } else {
        ok = inner_.GetDiskFreeSpaceEx(root, freeToCaller, totalBytes);
        // The limit can only lower the answer: with 500 bytes really free and a limit of 1000, the
        // caller still sees 500. The total size is left as it is.
        if (const auto limit = SpaceLimit(fault); ok && limit) {
            freeToCaller = std::min(freeToCaller, *limit);
        }
    }
    Observe(CallKind::FreeSpace, root, kNoFile);
    return ok;
}

bool FaultyPlatform::GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                      std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                      std::uint32_t& totalClusters) {
    const auto fault = Hit(CallKind::FreeSpace, root);
    ThrowIfOutOfMemory(fault);
    bool ok = false;
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorNotReady;
    } else {
        ok = inner_.GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters,
                                     totalClusters);
        if (const auto limit = SpaceLimit(fault); ok && limit) {
            // The limit is in bytes but this query answers in clusters, so it is divided and
            // rounded down: with 8 sectors of 512 bytes a cluster holds 4096, and a limit of 10000
            // bytes leaves 2 clusters. The product is taken in 64 bits to avoid overflow, and the
            // minimum of 1 prevents a division by zero.
            const std::uint64_t cluster =
                std::max<std::uint64_t>(1, std::uint64_t{sectorsPerCluster} * bytesPerSector);
            freeClusters = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(freeClusters, *limit / cluster));
        }
    }
    Observe(CallKind::FreeSpace, root, kNoFile);
    return ok;
}

bool FaultyPlatform::GetVolumeInformation(const std::string& root, std::string& label) {
    return Guarded(CallKind::GetLabel, root, kNoFile, false, kErrorNotReady,
                   [&] { return inner_.GetVolumeInformation(root, label); });
}

bool FaultyPlatform::SetVolumeLabel(const std::string& root, const std::string& label) {
    return Guarded(CallKind::SetLabel, root, kNoFile, false, kErrorAccessDenied,
                   [&] { return inner_.SetVolumeLabel(root, label); });
}

std::uint32_t FaultyPlatform::GetLastError() {
    // Not a counted call itself, so asking repeatedly gives the same injected code and does not
    // shift the plan.
    return injectedError_ ? *injectedError_ : inner_.GetLastError();
}

// The handle is caught in a variable outside the lambda, which stays kNoFile when the fault keeps
// the lambda from running. Only a successful open enters the map, and the observer is told the
// path with kNoFile as the handle.
FileHandle FaultyPlatform::OpenRead(const std::string& path) {
    FileHandle opened = kNoFile;
    Guarded(CallKind::Open, path, kNoFile, kNoFile, kErrorSharingViolation, [&] {
        opened = inner_.OpenRead(path);
        if (opened != kNoFile) open_[opened] = path;
        return opened;
    });
    return opened;
}

// Shares the Open counter with OpenRead, so a plan for the n-th open counts both kinds together.
FileHandle FaultyPlatform::OpenReadFromMedium(const std::string& path) {
    FileHandle opened = kNoFile;
    Guarded(CallKind::Open, path, kNoFile, kNoFile, kErrorSharingViolation, [&] {
        opened = inner_.OpenReadFromMedium(path);
        if (opened != kNoFile) open_[opened] = path;
        return opened;
    });
    return opened;
}

// Written out instead of using Guarded so that the observer receives the new handle, which does
// not exist yet when Guarded would be given its arguments.
FileHandle FaultyPlatform::CreateReadWrite(const std::string& path) {
    FileHandle created = kNoFile;
    const auto fault = Hit(CallKind::Create, path);
    ThrowIfOutOfMemory(fault);
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorAccessDenied;
    } else {
        created = inner_.CreateReadWrite(path);
        if (created != kNoFile) open_[created] = path;
    }
    Observe(CallKind::Create, path, created);
    return created;
}

std::int32_t FaultyPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    const auto fault = Hit(CallKind::Read, {}, file);
    ThrowIfOutOfMemory(fault);
    // Stays -1, the failure result, unless the read is forwarded.
    std::int32_t got = -1;
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorReadFault;
    } else {
        // A short read asks the inner platform for fewer bytes, so the file position advances by
        // just what the caller is told it got. A request for 9 bytes becomes one for 5.
        got = inner_.Read(file, buffer, fault == FaultKind::Short ? Half(count) : count);
        NoteShortfall(fault, got);
    }
    Observe(CallKind::Read, PathOf(file), file);
    return got;
}

// Must run after the forwarded call, when the number of bytes moved is known. A 9-byte request at
// position 100 that moves 5 bytes ends with position 105. Failed or empty transfers, and sites
// whose position could not be read, are left alone.
void FaultyPlatform::NoteShortfall(const std::optional<FaultKind>& fault, std::int32_t moved) {
    // A read or write that falls short stops at the first byte not moved:
    // for a read that looks like the end of the file there.
    if (fault == FaultKind::Short && moved > 0 && lastFault_ && lastFault_->position >= 0) {
        lastFault_->position += moved;
    }
}

std::int32_t FaultyPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    auto fault = Hit(CallKind::Write, {}, file);
    ThrowIfOutOfMemory(fault);
    // Set by the planned write and kept until Disarm: Hit then turns each later write into
    // DiskFull, and SpaceLimit reports no free space.
    if (fault == FaultKind::DiskFull) diskFull_ = true;
    std::int32_t written = -1;
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorWriteFault;
    } else if (fault == FaultKind::DiskFull) {
        injectedError_ = kErrorDiskFull;
    } else {
        written = inner_.Write(file, buffer, fault == FaultKind::Short ? Half(count) : count);
        NoteShortfall(fault, written);
    }
    Observe(CallKind::Write, PathOf(file), file);
    return written;
}

std::int64_t FaultyPlatform::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    return Guarded(CallKind::Seek, PathOf(file), file, std::int64_t{-1}, kErrorNegativeSeek,
                   [&] { return inner_.Seek(file, offset, origin); });
}

std::int64_t FaultyPlatform::GetFileSize(FileHandle file) {
    return Guarded(CallKind::Size, PathOf(file), file, std::int64_t{-1}, kErrorReadFault,
                   [&] { return inner_.GetFileSize(file); });
}

bool FaultyPlatform::Close(FileHandle file) {
    // Looked up before the handle is erased, because the observer still needs the path at the end.
    const std::string path = PathOf(file);
    // Only counted; the close is forwarded all the same.
    if (open_.count(file) == 0) ++strayCloses_;
    const auto fault = Hit(CallKind::Close, {}, file);
    // Closing releases the handle even when the system reports a failure.
    bool closed = inner_.Close(file);
    // Comes before the throw and the injected failure, so that OpenHandles does not report a
    // handle that the inner platform has already been asked to close.
    open_.erase(file);
    ThrowIfOutOfMemory(fault);
    if (fault == FaultKind::Fail) {
        injectedError_ = kErrorInvalidHandle;
        closed = false;
    }
    Observe(CallKind::Close, path, file);
    return closed;
}

bool FaultyPlatform::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    return Guarded(CallKind::GetTime, PathOf(file), file, false, kErrorAccessDenied,
                   [&] { return inner_.GetFileDosTime(file, dosTime); });
}

bool FaultyPlatform::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    return Guarded(CallKind::SetTime, PathOf(file), file, false, kErrorAccessDenied,
                   [&] { return inner_.SetFileDosTime(file, dosTime); });
}

bool FaultyPlatform::FindFile(const std::string& path, FileFacts& facts) {
    return Guarded(CallKind::Find, path, kNoFile, false, kErrorNotReady,
                   [&] { return inner_.FindFile(path, facts); });
}

bool FaultyPlatform::DeleteFile(const std::string& path) {
    return Guarded(CallKind::Delete, path, kNoFile, false, kErrorAccessDenied,
                   [&] { return inner_.DeleteFile(path); });
}

bool FaultyPlatform::RemoveDirectory(const std::string& path) {
    return Guarded(CallKind::Delete, path, kNoFile, false, kErrorAccessDenied,
                   [&] { return inner_.RemoveDirectory(path); });
}

// The search object is kept outside the lambda because Guarded needs only a plain success value to
// return. A planned failure gives the same null pointer as an inner search that returns none. The
// call shares the Find counter with FindFile.
std::unique_ptr<DirectorySearch> FaultyPlatform::FindFirst(const std::string& pattern) {
    std::unique_ptr<DirectorySearch> search;
    Guarded(CallKind::Find, pattern, kNoFile, false, kErrorNotReady, [&] {
        search = inner_.FindFirst(pattern);
        return search != nullptr;
    });
    return search;
}

bool FaultyPlatform::GetTempFileName(const std::string& directory, const std::string& prefix,
                                     std::string& name) {
    return Guarded(CallKind::TempName, directory, kNoFile, false, kErrorAccessDenied,
                   [&] { return inner_.GetTempFileName(directory, prefix, name); });
}

// Unlike the other deletions this one reports failure by a non-zero number, so the error code
// serves both as the result and as what GetLastError answers. All three deletions advance the same
// counter.
std::int32_t FaultyPlatform::ShellDelete(const std::string& path, bool toRecycleBin) {
    return Guarded(CallKind::Delete, path, kNoFile, std::int32_t{kErrorAccessDenied},
                   kErrorAccessDenied, [&] { return inner_.ShellDelete(path, toRecycleBin); });
}

bool FaultyPlatform::FlushFile(FileHandle file) {
    return Guarded(CallKind::Flush, PathOf(file), file, false, kErrorWriteFault,
                   [&] { return inner_.FlushFile(file); });
}

bool FaultyPlatform::FlushDirectoryOf(const std::string& path) {
    return Guarded(CallKind::Flush, path, kNoFile, false, kErrorWriteFault,
                   [&] { return inner_.FlushDirectoryOf(path); });
}

// The fault site and the observer are given the old name only; the new one is not recorded.
bool FaultyPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    return Guarded(CallKind::Rename, from, kNoFile, false, kErrorAccessDenied,
                   [&] { return inner_.RenameFile(from, to, replaceExisting); });
}

}  // namespace qzs::test
