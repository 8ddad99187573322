// The simulated machine: drives, disks with an in-memory file tree, open
// handles and the recordings the tests assert on. Each platform call behaves
// as its Win32 counterpart does, including the error codes it leaves behind.
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "boundary/BuiltInMessages.h"

namespace qzs::sim {

namespace {

// Attribute bits a file or directory stores; the directory bit comes from
// the node's kind and "normal" means that none is set.
constexpr std::uint32_t kStoredAttrs = ~(kAttrDirectory | kAttrNormal | kAttrVolumeLabel);

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsSlash(char c) { return c == '\\' || c == '/'; }

// Case-insensitive match of a name against a pattern of '*' and '?'.
// "*.*" matches every name, with or without a dot, as on Windows.
bool WildMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    std::string p = Lower(pattern), n = Lower(name);
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

struct Node {
    bool directory = false;
    std::string name;  // as first given
    Bytes content;
    std::uint32_t dosTime = kDefaultDosTime;
    std::uint32_t attributes = 0;  // stored bits only
    std::map<std::string, std::unique_ptr<Node>> children;  // keyed by lower-cased name

    std::uint32_t ReportedAttributes() const {
        if (directory) return kAttrDirectory | attributes;
        return attributes == 0 ? kAttrNormal : attributes;
    }
    Node* Child(const std::string& childName) const {
        auto it = children.find(Lower(childName));
        return it == children.end() ? nullptr : it->second.get();
    }
};

struct DiskData {
    SimDisk props;
    Node root;
};

struct Drive {
    std::uint32_t kind = kDriveRemovable;
    std::optional<DiskId> disk;
};

struct OpenFile {
    DiskId disk;
    Node* node;
    bool writable;
    std::int64_t position = 0;
    bool timeSet = false;  // after an explicit time, writes no longer touch it
    bool dead = false;     // its disk left the drive
};

class SnapshotSearch : public DirectorySearch {
public:
    explicit SnapshotSearch(std::vector<SearchEntry> entries) : entries_(std::move(entries)) {}
    bool Next(SearchEntry& entry) override {
        if (next_ >= entries_.size()) return false;
        entry = entries_[next_++];
        return true;
    }

private:
    std::vector<SearchEntry> entries_;
    std::size_t next_ = 0;
};

// A path taken apart: the drive part and the components below the root.
struct ParsedPath {
    bool unc = false;
    char letter = 0;        // drive letter (upper case) unless unc
    std::string shareKey;   // lower-cased \\server\share when unc
    std::vector<std::string> parts;
    bool badName = false;   // a component holds a character no name may hold
    bool trailingSlash = false;  // ends in a separator: names a directory, never a file
};

}  // namespace

struct SimPlatform::State {
    std::map<char, Drive> drives;
    std::map<std::string, DiskId> shares;        // lower-cased \\server\share
    std::map<std::string, std::string> shareNames;  // key -> as given
    std::map<DiskId, std::unique_ptr<DiskData>> disks;
    DiskId nextDisk = 1;
    char currentDrive = 'C';
    std::map<FileHandle, OpenFile> handles;
    FileHandle nextHandle = 100;
    std::uint32_t lastError = 0;
    std::map<std::int32_t, std::string> strings;

    ParsedPath Parse(const std::string& path) const {
        ParsedPath parsed;
        std::string rest;
        if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
            parsed.unc = true;
            std::size_t serverEnd = path.find_first_of("\\/", 2);
            std::size_t shareEnd =
                serverEnd == std::string::npos ? std::string::npos : path.find_first_of("\\/", serverEnd + 1);
            std::string server = path.substr(2, serverEnd == std::string::npos ? std::string::npos : serverEnd - 2);
            std::string share = serverEnd == std::string::npos
                                    ? std::string()
                                    : path.substr(serverEnd + 1, shareEnd == std::string::npos
                                                                     ? std::string::npos
                                                                     : shareEnd - serverEnd - 1);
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
        while (start <= rest.size()) {
            std::size_t end = rest.find_first_of("\\/", start);
            if (end == std::string::npos) end = rest.size();
            std::string part = rest.substr(start, end - start);
            if (part == "..") {
                if (!parsed.parts.empty()) parsed.parts.pop_back();
            } else if (!part.empty() && part != ".") {
                if (part.find_first_of(":*?\"<>|") != std::string::npos) parsed.badName = true;
                parsed.parts.push_back(part);
            }
            start = end + 1;
        }
        parsed.trailingSlash = !parsed.parts.empty() && !rest.empty() && IsSlash(rest.back());
        return parsed;
    }

