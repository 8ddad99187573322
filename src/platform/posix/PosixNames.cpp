// Flushing files and directories to their medium, and renaming, on POSIX.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A filesystem that keeps nothing it could flush (or cannot flush a
// directory) answers fsync with EINVAL or ENOTSUP: nothing is left to do.
bool Flushed(int result) { return result == 0 || errno == EINVAL || errno == ENOTSUP; }

int Sync(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

bool PosixPlatform::FlushFile(FileHandle file) {
    if (file < 0 || file > 0x7FFFFFFF) return Fail(kErrorInvalidHandle);
    if (!Flushed(Sync(static_cast<int>(file)))) return Fail();
    return true;
}

bool PosixPlatform::FlushDirectoryOf(const std::string& path) {
    const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FailFor(path);
    const bool flushed = Flushed(Sync(fd));
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed || Fail();
}

bool PosixPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    struct stat facts {};
    // Files only, as on Windows: a directory at either name is refused
    // (rename would move the one, or replace an empty one). Without
    // replacing, an entry of any kind at the new name (a directory too)
    // refuses the rename below with "already exists".
    if (::lstat(from.c_str(), &facts) != 0) return FailFor(from);
    if (S_ISDIR(facts.st_mode)) return Fail(kErrorAccessDenied);
    if (replaceExisting && ::stat(to.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode)) {
        return Fail(kErrorAccessDenied);
    }
    int result;
    if (replaceExisting) {
        result = ::rename(from.c_str(), to.c_str());
    } else {
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A filesystem that cannot rename without replacing: a second
            // link to the file fails when the name is taken, and the old
            // name is removed after it.
            result = ::link(from.c_str(), to.c_str());
            if (result == 0 && ::unlink(from.c_str()) != 0) {
                const int error = errno;
                ::unlink(to.c_str());
                errno = error;
                result = -1;
            } else if (result != 0 && errno != EEXIST) {
                // Nor links (FAT, some network filesystems): the name is
                // looked at first, which leaves a moment for another program
                // to take it.
                struct stat taken {};
                if (::lstat(to.c_str(), &taken) == 0) {
                    errno = EEXIST;
                } else {
                    result = ::rename(from.c_str(), to.c_str());
                }
            }
        }
    }
    if (result != 0) {
        if (errno == EEXIST) return Fail(kErrorAlreadyExists);
        if (errno == EXDEV) return Fail(kErrorNotSameDevice);
        return FailFor(to);
    }
    // The move is lasting once the directory that now holds the name is
    // on the medium (the old name's directory is the same one when the
    // core renames).
    return FlushDirectoryOf(to);
}

}  // namespace qzs::posix
