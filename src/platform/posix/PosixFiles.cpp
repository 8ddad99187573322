// Files, directories and their times and attributes on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/BackgroundWriter.h"
#include "platform/posix/PosixPlatform.h"
#include "platform/posix/ProcessGeneration.h"

namespace qzs::posix {

namespace {

int Descriptor(FileHandle file) { return static_cast<int>(file); }

// Readers share a file with readers, a writer shares it with nobody, as the
// files of the core are opened on Windows. The locks are advisory: they keep
// the library from truncating a file it is reading (a first volume named
// like the source, say), not other programs. False only when another open
// holds a lock that excludes this one; a filesystem without locks is no
// reason to refuse the file.
bool TakeShareLock(int fd, bool exclusive) {
    int result;
    do {
        result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno != EWOULDBLOCK;
}

bool ValidHandle(FileHandle file) { return file >= 0 && file <= 0x7FFFFFFF; }

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A file is read-only when its owner may not write it or when this process
// cannot (a read-only filesystem, say). The owner bit counts even for root,
// who may write anything, so that the attribute means what it says.
bool Writable(int directoryFd, const char* name, const struct stat& facts) {
    if ((facts.st_mode & S_IWUSR) == 0) return false;
    return ::faccessat(directoryFd, name, W_OK, AT_EACCESS) == 0;
}

std::uint32_t AttributesOf(const struct stat& facts, bool writable) {
    if (S_ISDIR(facts.st_mode)) return kAttrDirectory;
    // Symbolic links (as found by lstat) count as files, so that no walk
    // ever follows one out of the tree it deletes.
    return kAttrArchive | (writable || S_ISLNK(facts.st_mode) ? 0u : kAttrReadOnly);
}

class PosixSearch : public DirectorySearch {
public:
    PosixSearch(DIR* directory, std::string spec) : directory_(directory), spec_(std::move(spec)) {}
    ~PosixSearch() override { ::closedir(directory_); }
    PosixSearch(const PosixSearch&) = delete;
    PosixSearch& operator=(const PosixSearch&) = delete;

    bool Next(SearchEntry& entry) override {
        if (hasPending_) {
            hasPending_ = false;
            entry = std::move(pending_);
            return true;
        }
        return Read(entry);
    }

    // Looks ahead for the first entry; a search that finds nothing is no search.
    bool Prime() {
        hasPending_ = Read(pending_);
        return hasPending_;
    }

private:
    bool Matches(const char* name) const {
        if (spec_ == "*.*" || spec_ == "*") return true;
        return ::fnmatch(spec_.c_str(), name, 0) == 0;
    }

    bool Read(SearchEntry& entry) {
        for (;;) {
            errno = 0;
            const struct dirent* found = ::readdir(directory_);
            if (found == nullptr) return false;
            if (!Matches(found->d_name)) continue;
            entry.name = found->d_name;
            struct stat facts {};
            const int fd = ::dirfd(directory_);
            if (::fstatat(fd, found->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.attributes = AttributesOf(facts, S_ISLNK(facts.st_mode) ||
                                                           Writable(fd, found->d_name, facts));
            } else {
                // Gone since the directory was read: report what readdir saw.
                entry.attributes = found->d_type == DT_DIR ? kAttrDirectory : kAttrArchive;
            }
            return true;
        }
    }

    DIR* directory_;
    std::string spec_;
    SearchEntry pending_;
    bool hasPending_ = false;
};

}  // namespace

bool PosixPlatform::FailFor(const std::string& path) {
    if (errno != ENOENT) return Fail();
    // Whether the directory is missing too is found out when GetLastError
    // asks: the test of a volume name that is not there yet needs no answer.
    lastErrorDirectory_ = DirectoryOf(path);
    lastErrorDue_ = true;
    return false;
}

FileHandle PosixPlatform::OpenRead(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared again
    // once the name is known to be a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        FailFor(path);
        return kNoFile;
    }
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        Fail(kErrorAccessDenied);
        return kNoFile;
    }
    if (!TakeShareLock(fd, false)) {
        ::close(fd);
        Fail(kErrorSharingViolation);
        return kNoFile;
    }
    // Of the flags that F_SETFL changes, the open above set O_NONBLOCK alone.
    ::fcntl(fd, F_SETFL, 0);
    sizeAtOpen_ = SizeSeen{fd, static_cast<std::int64_t>(facts.st_size), SteadyNow()};
    return fd;
}

FileHandle PosixPlatform::OpenReadFromMedium(const std::string& path) {
    const FileHandle file = OpenRead(path);
    if (file == kNoFile) return file;
    // The kernel drops only pages that are clean: written out first, the
    // file's cached pages can all go, and reads then come from the device
    // (a file system that lives in memory has nothing else to read from).
    ::fdatasync(Descriptor(file));
    ::posix_fadvise(Descriptor(file), 0, 0, POSIX_FADV_DONTNEED);
    return file;
}

FileHandle PosixPlatform::CreateReadWrite(const std::string& path) {
    int fd;
    // A file made by this open is empty and open nowhere else (the lock
    // still keeps out any open that follows); only an existing one needs
    // its size looked at.
    bool made = true;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            // Truncated only once the lock shows that nobody has it open.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        }
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        FailFor(path);
        return kNoFile;
    }
    if (!TakeShareLock(fd, true)) {
        ::close(fd);
        Fail(kErrorSharingViolation);
        return kNoFile;
    }
    struct stat facts {};
    if (!made && ::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size != 0 &&
        ::ftruncate(fd, 0) != 0) {
        Fail();
        ::close(fd);
        return kNoFile;
    }
    return fd;
}