    // The disk a parsed path lies on, or nullptr with the reason in error.
    DiskData* DiskOf(const ParsedPath& parsed, std::uint32_t& error) const {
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
        DiskData* disk = disks.at(*id).get();
        if (disk->props.unreadable) {
            error = kErrorNotReady;
            return nullptr;
        }
        return disk;
    }

    std::optional<DiskId> DiskIdOf(const ParsedPath& parsed) const {
        if (parsed.unc) {
            auto it = shares.find(parsed.shareKey);
            if (it == shares.end()) return std::nullopt;
            return it->second;
        }
        auto it = drives.find(parsed.letter);
        if (it == drives.end()) return std::nullopt;
        return it->second.disk;
    }

    // Walks to the node of parts[0..count); nullptr when missing or a file is in the way.
    static Node* Walk(Node& root, const std::vector<std::string>& parts, std::size_t count) {
        Node* node = &root;
        for (std::size_t i = 0; i < count; ++i) {
            if (!node->directory) return nullptr;
            node = node->Child(parts[i]);
            if (!node) return nullptr;
        }
        return node;
    }

    // Node named by the path, nullptr (with error set) when there is none.
    Node* Find(const std::string& path, DiskData*& disk, std::uint32_t& error) const {
        ParsedPath parsed = Parse(path);
        disk = DiskOf(parsed, error);
        if (!disk) return nullptr;
        if (parsed.badName) {
            error = kErrorInvalidName;
            return nullptr;
        }
        if (parsed.parts.empty()) return &disk->root;
        Node* parent = Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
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

    // CreateFile with CREATE_ALWAYS: a new or truncated file, nullptr with error set on failure.
    Node* Create(const ParsedPath& parsed, std::uint32_t fileTime, std::uint32_t& error) {
        DiskData* disk = DiskOf(parsed, error);
        if (!disk) return nullptr;
        if (parsed.badName || parsed.trailingSlash) {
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
            if (IsOpen(node)) {
                error = kErrorSharingViolation;
                return nullptr;
            }
            // Truncating a read-only, hidden or system file is refused.
            if (node->attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem)) {
                error = kErrorAccessDenied;
                return nullptr;
            }
            node->content.clear();
        } else {
            auto made = std::make_unique<Node>();
            made->name = parsed.parts.back();
            node = made.get();
            parent->children[Lower(parsed.parts.back())] = std::move(made);
        }
        node->dosTime = fileTime;
        node->attributes = kAttrArchive;
        return node;
    }

    bool IsOpen(const Node* node) const {
        for (const auto& [h, f] : handles)
            if (f.node == node && !f.dead) return true;
        return false;
    }
    bool IsOpenForWrite(const Node* node) const {
        for (const auto& [h, f] : handles)
            if (f.node == node && !f.dead && f.writable) return true;
        return false;
    }
    bool AnyOpenBelow(const Node* node) const {
        if (IsOpen(node)) return true;
        for (const auto& [k, child] : node->children)
            if (AnyOpenBelow(child.get())) return true;
        return false;
    }

    // The disk left its drive: every handle on it goes stale.
    void Orphan(DiskId disk) {
        for (auto& [h, f] : handles)
            if (f.disk == disk) f.dead = true;
    }

    static std::uint64_t Used(const Node& node) {
        std::uint64_t sum = node.directory ? 0 : node.content.size();
        for (const auto& [k, child] : node.children) sum += Used(*child);
        return sum;
    }
    static std::uint64_t Free(const DiskData& disk) {
        std::uint64_t used = Used(disk.root);
        return used >= disk.props.capacity ? 0 : disk.props.capacity - used;
    }

