// Building the simulated machine: its drives, shares and disks, the files a
// test puts on them, and the queries tests assert on afterwards.
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <stdexcept>

#include "boundary/BuiltInMessages.h"
#include "platform/sim/SimState.h"

namespace qzs::sim {

// Builds the machine in state_ and lets tests look at it directly. Disks live in one table under
// their number, and drives and shares hold only that number, so a path is resolved through its
// drive to the disk that is there at the moment. A drive or share with a disk must therefore exist
// before PutFile or MakeDirectory can use it. Setup mistakes throw, where the platform calls would
// report an error. None of these methods runs onCall, so setting up and asserting trigger no
// injected fault.
SimPlatform::SimPlatform() : state_(std::make_unique<State>()) {
    for (std::size_t i = 0; i < kBuiltInMessageCount; ++i)
        state_->strings[kBuiltInMessages[i].id] = kBuiltInMessages[i].text;
}

SimPlatform::~SimPlatform() = default;

namespace {

// Returns the upper-case letter, the form used as key in state_->drives; the other methods apply
// Upper before they search.
char CheckedLetter(char letter) {
    if (!IsLetter(letter)) throw std::invalid_argument("drive letter must be A to Z");
    return Upper(letter);
}

}  // namespace

void SimPlatform::AddDrive(char letter, std::uint32_t kind, std::uint64_t capacity) {
    letter = CheckedLetter(letter);
    // Adding a letter that exists replaces the drive, and its old disk has to be passed to Orphan
    // first.
    RemoveDrive(letter);
    Drive drive;
    drive.kind = kind;
    if (kind == kDriveFixed || kind == kDriveRemote || kind == kDriveRamDisk) drive.disk = NewDisk(capacity);
    state_->drives[letter] = drive;
}

// A letter that does not exist is ignored, which lets AddDrive call this for a new drive.
void SimPlatform::RemoveDrive(char letter) {
    auto it = state_->drives.find(Upper(letter));
    if (it == state_->drives.end()) return;
    if (it->second.disk) state_->Orphan(*it->second.disk);
    state_->drives.erase(it);
}

// Changes only the kind: a disk in the drive stays there with its files, and an empty drive gets
// none.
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
    // Accepts exactly a server and a share. Five characters is the shortest form, \\a\b, and
    // testing the length first makes key[2] valid to read. A backslash at key[2] means an empty
    // server name, one at the end an empty share name, and any parts mean a path below the share.
    if (!parsed.unc || !parsed.parts.empty() || key.size() < 5 || key[2] == '\\' || key.back() == '\\')
        throw std::invalid_argument("share must be given as \\\\server\\share");
    state_->shares[parsed.shareKey] = NewDisk(capacity);
    // The share is found by its key, while this keeps the spelling the test gave.
    state_->shareNames[parsed.shareKey] = root;
}

void SimPlatform::SetCurrentDrive(char letter) {
    state_->currentDrive = CheckedLetter(letter);
}

// The new disk is in no drive until Insert, AddDrive or AddShare refers to its number. Its root is
// marked as a directory because walks and MakeDirs begin there.
DiskId SimPlatform::NewDisk(std::uint64_t capacity, const std::string& label) {
    auto disk = std::make_unique<DiskData>();
    disk->props.capacity = capacity;
    disk->props.label = label;
    disk->root.directory = true;
    DiskId id = state_->nextDisk++;
    state_->disks[id] = std::move(disk);
    return id;
}

// Gives the live properties, not a copy: a test may set writeProtected or unreadable while files
// are open, and the next Write sees it.
SimDisk& SimPlatform::Disk(DiskId disk) {
    return state_->DiskById(disk).props;
}

// Both arguments are checked before anything changes, so a throw leaves the drives as they were.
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
    // Putting a disk into the drive that already holds it must not orphan it, hence the
    // comparison.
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
    // Gets the part of the path below the drive or share. A:\a\b, A:a\b and \\server\share\a\b all
    // leave a\b; a path without a drive loses one leading backslash.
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
    // A root alone is refused, so the result has at least one part and callers may use
    // parts.back() and parts.size() - 1.
    if (rest.empty()) throw std::invalid_argument("no name in " + path);
    // Cuts at each backslash: for a\b.zip the first pass takes a and moves start to 2, the second
    // finds no further backslash, takes b.zip and ends. A doubled or trailing backslash gives an
    // empty part and throws.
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

// Follows the first count parts and creates the directories that are lacking. PutFile passes one
// less than the number of parts to get the parent; MakeDirectory passes them all, and an existing
// directory is then no error.
Node* MakeDirs(Node& root, const std::vector<std::string>& parts, std::size_t count) {
    Node* node = &root;
    for (std::size_t i = 0; i < count; ++i) {
        Node* child = node->Child(parts[i]);
        if (!child) {
            child = node->AddChild(parts[i], true);
        } else if (!child->directory) {
            throw std::invalid_argument("a file is in the way: " + parts[i]);
        }
        node = child;
    }
    return node;
}

}  // namespace

