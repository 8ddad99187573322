// Path parsing, lookups, file creation and the bookkeeping of handles and
// space behind every call of the simulated machine.
#include "platform/sim/SimState.h"

#include <stdexcept>

namespace qzs::sim {

// Works on the text alone and never fails: problems are only flagged, for Find and Create to
// refuse later. "a:x\..\b\" gives letter 'A', the single part "b" and trailingSlash set.
ParsedPath SimPlatform::State::Parse(const std::string& path) const {
    ParsedPath parsed;
    std::string rest;
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        parsed.unc = true;
        std::size_t serverEnd = path.find_first_of("\\/", 2);
        // Without a server end there is no share to look for; npos + 1 would wrap to 0 and search
        // from the front again. In "\\srv\data\x" the server ends at 5 and the share at 10, so the
        // share is the 4 characters from 6.
        std::size_t shareEnd =
            serverEnd == std::string::npos ? std::string::npos : path.find_first_of("\\/", serverEnd + 1);
        std::string server = path.substr(2, serverEnd == std::string::npos ? std::string::npos : serverEnd - 2);
        std::string share = serverEnd == std::string::npos
                                ? std::string()
                                : path.substr(serverEnd + 1, shareEnd == std::string::npos
                                                                 ? std::string::npos
                                                                 : shareEnd - serverEnd - 1);
        // Built anew with backslashes and in lower case, so "//SRV/Data" and "\\srv\data" reach
        // the same entry in shares.
        parsed.shareKey = Lower("\\\\" + server + "\\" + share);
        rest = shareEnd == std::string::npos ? std::string() : path.substr(shareEnd);
    } else if (path.size() >= 2 && path[1] == ':') {
        parsed.letter = Upper(path[0]);
        rest = path.substr(2);
    } else {
        parsed.letter = currentDrive;
        rest = path;
    }
    // The current directory of every drive is its root.
    std::size_t start = 0;
    // The last component ends at rest.size(), which moves start one past it and ends the loop.
    // Doubled separators only give empty parts, which are dropped.
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        if (part == "..") {
            // ".." at the root stays at the root.
            if (!parsed.parts.empty()) parsed.parts.pop_back();
        } else if (!part.empty() && part != ".") {
            // The flag stays set even if a later ".." removes the part again.
            if (part.find_first_of(":*?\"<>|") != std::string::npos) parsed.badName = true;
            parsed.parts.push_back(part);
        }
        start = end + 1;
    }
    // A bare root such as "C:\" is not flagged, as it has no component that the separator could
    // follow.
    parsed.trailingSlash = !parsed.parts.empty() && !rest.empty() && IsSlash(rest.back());
    return parsed;
}

// An unknown drive or share gives "path not found"; a known one with no disk, or with an
// unreadable disk, gives "not ready". error is written only on failure.
DiskData* SimPlatform::State::DiskOf(const ParsedPath& parsed, std::uint32_t& error) const {
    std::optional<DiskId> id;
    if (parsed.unc) {
        auto it = shares.find(parsed.shareKey);
        if (it == shares.end()) {
            error = kErrorPathNotFound;
            return nullptr;
        }
        id = it->second;
    } else {
        auto it = drives.find(parsed.letter);
        if (it == drives.end()) {
            error = kErrorPathNotFound;
            return nullptr;
        }
        id = it->second.disk;
    }
    if (!id) {
        error = kErrorNotReady;
        return nullptr;
    }
    // at() throws on an unknown id, so drives and shares may only hold ids that are present in
    // disks.
    DiskData* disk = disks.at(*id).get();
    if (disk->props.unreadable) {
        error = kErrorNotReady;
        return nullptr;
    }
    return disk;
}

DiskData& SimPlatform::State::DiskById(DiskId id) const {
    auto it = disks.find(id);
    if (it == disks.end()) throw std::out_of_range("no such disk");
    return *it->second;
}

// Unlike DiskOf this does not tell an unknown drive from an empty one, and it still gives the id
// of an unreadable disk.
std::optional<DiskId> SimPlatform::State::DiskIdOf(const ParsedPath& parsed) const {
    if (parsed.unc) {
        auto it = shares.find(parsed.shareKey);
        if (it == shares.end()) return std::nullopt;
        return it->second;
    }
    auto it = drives.find(parsed.letter);
    if (it == drives.end()) return std::nullopt;
    return it->second.disk;
}

Node* SimPlatform::State::Walk(Node& root, const std::vector<std::string>& parts, std::size_t count) {
    Node* node = &root;
    for (std::size_t i = 0; i < count; ++i) {
        // Checks each node before stepping below it, but not the node returned. Callers that want
        // a directory, such as Find and Create with the parent, must test that themselves.
        if (!node->directory) return nullptr;
        node = node->Child(parts[i]);
        if (!node) return nullptr;
    }
    return node;
}

Node* SimPlatform::State::Find(const std::string& path, DiskData*& disk, std::uint32_t& error) const {
    return Find(Parse(path), disk, error);
}

// Problems with the disk are reported before a bad name, and a bad name before a missing path.
// Once the disk is reached, disk stays set even if no node is found.
Node* SimPlatform::State::Find(const ParsedPath& parsed, DiskData*& disk, std::uint32_t& error) const {
    disk = DiskOf(parsed, error);
    if (!disk) return nullptr;
    if (parsed.badName) {
        error = kErrorInvalidName;
        return nullptr;
    }
    // The root has no parent, and parts.size() - 1 below would wrap on an empty list.
    if (parsed.parts.empty()) return &disk->root;
    Node* parent = Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    // For "C:\a\b" a missing "a" is "path not found", while a missing "b" is "file not found"
    // below.
    if (!parent || !parent->directory) {
        error = kErrorPathNotFound;
        return nullptr;
    }
    Node* node = parent->Child(parsed.parts.back());
    if (!node) {
        error = kErrorFileNotFound;
    } else if (parsed.trailingSlash && !node->directory) {
        error = kErrorInvalidName;
        return nullptr;
    }
    return node;
}