    // Where a disk is reachable now, for listing its paths.
    std::string RootOfDisk(DiskId id) const {
        for (const auto& [letter, drive] : drives)
            if (drive.disk == id) return std::string(1, letter) + ":\\";
        for (const auto& [key, disk] : shares)
            if (disk == id) return shareNames.at(key) + "\\";
        return "\\";
    }

    OpenFile* Handle(FileHandle file) {
        auto it = handles.find(file);
        if (it == handles.end()) {
            lastError = kErrorInvalidHandle;
            return nullptr;
        }
        if (it->second.dead) {
            lastError = kErrorNotReady;
            return nullptr;
        }
        return &it->second;
    }

    bool Fail(std::uint32_t error) {
        lastError = error;
        return false;
    }
};

SimPlatform::SimPlatform() : state_(std::make_unique<State>()) {
    for (std::size_t i = 0; i < kBuiltInMessageCount; ++i)
        state_->strings[kBuiltInMessages[i].id] = kBuiltInMessages[i].text;
}

SimPlatform::~SimPlatform() = default;

// ---- Setting up the machine ------------------------------------------------

void SimPlatform::AddDrive(char letter, std::uint32_t kind, std::uint64_t capacity) {
    if (!IsLetter(letter)) throw std::invalid_argument("drive letter must be A to Z");
    letter = Upper(letter);
    RemoveDrive(letter);
    Drive drive;
    drive.kind = kind;
    if (kind == kDriveFixed || kind == kDriveRemote || kind == kDriveRamDisk) drive.disk = NewDisk(capacity);
    state_->drives[letter] = drive;
}

void SimPlatform::RemoveDrive(char letter) {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end()) return;
    if (it->second.disk) state_->Orphan(*it->second.disk);
    state_->drives.erase(it);
}

void SimPlatform::SetDriveKind(char letter, std::uint32_t kind) {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end()) throw std::invalid_argument("no such drive");
    it->second.kind = kind;
}

void SimPlatform::AddShare(const std::string& uncRoot, std::uint64_t capacity) {
    std::string root = uncRoot;
    while (!root.empty() && IsSlash(root.back())) root.pop_back();
    ParsedPath parsed = state_->Parse(root);
    const std::string& key = parsed.shareKey;
    if (!parsed.unc || !parsed.parts.empty() || key.size() < 5 || key[2] == '\\' || key.back() == '\\')
        throw std::invalid_argument("share must be given as \\\\server\\share");
    state_->shares[parsed.shareKey] = NewDisk(capacity);
    state_->shareNames[parsed.shareKey] = root;
}

void SimPlatform::SetCurrentDrive(char letter) {
    if (!IsLetter(letter)) throw std::invalid_argument("drive letter must be A to Z");
    state_->currentDrive = Upper(letter);
}

DiskId SimPlatform::NewDisk(std::uint64_t capacity, const std::string& label) {
    auto disk = std::make_unique<DiskData>();
    disk->props.capacity = capacity;
    disk->props.label = label;
    disk->root.directory = true;
    DiskId id = state_->nextDisk++;
    state_->disks[id] = std::move(disk);
    return id;
}

SimDisk& SimPlatform::Disk(DiskId disk) {
    auto it = state_->disks.find(disk);
    if (it == state_->disks.end()) throw std::out_of_range("no such disk");
    return it->second->props;
}

void SimPlatform::Insert(char letter, DiskId disk) {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end()) throw std::invalid_argument("no such drive");
    if (!state_->disks.count(disk)) throw std::out_of_range("no such disk");
    // A disk is in one drive at a time: take it out of wherever it was.
    for (auto& [l, drive] : state_->drives) {
        if (drive.disk == disk && l != it->first) {
            state_->Orphan(disk);
            drive.disk.reset();
        }
    }
    if (it->second.disk && *it->second.disk != disk) state_->Orphan(*it->second.disk);
    it->second.disk = disk;
}