// Creates or replaces a file, with its parent directories, whether or not the disk is
// write-protected, so a test can fill a protected disk.
void SimPlatform::PutFile(const std::string& path, const Bytes& content, std::uint32_t dosTime,
                          std::uint32_t attributes) {
    std::vector<std::string> parts = CheckedParts(path);
    DiskData& disk = *state_->disks.at(DiskAt(path));
    Node* parent = MakeDirs(disk.root, parts, parts.size() - 1);
    Node* node = parent->Child(parts.back());
    if (node && node->directory) throw std::invalid_argument("a directory has that name: " + path);
    if (node && state_->IsOpen(node)) throw std::logic_error("file is open: " + path);
    // The file being replaced gives its space back. On a disk of 100 bytes with 90 used, 40 of
    // them by the old file, others is 50 and new content of up to 50 bytes fits.
    std::uint64_t others = State::Used(disk.root) - (node ? node->content.size() : 0);
    if (others + content.size() > disk.props.capacity) throw std::invalid_argument("does not fit: " + path);
    if (!node) node = parent->AddChild(parts.back());
    node->content.Assign(content);
    node->dosTime = dosTime;
    node->attributes = attributes & kStoredAttrs;
}

void SimPlatform::MakeDirectory(const std::string& path) {
    std::vector<std::string> parts = CheckedParts(path);
    MakeDirs(state_->disks.at(DiskAt(path))->root, parts, parts.size());
}

void SimPlatform::PutSparseFile(const std::string& path, std::uint64_t size,
                                const std::vector<std::pair<std::uint64_t, Bytes>>& pieces, std::uint32_t dosTime) {
    // Putting an empty file first applies PutFile's checks, creates the directories and drops any
    // old content, so the space test below need not subtract the old size.
    PutFile(path, {}, dosTime);
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (State::Used(disk->root) + size > disk->props.capacity) throw std::invalid_argument("does not fit: " + path);
    // Pieces are written in the order given, so where two overlap the later one wins.
    for (const auto& [offset, bytes] : pieces) {
        if (offset + bytes.size() > size) throw std::invalid_argument("a piece lies past the end: " + path);
        node->content.Write(offset, bytes.data(), bytes.size());
    }
    // No piece passes size, so this never cuts one off; it adds the zeros after the last piece, or
    // makes the whole file when there are none.
    node->content.Resize(size);
}

// Only the nodes matter here, so both searches may share disk and error. A missing path or a
// directory gives false, even when compared with itself.
bool SimPlatform::SameContent(const std::string& a, const std::string& b) const {
    DiskData* disk;
    std::uint32_t error;
    const Node* first = state_->Find(a, disk, error);
    const Node* second = state_->Find(b, disk, error);
    return first != nullptr && second != nullptr && !first->directory && !second->directory &&
           first->content.SameAs(second->content);
}

std::optional<std::uint64_t> SimPlatform::FileSize(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node || node->directory) return std::nullopt;
    return node->content.size();
}

std::optional<Bytes> SimPlatform::FileBytes(const std::string& path, std::uint64_t offset, std::size_t count) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node || node->directory) return std::nullopt;
    const std::uint64_t size = node->content.size();
    // An offset at or past the end gives an empty result, not nullopt, which is kept for a missing
    // file or a directory. With 10 bytes, offset 8 and count 5 give 2 bytes; testing offset first
    // keeps size - offset from wrapping.
    Bytes out(static_cast<std::size_t>(offset >= size ? 0 : std::min<std::uint64_t>(count, size - offset)));
    if (!out.empty()) node->content.Read(offset, out.data(), out.size());
    return out;
}

std::optional<Bytes> SimPlatform::FileContent(const std::string& path) const {
    DiskData* disk;
    std::uint32_t error;
    Node* node = state_->Find(path, disk, error);
    if (!node || node->directory) return std::nullopt;
    return node->content.Whole();
}

// Answers for directories too, but not for a root, which has no entry of its own, as in FindFile.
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
// Goes down the tree depth first, adding each directory before its contents. Paths use the stored
// spelling of the names, not the lower-case keys.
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
    const DiskData& data = state_->DiskById(disk);
    std::vector<std::string> out;
    ListInto(data.root, state_->RootOfDisk(disk), out);
    // The walk follows the lower-case keys; sorting the full paths orders them by character value
    // instead, so B.txt comes before a.txt.
    std::sort(out.begin(), out.end());
    return out;
}

std::uint64_t SimPlatform::UsedBytes(DiskId disk) const {
    return State::Used(state_->DiskById(disk).root);
}

// Counts the handles not yet erased by Close, so a test can check that an operation closed its
// files, also after a failure.
std::size_t SimPlatform::OpenHandleCount() const { return state_->handles.size(); }

}  // namespace qzs::sim
