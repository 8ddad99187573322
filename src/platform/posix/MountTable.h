// The mounted filesystems as the kernel lists them for this process
// (/proc/self/mountinfo): where each is mounted, its type and its device.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qzs::posix {

struct MountEntry {
    std::string mountPoint;  // without a trailing '/', except "/" itself
    std::string fsType;      // "ext4", "nfs4", "fuse.sshfs", ...
    dev_t device = 0;
};

// In the kernel's order (a later entry on the same point covers an earlier
// one); empty when the table cannot be read.
std::vector<MountEntry> ReadMountTable();

// The mount point that holds canonicalPath (an absolute path without '.',
// '..' or links), on the filesystem of device; false when the table shows
// none.
bool MountPointOf(const std::string& canonicalPath, dev_t device, std::string& mountPoint);
bool MountPointOf(const std::vector<MountEntry>& table, const std::string& canonicalPath, dev_t device,
                  std::string& mountPoint);

// The type of the filesystem mounted last at mountPoint; empty when unknown.
std::string FilesystemTypeAt(const std::string& mountPoint);
std::string FilesystemTypeAt(const std::vector<MountEntry>& table, const std::string& mountPoint);

// Network filesystems by their type name, FUSE network mounts included.
bool IsNetworkFilesystemType(const std::string& fsType);

// Around fork(): the lock of the table kept between reads is taken before
// and given back after, in parent and child alike, so that the child never
// inherits it held by a thread that does not run there.
void HoldMountTable();
void ReleaseMountTable();

}  // namespace qzs::posix