void SimPlatform::Eject(char letter) {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end() || !it->second.disk) return;
    state_->Orphan(*it->second.disk);
    it->second.disk.reset();
}

std::optional<DiskId> SimPlatform::DiskIn(char letter) const {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end()) return std::nullopt;
    return it->second.disk;
}

DiskId SimPlatform::DiskAt(const std::string& path) {
    std::optional<DiskId> id = state_->DiskIdOf(state_->Parse(path));
    if (!id) throw std::invalid_argument("no disk at " + path);
    return *id;
}

namespace {

// Names a test may store: plain components only, so nothing can escape its directory.
std::vector<std::string> CheckedParts(const std::string& path) {
    std::string rest;
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        std::size_t serverEnd = path.find('\\', 2);
        std::size_t shareEnd = serverEnd == std::string::npos ? std::string::npos : path.find('\\', serverEnd + 1);
        rest = shareEnd == std::string::npos ? std::string() : path.substr(shareEnd + 1);
    } else if (path.size() >= 2 && path[1] == ':') {
        rest = path.substr(2);
        if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    } else {
        rest = path;
        if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    if (rest.empty()) throw std::invalid_argument("no name in " + path);
    while (true) {
        std::size_t end = rest.find('\\', start);
        std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == ".." || part.find_first_of("/:*?\"<>|") != std::string::npos)
            throw std::invalid_argument("bad name in " + path);
        parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

Node* MakeDirs(Node& root, const std::vector<std::string>& parts, std::size_t count) {
    Node* node = &root;
    for (std::size_t i = 0; i < count; ++i) {
        Node* child = node->Child(parts[i]);
        if (!child) {
            auto made = std::make_unique<Node>();
            made->directory = true;
            made->name = parts[i];
            child = made.get();
            node->children[Lower(parts[i])] = std::move(made);
        } else if (!child->directory) {
            throw std::invalid_argument("a file is in the way: " + parts[i]);
        }
        node = child;
    }
    return node;
}

}  // namespace

void SimPlatform::PutFile(const std::string& path, const Bytes& content, std::uint32_t dosTime,
                          std::uint32_t attributes) {
    std::vector<std::string> parts = CheckedParts(path);
    std::optional<DiskId> id = state_->DiskIdOf(state_->Parse(path));
    if (!id) throw std::invalid_argument("no disk at " + path);
    DiskData& disk = *state_->disks.at(*id);
    Node* parent = MakeDirs(disk.root, parts, parts.size() - 1);
    Node* node = parent->Child(parts.back());
    if (node && node->directory) throw std::invalid_argument("a directory has that name: " + path);
    if (node && state_->IsOpen(node)) throw std::logic_error("file is open: " + path);
    std::uint64_t others = State::Used(disk.root) - (node ? node->content.size() : 0);
    if (others + content.size() > disk.props.capacity) throw std::invalid_argument("does not fit: " + path);
    if (!node) {
        auto made = std::make_unique<Node>();
        made->name = parts.back();
        node = made.get();
        parent->children[Lower(parts.back())] = std::move(made);
    }
    node->content = content;
    node->dosTime = dosTime;
    node->attributes = attributes & kStoredAttrs;
}

void SimPlatform::MakeDirectory(const std::string& path) {
    std::vector<std::string> parts = CheckedParts(path);
    std::optional<DiskId> id = state_->DiskIdOf(state_->Parse(path));
    if (!id) throw std::invalid_argument("no disk at " + path);
    MakeDirs(state_->disks.at(*id)->root, parts, parts.size());
}

std::optional<Bytes> SimPlatform::FileContent(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node || node->directory) return std::nullopt;
    return node->content;
}

std::optional<std::uint32_t> SimPlatform::FileTime(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node || node == &disk->root) return std::nullopt;
    return node->dosTime;
}

std::optional<std::uint32_t> SimPlatform::FileAttributes(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node) return std::nullopt;
    return node->ReportedAttributes();
}