std::int32_t PosixPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle), -1;
    if (count < 0) return Fail(kErrorInvalidParameter), -1;
    // Fills the buffer unless the file ends first, as a read of a disk file does.
    auto* bytes = static_cast<char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(Descriptor(file), bytes + done, static_cast<size_t>(count - done));
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail();
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::int32_t>(got);
    }
    return done;
}

std::int32_t PosixPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle), -1;
    if (count < 0) return Fail(kErrorInvalidParameter), -1;
    const auto* bytes = static_cast<const char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t put =
            ::write(Descriptor(file), bytes + done, static_cast<size_t>(count - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            // A write that cannot be completed (a full disk) is a failure,
            // however much of it reached the file.
            Fail();
            return -1;
        }
        done += static_cast<std::int32_t>(put);
    }
    return done;
}

PosixPlatform::PosixPlatform() = default;
PosixPlatform::~PosixPlatform() = default;

bool PosixPlatform::BeginWrite(FileHandle file, const void* buffer, std::int32_t count) {
    if (!ValidHandle(file) || count < 0) return false;  // Write tells why
    const long process = ProcessGeneration();
    if (writer_ && writerProcess_ != process) {
        // Forked since the writer was made: its thread is the parent's, and
        // its lock may be held by a thread that does not run here. It is
        // left alone, never used or destroyed.
        static_cast<void>(writer_.release());
    }
    if (!writer_) {
        writer_ = std::make_unique<BackgroundWriter>();
        writerProcess_ = process;
    }
    return writer_->Begin(Descriptor(file), buffer, static_cast<std::size_t>(count));
}

std::int32_t PosixPlatform::FinishWrite() {
    if (!writer_) return Fail(kErrorInvalidHandle), -1;
    int error = 0;
    const std::int64_t done = writer_->Finish(error);
    if (done < 0) {
        // A write that cannot be completed (a full disk) is a failure,
        // however much of it reached the file.
        lastError_ = Win32ErrorFromErrno(error);
        return -1;
    }
    return static_cast<std::int32_t>(done);
}

std::int64_t PosixPlatform::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle), -1;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    const off_t position = ::lseek(Descriptor(file), static_cast<off_t>(offset), whence);
    if (position < 0) {
        if (errno == EINVAL) Fail(kErrorNegativeSeek);
        else Fail();
        return -1;
    }
    return static_cast<std::int64_t>(position);
}

std::int64_t PosixPlatform::GetFileSize(FileHandle file) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle), -1;
    if (file == sizeAtOpen_.file) {
        // Answered once from the opening, and only while fresh.
        sizeAtOpen_.file = kNoFile;
        if (SteadyNow() - sizeAtOpen_.seenAt < kFreshFor) return sizeAtOpen_.size;
    }
    struct stat facts {};
    if (::fstat(Descriptor(file), &facts) != 0) return Fail(), -1;
    return static_cast<std::int64_t>(facts.st_size);
}

bool PosixPlatform::SetEndOfFile(FileHandle file) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle);
    const off_t position = ::lseek(Descriptor(file), 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(Descriptor(file), position) != 0) return Fail();
    return true;
}

bool PosixPlatform::Close(FileHandle file) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle);
    if (file == sizeAtOpen_.file) sizeAtOpen_.file = kNoFile;
    // The descriptor is gone even when close reports an error (EINTR
    // included), so it is never closed twice.
    if (::close(Descriptor(file)) != 0 && errno != EINTR) return Fail();
    return true;
}

