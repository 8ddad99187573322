// Paths: '/' is the only delimiter, and the "drive root" of a path is the
// mount point of the filesystem that holds it.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/MountTable.h"
#include "platform/posix/PosixPlatform.h"

namespace qzs::posix {

namespace {

std::string CurrentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

// The parent of an absolute path, lexically: "/a/b/" -> "/a", "/a" -> "/".
std::string LexicalParent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

bool Canonical(const std::string& path, std::string& canonical) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    canonical = resolved;
    std::free(resolved);
    return true;
}

// The canonical form of the longest part of an absolute path that exists. A
// target that does not exist yet belongs to the filesystem its nearest
// existing ancestor is on.
std::string ExistingAncestor(std::string absolute) {
    std::string canonical;
    while (!Canonical(absolute, canonical)) {
        if (absolute == "/") return "/";
        absolute = LexicalParent(absolute);
    }
    return canonical;
}

// Walks up from an existing directory for as long as the device stays the
// same; the last directory on it is the mount point. Used when the mount
// table cannot be read.
std::string MountPointByDevice(std::string path) {
    struct stat here {};
    if (::stat(path.c_str(), &here) != 0) return "/";
    while (path != "/") {
        const std::string parent = LexicalParent(path);
        struct stat above {};
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        path = parent;
    }
    return path;
}

}  // namespace

bool PosixPlatform::IsPathDelimiter(char c) const { return c == '/'; }

char PosixPlatform::PathSeparator() const { return '/'; }

std::string PosixPlatform::DriveRootOf(const std::string& path) const {
    return DriveRootIn(path, ReadMountTable());
}

std::string DriveRootIn(const std::string& path, const std::vector<MountEntry>& table) {
    const std::string absolute =
        !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
    // A name lives in its directory: volumes are written next to it, and a
    // link of that name is replaced rather than followed. Only a directory
    // (or a link to one) is a place of its own.
    struct stat named {};
    const bool directory = ::stat(absolute.c_str(), &named) == 0 && S_ISDIR(named.st_mode);
    const std::string existing = ExistingAncestor(directory ? absolute : LexicalParent(absolute));
    std::string mountPoint;
    struct stat facts {};
    if (::stat(existing.c_str(), &facts) != 0 ||
        !MountPointOf(table, existing, facts.st_dev, mountPoint)) {
        // A file's own directory is where the walk by device starts.
        mountPoint = MountPointByDevice(S_ISDIR(facts.st_mode) ? existing
                                                                : LexicalParent(existing));
    }
    if (mountPoint.empty() || mountPoint.back() != '/') mountPoint += '/';
    return mountPoint;
}

// Linux has no drive letters and no UNC paths.
std::string PosixPlatform::DrivePartOf(const std::string&) const { return ""; }

}  // namespace qzs::posix