bool SimPlatform::Exists(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    return state_->Find(path, disk, error) != nullptr;
}

namespace {
void ListInto(const Node& node, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& [key, child] : node.children) {
        std::string path = prefix + child->name;
        if (child->directory) {
            out.push_back(path + "\\");
            ListInto(*child, path + "\\", out);
        } else {
            out.push_back(path);
        }
    }
}
}  // namespace

std::vector<std::string> SimPlatform::ListDisk(DiskId disk) const {
    auto it = state_->disks.find(disk);
    if (it == state_->disks.end()) throw std::out_of_range("no such disk");
    std::vector<std::string> out;
    ListInto(it->second->root, state_->RootOfDisk(disk), out);
    std::sort(out.begin(), out.end());
    return out;
}

std::uint64_t SimPlatform::UsedBytes(DiskId disk) const {
    auto it = state_->disks.find(disk);
    if (it == state_->disks.end()) throw std::out_of_range("no such disk");
    return State::Used(it->second->root);
}

std::size_t SimPlatform::OpenHandleCount() const { return state_->handles.size(); }

void SimPlatform::RemoveString(std::int32_t id) { state_->strings.erase(id); }

void SimPlatform::SetString(std::int32_t id, const std::string& text) { state_->strings[id] = text; }

// ---- Paths -------------------------------------------------------------------

bool SimPlatform::IsPathDelimiter(char c) const {
    if (onCall) onCall("IsPathDelimiter");
    return c == '\\' || c == ':';
}

char SimPlatform::PathSeparator() const {
    if (onCall) onCall("PathSeparator");
    return '\\';
}

namespace {
std::string DrivePart(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        std::size_t serverEnd = path.find('\\', 2);
        if (serverEnd == std::string::npos) return path;
        std::size_t shareEnd = path.find('\\', serverEnd + 1);
        return path.substr(0, shareEnd);
    }
    return "";
}
}  // namespace

std::string SimPlatform::DriveRootOf(const std::string& path) const {
    if (onCall) onCall("DriveRootOf");
    std::string part = DrivePart(path);
    return part + "\\";
}

std::string SimPlatform::DrivePartOf(const std::string& path) const {
    if (onCall) onCall("DrivePartOf");
    return DrivePart(path);
}

// ---- Drives and volumes ----------------------------------------------------

std::uint32_t SimPlatform::GetDriveType(const std::string& root) {
    if (onCall) onCall("GetDriveType");
    State& s = *state_;
    if (root.size() >= 2 && root[0] == '\\' && root[1] == '\\') {
        std::string key = root;
        while (!key.empty() && key.back() == '\\') key.pop_back();
        ParsedPath parsed = s.Parse(key);
        return parsed.parts.empty() && s.shares.count(parsed.shareKey) ? kDriveRemote : kDriveNoRootDir;
    }
    char letter;
    if (root.empty() || root == "\\") {
        letter = s.currentDrive;
    } else if (root.size() >= 2 && root[1] == ':' && (root.size() == 2 || root == root.substr(0, 2) + "\\")) {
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
    if (diskFreeSpaceExFails) return state_->Fail(kErrorNotReady);
    std::uint32_t error = 0;
    DiskData* disk = state_->DiskOf(state_->Parse(root), error);
    if (!disk) return state_->Fail(error);
    freeToCaller = State::Free(*disk);
    totalBytes = disk->props.capacity;
    return true;
}

bool SimPlatform::GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                   std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                   std::uint32_t& totalClusters) {
    if (onCall) onCall("GetDiskFreeSpace");
    std::uint32_t error = 0;
    DiskData* disk = state_->DiskOf(state_->Parse(root), error);
    if (!disk) return state_->Fail(error);
    auto clusters = [](std::uint64_t bytes) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes / 512, 0xFFFFFFFFu));
    };
    sectorsPerCluster = 1;
    bytesPerSector = 512;
    freeClusters = clusters(State::Free(*disk));
    totalClusters = clusters(disk->props.capacity);
    return true;
}

