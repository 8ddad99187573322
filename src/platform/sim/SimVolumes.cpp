// Drives and volumes of the simulated machine: drive kinds, free space,
// labels, the error mode and the last error.
#include "platform/sim/SimPlatform.h"

#include <algorithm>

#include "platform/sim/SimState.h"

namespace qzs::sim {

// Only the drive or share entry is consulted, never the disk, so an empty drive still reports its
// kind. The last error is not touched.
std::uint32_t SimPlatform::GetDriveType(const std::string& root) {
    if (onCall) onCall("GetDriveType");
    State& s = *state_;
    if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') {
        // Trailing backslashes would end up in the share name or the rest of the path; without
        // them "\\srv\data" and "\\srv\data\" are the same root.
        std::string key = root;
        while (!key.empty() && key.back() == '\\') key.pop_back();
        ParsedPath parsed = s.Parse(key);
        // Any part left over means a directory below the share, which is no root.
        return parsed.parts.empty() && s.shares.count(parsed.shareKey) ? kDriveRemote : kDriveNoRootDir;
    }
    char letter;
    if (root.empty() || root == "\\") {
        letter = s.currentDrive;
    } else if (root.size() >= 2 && root[1] == ':' && (root.size() == 2 || root == root.substr(0, 2) + "\\")) {
        // "a:" and "a:\" both get here; "a:\x" does not.
        letter = Upper(root[0]);
    } else {
        return kDriveNoRootDir;  // not the root of a drive
    }
    auto it = s.drives.find(letter);
    return it == s.drives.end() ? kDriveNoRootDir : it->second.kind;
}

std::uint32_t SimPlatform::GetLogicalDrives() {
    if (onCall) onCall("GetLogicalDrives");
    std::uint32_t mask = 0;
    // Bit 0 stands for A, so drives A and C give 1 + 4 = 5. This relies on upper-case letters as
    // keys. Shares have no bit.
    for (const auto& [letter, drive] : state_->drives) mask |= 1u << (letter - 'A');
    return mask;
}

bool SimPlatform::HasDiskFreeSpaceEx() {
    if (onCall) onCall("HasDiskFreeSpaceEx");
    return hasDiskFreeSpaceEx;
}

bool SimPlatform::GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                                     std::uint64_t& totalBytes) {
    if (onCall) onCall("GetDiskFreeSpaceEx");
    if (!hasDiskFreeSpaceEx) return state_->Fail(kErrorProcNotFound);  // a call the system lacks
    // Fails before the root is looked at, whatever disk it names. The output values stay untouched
    // on every failure.
    if (diskFreeSpaceExFails) return state_->Fail(kErrorNotReady);
    DiskData* disk = state_->LookupDisk(root);
    if (!disk) return false;
    freeToCaller = State::Free(*disk);
    totalBytes = disk->props.capacity;
    return true;
}

bool SimPlatform::GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                   std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                   std::uint32_t& totalClusters) {
    if (onCall) onCall("GetDiskFreeSpace");
    DiskData* disk = state_->LookupDisk(root);
    if (!disk) return false;
    // Rounds down to whole clusters, so 1300 bytes give 2. The limit keeps the count of a very
    // large disk from wrapping in 32 bits.
    auto clusters = [](std::uint64_t bytes) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 512, 0xFFFFFFFFu));
    };
    // With one sector per cluster, a cluster is the same 512 bytes that the lambda divides by; the
    // two must change together.
    sectorsPerCluster = 1;
    bytesPerSector = 512;
    freeClusters = clusters(State::Free(*disk));
    totalClusters = clusters(disk->props.capacity);
    return true;
}

std::uint32_t SimPlatform::SetErrorMode(std::uint32_t mode) {
    if (onCall) onCall("SetErrorMode");
    // Every call is recorded, even one that sets the mode already in force. The previous mode is
    // returned so that the caller can restore it.
    errorModeChanges.push_back(mode);
    std::uint32_t previous = errorMode;
    errorMode = mode;
    return previous;
}

bool SimPlatform::GetVolumeInformation(const std::string& root, std::string& label) {
    if (onCall) onCall("GetVolumeInformation");
    DiskData* disk = state_->LookupDisk(root);
    if (!disk) return false;
    // LookupDisk still finds a disk with this flag, so it needs its own test; label is left
    // unchanged.
    if (disk->props.generalFailure) return state_->Fail(kErrorGenFailure);
    label = disk->props.label;
    return true;
}

bool SimPlatform::SetVolumeLabel(const std::string& root, const std::string& label) {
    if (onCall) onCall("SetVolumeLabel");
    DiskData* disk = state_->LookupDisk(root);
    if (!disk) return false;
    // Tested after the lookup, so a missing disk is reported as such first.
    if (disk->props.writeProtected) return state_->Fail(kErrorWriteProtect);
    disk->props.label = label;
    return true;
}

std::uint64_t SimPlatform::LargestFileSize(const std::string& root) {
    if (onCall) onCall("LargestFileSize");
    DiskData* disk = state_->LookupDisk(root);
    // Without a disk the answer is "no limit", not zero, though LookupDisk has then set the last
    // error.
    return disk ? disk->props.largestFile : kNoFileSizeLimit;
}

std::uint32_t SimPlatform::GetLastError() {
    if (onCall) onCall("GetLastError");
    // Reading does not clear the value, and successful calls here leave it alone, so it only means
    // something right after a failure.
    return state_->lastError;
}

}  // namespace qzs::sim
