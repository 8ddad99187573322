#include "platform/posix/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/posix/ProcessGeneration.h"

namespace qzs::posix {

namespace {

// The table writes space, tab, newline and backslash in mount points as
// three octal digits after a backslash (\040 for a space).
std::string Unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool ParseLine(const std::string& line, MountEntry& entry) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint;
    if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint)) return false;
    // Mount options and a variable number of optional fields, up to "-".
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string fsType;
    if (field != "-" || !(fields >> fsType)) return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) return false;
    entry.mountPoint = Unescape(mountPoint);
    entry.fsType = fsType;
    entry.device = makedev(major, minor);
    return true;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// True when mountPoint is path itself or one of its ancestor directories.
bool Holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    if (path.compare(0, mountPoint.size(), mountPoint) != 0) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

}  // namespace

namespace {

// The table as last read, and the descriptor it was read through. The kernel
// takes tens of microseconds to write the table out, and the drive queries
// of one operation ask for it many times; a descriptor of the table gets a
// priority event for poll() as soon as anything is mounted or unmounted
// after it was last polled, so the copy stands until one comes. A process
// forked since, or one in another mount namespace since, reads afresh.
struct TableCache {
    std::mutex lock;
    int fd = -1;
    long process = 0;  // ProcessGeneration() when fd was opened
    ino_t space = 0;  // of /proc/self/ns/mnt
    bool valid = false;
    std::vector<MountEntry> table;
};

TableCache& Cache() {
    static TableCache* const cache = new TableCache;  // never destroyed: usable until the very end
    return *cache;
}

ino_t MountSpace() {
    struct stat facts {};
    return ::stat("/proc/self/ns/mnt", &facts) == 0 ? facts.st_ino : 0;
}

std::vector<MountEntry> Parse(const std::string& text) {
    std::vector<MountEntry> table;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        MountEntry entry;
        if (ParseLine(text.substr(from, end - from), entry)) table.push_back(std::move(entry));
        from = end + 1;
    }
    return table;
}

// The whole table through fd, from its start; false when it cannot be read.
bool ReadThrough(int fd, std::string& text) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::vector<MountEntry> ReadMountTable() {
    TableCache& cache = Cache();
    const std::lock_guard<std::mutex> guard(cache.lock);
    const long process = ProcessGeneration();
    const ino_t space = MountSpace();
    if (cache.fd >= 0 && (cache.process != process || cache.space != space)) {
        ::close(cache.fd);
        cache.fd = -1;
    }
    if (cache.fd < 0) {
        cache.valid = false;
        cache.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (cache.fd < 0) return {};
        cache.process = process;
        cache.space = space;
    }
    if (cache.valid) {
        pollfd changed{cache.fd, POLLPRI, 0};
        if (::poll(&changed, 1, 0) == 0) return cache.table;
    }
    std::string text;
    if (!ReadThrough(cache.fd, text)) {
        cache.valid = false;
        return {};
    }
    cache.table = Parse(text);
    cache.valid = true;
    return cache.table;
}

void HoldMountTable() { Cache().lock.lock(); }

void ReleaseMountTable() { Cache().lock.unlock(); }

bool MountPointOf(const std::string& canonicalPath, dev_t device, std::string& mountPoint) {
    return MountPointOf(ReadMountTable(), canonicalPath, device, mountPoint);
}

bool MountPointOf(const std::vector<MountEntry>& table, const std::string& canonicalPath, dev_t device,
                  std::string& mountPoint) {
    const std::string path = WithoutTrailingSlash(canonicalPath);
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : table) {
        if (entry.device != device || !Holds(entry.mountPoint, path)) continue;
        if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size()) best = &entry;
    }
    if (best == nullptr) return false;
    mountPoint = best->mountPoint;
    return true;
}

std::string FilesystemTypeAt(const std::string& mountPoint) {
    return FilesystemTypeAt(ReadMountTable(), mountPoint);
}

std::string FilesystemTypeAt(const std::vector<MountEntry>& table, const std::string& mountPoint) {
    const std::string point = WithoutTrailingSlash(mountPoint);
    struct stat facts {};
    const bool known = ::stat(point.c_str(), &facts) == 0;
    std::string byPoint, byPointAndDevice;
    for (const MountEntry& entry : table) {
        if (entry.mountPoint != point) continue;
        byPoint = entry.fsType;
        if (known && entry.device == facts.st_dev) byPointAndDevice = entry.fsType;
    }
    return byPointAndDevice.empty() ? byPoint : byPointAndDevice;
}

bool IsNetworkFilesystemType(const std::string& fsType) {
    static const char* const kNetwork[] = {
        "nfs",     "nfs4",     "cifs",   "smb3",   "smbfs",    "smb2",     "ncpfs",
        "ncp",     "afs",      "ceph",   "glusterfs", "lustre", "davfs",   "coda",
        "orangefs", "pvfs2",   "beegfs", "gpfs",   "sshfs",
    };
    // FUSE filesystems that reach a remote store.
    static const char* const kFuseNetwork[] = {
        "sshfs",  "rclone",   "s3fs",     "gcsfuse", "glusterfs", "curlftpfs", "davfs",
        "davfs2", "smbnetfs", "afpfs",    "afpfs-ng", "ceph-fuse", "goofys",  "juicefs",
        "mfs",    "lizardfs", "seaweedfs", "cvmfs",  "gvfsd-fuse", "wdfs",   "httpfs2",
        "onedriver", "google-drive-ocamlfuse", "rclonefs", "blobfuse", "blobfuse2",
    };
    for (const char* name : kNetwork) {
        if (fsType == name) return true;
    }
    const std::string fusePrefix = "fuse.";
    if (fsType.compare(0, fusePrefix.size(), fusePrefix) == 0) {
        const std::string sub = fsType.substr(fusePrefix.size());
        for (const char* name : kFuseNetwork) {
            if (sub == name) return true;
        }
    }
    return false;
}

}  // namespace qzs::posix