std::uint32_t SimPlatform::SetErrorMode(std::uint32_t mode) {
    if (onCall) onCall("SetErrorMode");
    errorModeChanges.push_back(mode);
    std::uint32_t previous = errorMode;
    errorMode = mode;
    return previous;
}

bool SimPlatform::GetVolumeInformation(const std::string& root, std::string& label) {
    if (onCall) onCall("GetVolumeInformation");
    std::uint32_t error = 0;
    DiskData* disk = state_->DiskOf(state_->Parse(root), error);
    if (!disk) return state_->Fail(error);
    if (disk->props.generalFailure) return state_->Fail(kErrorGenFailure);
    label = disk->props.label;
    return true;
}

bool SimPlatform::SetVolumeLabel(const std::string& root, const std::string& label) {
    if (onCall) onCall("SetVolumeLabel");
    std::uint32_t error = 0;
    DiskData* disk = state_->DiskOf(state_->Parse(root), error);
    if (!disk) return state_->Fail(error);
    if (disk->props.writeProtected) return state_->Fail(kErrorWriteProtect);
    disk->props.label = label;
    return true;
}

std::uint32_t SimPlatform::GetLastError() {
    if (onCall) onCall("GetLastError");
    return state_->lastError;
}

// ---- Files -------------------------------------------------------------------

FileHandle SimPlatform::OpenRead(const std::string& path) {
    if (onCall) onCall("OpenRead");
    State& s = *state_;
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(path, disk, error);
    if (!node) return s.Fail(error), kNoFile;
    if (node->directory) return s.Fail(kErrorAccessDenied), kNoFile;
    if (s.IsOpenForWrite(node)) return s.Fail(kErrorSharingViolation), kNoFile;
    FileHandle h = s.nextHandle++;
    s.handles.emplace(h, OpenFile{*s.DiskIdOf(s.Parse(path)), node, false});
    return h;
}

FileHandle SimPlatform::CreateReadWrite(const std::string& path) {
    if (onCall) onCall("CreateReadWrite");
    State& s = *state_;
    ParsedPath parsed = s.Parse(path);
    std::uint32_t error = 0;
    Node* node = s.Create(parsed, newFileTime, error);
    if (!node) return s.Fail(error), kNoFile;
    FileHandle h = s.nextHandle++;
    s.handles.emplace(h, OpenFile{*s.DiskIdOf(parsed), node, true});
    return h;
}

std::int32_t SimPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    if (onCall) onCall("Read");
    State& s = *state_;
    if (failReadAt > 0 && --failReadAt == 0) return s.Fail(kErrorReadFault), -1;
    OpenFile* f = s.Handle(file);
    if (!f) return -1;
    if (count < 0) return s.Fail(kErrorInvalidParameter), -1;
    if (s.disks.at(f->disk)->props.unreadable) return s.Fail(kErrorNotReady), -1;
    const Bytes& content = f->node->content;
    if (f->position >= static_cast<std::int64_t>(content.size())) return 0;
    std::size_t n = std::min<std::size_t>(count, content.size() - f->position);
    if (n) std::memcpy(buffer, content.data() + f->position, n);
    f->position += static_cast<std::int64_t>(n);
    return static_cast<std::int32_t>(n);
}

std::int32_t SimPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    if (onCall) onCall("Write");
    State& s = *state_;
    if (failWriteAt > 0 && --failWriteAt == 0) return s.Fail(kErrorWriteFault), -1;
    OpenFile* f = s.Handle(file);
    if (!f) return -1;
    if (count < 0) return s.Fail(kErrorInvalidParameter), -1;
    if (!f->writable) return s.Fail(kErrorAccessDenied), -1;
    DiskData& disk = *s.disks.at(f->disk);
    if (disk.props.writeProtected) return s.Fail(kErrorWriteProtect), -1;
    if (disk.props.unreadable) return s.Fail(kErrorNotReady), -1;
    if (count == 0) return 0;
    Bytes& content = f->node->content;
    std::uint64_t end = static_cast<std::uint64_t>(f->position) + static_cast<std::uint64_t>(count);
    std::uint64_t growth = end > content.size() ? end - content.size() : 0;
    if (growth > State::Free(disk)) return s.Fail(kErrorDiskFull), -1;
    if (end > content.size()) content.resize(end);
    std::memcpy(content.data() + f->position, buffer, count);
    f->position = static_cast<std::int64_t>(end);
    if (!f->timeSet) f->node->dosTime = newFileTime;
    return count;
}