bool PosixPlatform::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle);
    struct stat facts {};
    if (::fstat(Descriptor(file), &facts) != 0) return Fail();
    dosTime = DosTimeFromUnix(facts.st_mtim.tv_sec);
    return true;
}

bool PosixPlatform::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    if (!ValidHandle(file)) return Fail(kErrorInvalidHandle);
    std::int64_t seconds = 0;
    // Span dates every volume alike, and mktime looks at the zone file
    // each time it converts. A conversion of the same time in the same TZ
    // made less than kFreshFor ago stands; it is not renewed by its use, so
    // a zone file replaced meanwhile shows within that time, and a new TZ
    // at once.
    const char* zone = std::getenv("TZ");
    const std::int64_t now = SteadyNow();
    TimeConverted& last = timeConverted_;
    if (last.valid && last.dosTime == dosTime && now - last.at < kFreshFor &&
        last.zoneSet == (zone != nullptr) && (zone == nullptr || last.zone == zone)) {
        seconds = last.seconds;
    } else {
        if (!UnixFromDosTime(dosTime, seconds)) return Fail(kErrorInvalidParameter);
        last = TimeConverted{true, dosTime, seconds, now, zone != nullptr, zone != nullptr ? zone : ""};
    }
    // Only the last-write time changes; the access time stays as it is.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    if (::futimens(Descriptor(file), times) != 0) return Fail();
    return true;
}

bool PosixPlatform::FindFile(const std::string& path, FileFacts& facts) {
    // The entry itself first: a name that is not there (the next volume's,
    // mostly) is answered by one call. A link is followed; a dangling one
    // is still an entry of that name, with its own facts.
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) return FailFor(path);
    bool writable = false;
    struct stat target {};
    if (!S_ISLNK(found.st_mode) || ::stat(path.c_str(), &target) == 0) {
        if (S_ISLNK(found.st_mode)) found = target;
        writable = Writable(AT_FDCWD, path.c_str(), found);
    }
    facts.attributes = AttributesOf(found, writable);
    facts.dosTime = DosTimeFromUnix(found.st_mtim.tv_sec);
    return true;
}

bool PosixPlatform::DeleteFile(const std::string& path) {
    // unlink removes a link itself, never what it points to, and refuses
    // directories (EISDIR), as deleting a file should.
    if (::unlink(path.c_str()) != 0) return FailFor(path);
    return true;
}

bool PosixPlatform::RemoveDirectory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) return FailFor(path);
    return true;
}

bool PosixPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) != 0) return FailFor(path);
    // A link has no permissions of its own, and changing its target's would
    // reach outside the tree being worked on.
    if (S_ISLNK(found.st_mode)) return true;
    mode_t mode = found.st_mode & 07777;
    if ((attributes & kAttrReadOnly) != 0) {
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    } else {
        mode |= S_IWUSR;
    }
    if (::chmod(path.c_str(), mode) != 0) return Fail();
    return true;
}

std::unique_ptr<DirectorySearch> PosixPlatform::FindFirst(const std::string& pattern) {
    const std::size_t slash = pattern.rfind('/');
    const std::string directory = DirectoryOf(pattern);
    const std::string spec = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    DIR* handle = ::opendir(directory.c_str());
    if (handle == nullptr) {
        FailFor(pattern);
        return nullptr;
    }
    auto search = std::make_unique<PosixSearch>(handle, spec);
    if (!search->Prime()) {
        Fail(2);  // ERROR_FILE_NOT_FOUND: nothing matches
        return nullptr;
    }
    return search;
}

bool PosixPlatform::GetTempFileName(const std::string& directory, const std::string& prefix,
                                    std::string& name) {
    std::string base = directory;
    if (!base.empty() && base.back() != '/') base += '/';
    // Only the first three characters of the prefix are used, as on Windows.
    const std::string stem = base + prefix.substr(0, 3);
    // Start at a number that differs from run to run and walk on from there.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    std::uint32_t number = static_cast<std::uint32_t>(now ^ (::getpid() << 4)) & 0xFFFFu;
    for (std::uint32_t tried = 0; tried < 0xFFFFu; ++tried, ++number) {
        number &= 0xFFFFu;
        if (number == 0) number = 1;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%X", number);
        const std::string candidate = stem + digits + ".TMP";
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            ::close(fd);
            name = candidate;
            return true;
        }
        if (errno != EEXIST && errno != EINTR) return FailFor(candidate);
    }
    return Fail(80);  // ERROR_FILE_EXISTS: every number is taken
}

}  // namespace qzs::posix