// Only the drive or share part counts; components after it are ignored, so they need not exist.
DiskData* SimPlatform::State::LookupDisk(const std::string& root) {
    std::uint32_t error = 0;
    DiskData* disk = DiskOf(Parse(root), error);
    if (!disk) Fail(error);
    return disk;
}

Found SimPlatform::State::Lookup(const std::string& path) {
    Found found;
    found.parsed = Parse(path);
    std::uint32_t error = 0;
    found.node = Find(found.parsed, found.disk, error);
    // On success the last error keeps its earlier value.
    if (!found.node) Fail(error);
    return found;
}

// Nodes keep no link to their parent, so it is walked to again; the tree must not have changed
// since the lookup. Erasing frees the node with everything below it, and pointers into that
// subtree, found.node included, become invalid.
void SimPlatform::State::Unlink(const Found& found) {
    const std::vector<std::string>& parts = found.parsed.parts;
    Node* parent = Walk(found.disk->root, parts, parts.size() - 1);
    parent->children.erase(Lower(parts.back()));
}

Node* SimPlatform::State::Create(const ParsedPath& parsed, std::uint32_t fileTime, std::uint32_t& error) {
    DiskData* disk = DiskOf(parsed, error);
    if (!disk) return nullptr;
    if (parsed.badName || parsed.trailingSlash) {
        // No parts with badName set means a path like "C:\x?\..", which names the root after all
        // and is refused as the root is.
        error = parsed.parts.empty() ? kErrorAccessDenied : kErrorInvalidName;
        return nullptr;
    }
    if (parsed.parts.empty()) {  // the root itself
        error = kErrorAccessDenied;
        return nullptr;
    }
    Node* parent = Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    if (!parent || !parent->directory) {
        error = kErrorPathNotFound;
        return nullptr;
    }
    if (disk->props.writeProtected) {
        error = kErrorWriteProtect;
        return nullptr;
    }
    Node* node = parent->Child(parsed.parts.back());
    if (node) {
        if (node->directory) {
            error = kErrorAccessDenied;
            return nullptr;
        }
        // An open file is refused, as truncating it would pull the content from under its handle.
        if (IsOpen(node)) {
            error = kErrorSharingViolation;
            return nullptr;
        }
        // Truncating a read-only, hidden or system file is refused.
        if (node->attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) {
            error = kErrorAccessDenied;
            return nullptr;
        }
        // The node is reused, so the file keeps the spelling of its first name: creating "README"
        // over "readme" leaves "readme".
        node->content.Resize(0);
    } else {
        node = parent->AddChild(parsed.parts.back());
    }
    // A truncated file gets the same fresh time and attributes as a new one; nothing of the old
    // ones is kept.
    node->dosTime = fileTime;
    node->attributes = kAttrArchive;
    return node;
}

bool SimPlatform::State::IsOpen(const Node* node) const {
    // Dead handles do not count, so a file opened before its disk left the drive does not stay
    // locked.
    for (const auto& [h, f] : handles)
        if (f.node == node && !f.dead) return true;
    return false;
}

bool SimPlatform::State::IsOpenForWrite(const Node* node) const {
    for (const auto& [h, f] : handles)
        if (f.node == node && !f.dead && f.writable) return true;
    return false;
}

bool SimPlatform::State::AnyOpenBelow(const Node* node) const {
    if (IsOpen(node)) return true;
    for (const auto& [k, child] : node->children)
        if (AnyOpenBelow(child.get())) return true;
    return false;
}

// Handles are marked and not erased, so using one later gives "not ready" from Handle instead of
// "invalid handle".
void SimPlatform::State::Orphan(DiskId disk) {
    for (auto& [h, f] : handles)
        if (f.disk == disk) f.dead = true;
}

std::uint64_t SimPlatform::State::Used(const Node& node) {
    // Only file content counts, byte for byte: names, directories and cluster rounding take no
    // space.
    std::uint64_t sum = node.directory ? 0 : node.content.size();
    for (const auto& [k, child] : node.children) sum += Used(*child);
    return sum;
}

std::uint64_t SimPlatform::State::Free(const DiskData& disk) {
    std::uint64_t used = Used(disk.root);
    // The values are unsigned, so a disk holding more than its capacity must give 0 here; 100 -
    // 150 would wrap to a huge number.
    return used >= disk.props.capacity ? 0 : disk.props.capacity - used;
}

std::string SimPlatform::State::RootOfDisk(DiskId id) const {
    // Drives go before shares, and the lowest letter wins when several hold the same disk.
    for (const auto& [letter, drive] : drives)
        if (drive.disk == id) return std::string(1, letter) + ":\\";
    // Each key in shares needs its entry in shareNames, or at() throws.
    for (const auto& [key, disk] : shares)
        if (disk == id) return shareNames.at(key) + "\\";
    return "\\";
}

OpenFile* SimPlatform::State::Handle(FileHandle file) {
    auto it = handles.find(file);
    if (it == handles.end()) {
        lastError = kErrorInvalidHandle;
        return nullptr;
    }
    if (it->second.dead) {
        lastError = kErrorNotReady;
        return nullptr;
    }
    // Points into the map, so it is valid until that handle is erased.
    return &it->second;
}

// Always returns false, so a call can set the error and leave in one statement.
bool SimPlatform::State::Fail(std::uint32_t error) {
    lastError = error;
    return false;
}

}  // namespace qzs::sim