std::int64_t SimPlatform::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    if (onCall) onCall("Seek");
    State& s = *state_;
    OpenFile* f = s.Handle(file);
    if (!f) return -1;
    std::int64_t base = origin == SeekOrigin::Begin     ? 0
                        : origin == SeekOrigin::Current ? f->position
                                                        : static_cast<std::int64_t>(f->node->content.size());
    std::int64_t target = base + offset;
    if (target < 0) return s.Fail(kErrorNegativeSeek), -1;
    f->position = target;
    return target;
}

std::int64_t SimPlatform::GetFileSize(FileHandle file) {
    if (onCall) onCall("GetFileSize");
    OpenFile* f = state_->Handle(file);
    if (!f) return -1;
    return static_cast<std::int64_t>(f->node->content.size());
}

bool SimPlatform::Close(FileHandle file) {
    if (onCall) onCall("Close");
    if (state_->handles.erase(file) == 0) return state_->Fail(kErrorInvalidHandle);
    return true;
}

bool SimPlatform::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    if (onCall) onCall("GetFileDosTime");
    OpenFile* f = state_->Handle(file);
    if (!f) return false;
    dosTime = f->node->dosTime;
    return true;
}

bool SimPlatform::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    if (onCall) onCall("SetFileDosTime");
    State& s = *state_;
    OpenFile* f = s.Handle(file);
    if (!f) return false;
    if (!f->writable) return s.Fail(kErrorAccessDenied);
    if (s.disks.at(f->disk)->props.writeProtected) return s.Fail(kErrorWriteProtect);
    f->node->dosTime = dosTime;
    f->timeSet = true;
    return true;
}

bool SimPlatform::FindFile(const std::string& path, FileFacts& facts) {
    if (onCall) onCall("FindFile");
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = state_->Find(path, disk, error);
    if (!node) return state_->Fail(error);
    if (node == &disk->root) return state_->Fail(kErrorFileNotFound);  // a root has no entry of its own
    facts.attributes = node->ReportedAttributes();
    facts.dosTime = node->dosTime;
    return true;
}

bool SimPlatform::DeleteFile(const std::string& path) {
    if (onCall) onCall("DeleteFile");
    State& s = *state_;
    ParsedPath parsed = s.Parse(path);
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(path, disk, error);
    if (!node) return s.Fail(error);
    if (node->directory) return s.Fail(kErrorAccessDenied);
    if (disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (node->attributes & kAttrReadOnly) return s.Fail(kErrorAccessDenied);
    if (s.IsOpen(node)) return s.Fail(kErrorSharingViolation);
    Node* parent = State::Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    parent->children.erase(Lower(parsed.parts.back()));
    return true;
}

bool SimPlatform::RemoveDirectory(const std::string& path) {
    if (onCall) onCall("RemoveDirectory");
    State& s = *state_;
    ParsedPath parsed = s.Parse(path);
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(path, disk, error);
    if (!node) return s.Fail(error);
    if (!node->directory) return s.Fail(kErrorDirectory);
    if (node == &disk->root) return s.Fail(kErrorAccessDenied);
    if (disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (node->attributes & kAttrReadOnly) return s.Fail(kErrorAccessDenied);
    if (!node->children.empty()) return s.Fail(kErrorDirNotEmpty);
    Node* parent = State::Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    parent->children.erase(Lower(parsed.parts.back()));
    return true;
}

bool SimPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    if (onCall) onCall("SetFileAttributes");
    State& s = *state_;
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(path, disk, error);
    if (!node) return s.Fail(error);
    if (disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    node->attributes = attributes & kStoredAttrs;
    return true;
}

std::unique_ptr<DirectorySearch> SimPlatform::FindFirst(const std::string& pattern) {
    if (onCall) onCall("FindFirst");
    State& s = *state_;
    std::size_t cut = pattern.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (mask.empty()) {
        s.Fail(kErrorFileNotFound);
        return nullptr;
    }
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(dir, disk, error);
    if (!node) {
        s.Fail(error == kErrorFileNotFound ? kErrorPathNotFound : error);
        return nullptr;
    }
    if (!node->directory) {
        s.Fail(kErrorPathNotFound);
        return nullptr;
    }
    std::vector<SearchEntry> entries;
    // Every directory but a root lists itself and its parent first.
    if (node != &disk->root) {
        for (const char* self : {".", ".."})
            if (WildMatch(mask, self)) entries.push_back({self, kAttrDirectory});
    }
    for (const auto& [key, child] : node->children)
        if (WildMatch(mask, child->name)) entries.push_back({child->name, child->ReportedAttributes()});
    if (entries.empty()) {
        s.Fail(kErrorFileNotFound);
        return nullptr;
    }
    return std::make_unique<SnapshotSearch>(std::move(entries));
}

namespace {
std::string Hex(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}
}  // namespace

bool SimPlatform::GetTempFileName(const std::string& directory, const std::string& prefix, std::string& name) {
    if (onCall) onCall("GetTempFileName");
    State& s = *state_;
    std::string dir = directory.empty() ? std::string(1, s.currentDrive) + ":\\" : directory;
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(dir, disk, error);
    if (!node) return s.Fail(error == kErrorFileNotFound ? kErrorDirectory : error);
    if (!node->directory) return s.Fail(kErrorDirectory);
    if (disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    // Only the first three characters of the prefix are used.
    std::string stem = dir + prefix.substr(0, 3);
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        std::uint32_t number = static_cast<std::uint32_t>(tempFileCounter++) & 0xFFFF;
        if (number == 0) continue;
        std::string candidate = stem + Hex(number) + ".TMP";
        DiskData* d;
        std::uint32_t e;
        if (s.Find(candidate, d, e)) continue;
        if (!s.Create(s.Parse(candidate), newFileTime, e)) return s.Fail(e);
        name = candidate;
        return true;
    }
    return s.Fail(kErrorFileExists);
}

std::int32_t SimPlatform::ShellDelete(const std::string& path, bool toRecycleBin) {
    if (onCall) onCall("ShellDelete");
    State& s = *state_;
    ParsedPath parsed = s.Parse(path);
    DiskData* disk;
    std::uint32_t error = 0;
    Node* node = s.Find(path, disk, error);
    if (!node || node == &disk->root) return s.Fail(error ? error : kErrorAccessDenied), 2;
    if (disk->props.writeProtected) return s.Fail(kErrorWriteProtect), static_cast<std::int32_t>(kErrorWriteProtect);
    if (s.AnyOpenBelow(node)) return s.Fail(kErrorSharingViolation), static_cast<std::int32_t>(kErrorSharingViolation);
    Node* parent = State::Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    parent->children.erase(Lower(parsed.parts.back()));
    (toRecycleBin ? recycled : deletedForGood).push_back(path);
    return 0;
}

// ---- User interface ------------------------------------------------------------

std::int32_t SimPlatform::MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
    if (onCall) onCall("MessageBox");
    boxes.push_back({text, caption, style});
    return boxAnswer ? boxAnswer(boxes.back()) : 0;
}

void SimPlatform::ProcessMessages() {
    if (onCall) onCall("ProcessMessages");
    ++processMessagesCalls;
}

void SimPlatform::SetCursor(Cursor cursor) {
    if (onCall) onCall("SetCursor");
    cursorChanges.push_back(cursor);
}

std::string SimPlatform::LoadString(std::int32_t id) {
    if (onCall) onCall("LoadString");
    auto it = state_->strings.find(id);
    return it == state_->strings.end() ? std::string() : it->second;
}

}  // namespace qzs::sim
