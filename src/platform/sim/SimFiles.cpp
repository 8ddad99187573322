// Files of the simulated machine: handles that read, write and seek, file
// times, and deleting files and directories.
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <cstring>

#include "platform/sim/SimState.h"

namespace qzs::sim {

// Serves the file calls of the simulated machine from the in-memory tree of nodes that each disk
// holds. OpenRead and CreateReadWrite resolve a path to a Node and store it in state_->handles
// under a new number; Read, Write, Seek and the other handle calls then share that entry's
// position until Close erases it. The entry points straight at the node, so deleting or renaming a
// file is refused while it is open. OpenRead refuses only a file open for writing, so several
// readers may share one. The calls first run onCall, which may throw before anything has changed.
FileHandle SimPlatform::OpenRead(const std::string& path) {
    if (onCall) onCall("OpenRead");
    State& s = *state_;
    Found found = s.Lookup(path);
    Node* node = found.node;
    if (!node) return kNoFile;
    if (node->directory) return s.Fail(kErrorAccessDenied), kNoFile;
    if (s.IsOpenForWrite(node)) return s.Fail(kErrorSharingViolation), kNoFile;
    FileHandle h = s.nextHandle++;
    s.handles.emplace(h, OpenFile{*s.DiskIdOf(found.parsed), node, false, 0, false, false, path});
    return h;
}

// The path is recorded before the open is tried, so readFromMedium also lists files that could not
// be opened. Going through OpenRead applies the same refusals, and onCall sees both names.
FileHandle SimPlatform::OpenReadFromMedium(const std::string& path) {
    if (onCall) onCall("OpenReadFromMedium");
    readFromMedium.push_back(path);
    const FileHandle file = OpenRead(path);
    if (file == kNoFile) return file;
    // What reached a bad medium is not what was written.
    OpenFile& open = state_->handles.at(file);
    // From here on Read holds this handle to KeepsMediumRule; handles from OpenRead and
    // CreateReadWrite are not held to it.
    open.fromMedium = true;
    SimContent& content = open.node->content;
    // An empty file has no middle byte, and reading one would break Read's rule that the caller
    // keeps within size().
    if (Disk(open.disk).badMedium && content.size() != 0) {
        std::uint8_t middle = 0;
        content.Read(content.size() / 2, &middle, 1);
        // Flipping the lowest bit gives a different value whatever the byte was, while the file's
        // size stays the same. A file of 5 bytes has the byte at offset 2 changed, for instance
        // from 0x41 to 0x40.
        middle ^= 0x01;
        content.Write(content.size() / 2, &middle, 1);
    }
    return file;
}

// Create finds or refuses the place and hands back the reason in error, which becomes the last
// error. The handle starts at position 0 and is writable, so while it is open OpenRead of the same
// file fails with a sharing violation.
FileHandle SimPlatform::CreateReadWrite(const std::string& path) {
    if (onCall) onCall("CreateReadWrite");
    State& s = *state_;
    ParsedPath parsed = s.Parse(path);
    std::uint32_t error = 0;
    Node* node = s.Create(parsed, newFileTime, error);
    if (!node) return s.Fail(error), kNoFile;
    FileHandle h = s.nextHandle++;
    s.handles.emplace(h, OpenFile{*s.DiskIdOf(parsed), node, true, 0, false, false, path});
    return h;
}

std::int32_t SimPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    if (onCall) onCall("Read");
    State& s = *state_;
    // Counts calls rather than successful reads, since it comes before the handle is looked up.
    // With failReadAt at 3 two calls go on as usual, the third brings it to 0 and fails, and at 0
    // the count rests.
    if (failReadAt > 0 && --failReadAt == 0) return s.Fail(kErrorReadFault), -1;
    OpenFile* f = s.Handle(file);
    if (!f) return -1;
    if (count < 0) return s.Fail(kErrorInvalidParameter), -1;
    // As Windows refuses a read past its cache that is not of whole sectors.
    if (f->fromMedium && !KeepsMediumRule(reinterpret_cast<std::uintptr_t>(buffer), f->position, count)) {
        return s.Fail(kErrorInvalidParameter), -1;
    }
    if (s.disks.at(f->disk)->props.unreadable) return s.Fail(kErrorNotReady), -1;
    const SimContent& content = f->node->content;
    // A position at or past the end reads nothing and is no error. Returning here also keeps the
    // unsigned subtraction below from wrapping round.
    if (f->position >= static_cast<std::int64_t>(content.size())) return 0;
    // A read that runs over the end is cut short: at position 8 of a 10-byte file, a count of 5
    // gives 2. The result never exceeds count, so it fits the 32-bit return value.
    const auto n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(count), content.size() - static_cast<std::uint64_t>(f->position)));
    if (n) content.Read(static_cast<std::uint64_t>(f->position), static_cast<std::uint8_t*>(buffer), n);
    f->position += static_cast<std::int64_t>(n);
    bytesRead += n;
    return static_cast<std::int32_t>(n);
}

std::int32_t SimPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    if (onCall) onCall("Write");
    State& s = *state_;
    // Works as failReadAt does in Read; the failed call leaves content, position and time as they
    // were.
    if (failWriteAt > 0 && --failWriteAt == 0) return s.Fail(kErrorWriteFault), -1;
    OpenFile* f = s.Handle(file);
    if (!f) return -1;
    if (count < 0) return s.Fail(kErrorInvalidParameter), -1;
    if (!f->writable) return s.Fail(kErrorAccessDenied), -1;
    DiskData& disk = *s.disks.at(f->disk);
    if (disk.props.writeProtected) return s.Fail(kErrorWriteProtect), -1;
    if (disk.props.unreadable) return s.Fail(kErrorNotReady), -1;
    // Comes after the refusals, so an empty write to a protected disk still fails. Otherwise it
    // changes nothing: the file is not made longer up to a position past its end, and its time
    // stays.
    if (count == 0) return 0;
    SimContent& content = f->node->content;
    std::uint64_t end = static_cast<std::uint64_t>(f->position) + static_cast<std::uint64_t>(count);
    // Only bytes past the present end need space, so overwriting works on a full disk. A gap left
    // by Seek counts too: in a file of 100 bytes, writing 10 at position 150 ends at 160 and grows
    // it by 60.
    std::uint64_t growth = end > content.size() ? end - content.size() : 0;
    if (growth > 0 && growth > State::Free(disk)) return s.Fail(kErrorDiskFull), -1;
    // end - count is the position again. Testing it first keeps largestFile minus the position
    // from wrapping below zero. With a limit of 4294967295 and position 4294967290, 5 bytes still
    // fit and 6 fail; nothing is written in part.
    if (end - static_cast<std::uint64_t>(count) > disk.props.largestFile ||
        static_cast<std::uint64_t>(count) > disk.props.largestFile - (end - static_cast<std::uint64_t>(count))) {
        // A file system's largest file (FAT32's 4 GiB - 1): a write past
        // it fails, as a real one does.
        return s.Fail(kErrorFileTooLarge), -1;
    }
    content.Write(static_cast<std::uint64_t>(f->position), static_cast<const std::uint8_t*>(buffer),
                  static_cast<std::size_t>(count));
    f->position = static_cast<std::int64_t>(end);
    // A write renews the file's time unless SetFileDosTime was called on this handle, so a time
    // set before the last write survives it.
    if (!f->timeSet) f->node->dosTime = newFileTime;
    return count;
}

// A target past the end is allowed and leaves the size alone; the file grows only when Write puts
// bytes there. A negative target fails and keeps the old position.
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

// Only ever shortens the file, to the handle's position. The position itself does not move, so a
// following Write appends at the new end.
bool SimPlatform::SetEndOfFile(FileHandle file) {
    if (onCall) onCall("SetEndOfFile");
    State& s = *state_;
    OpenFile* f = s.Handle(file);
    if (!f) return false;
    if (!f->writable) return s.Fail(kErrorAccessDenied);
    if (s.disks.at(f->disk)->props.writeProtected) return s.Fail(kErrorWriteProtect);
    SimContent& content = f->node->content;
    if (static_cast<std::uint64_t>(f->position) < content.size()) content.Resize(static_cast<std::uint64_t>(f->position));
    return true;
}

// Erasing the entry is all that closing takes, since Write has already stored its bytes in the
// node. Closing the same handle twice fails the second time with an invalid handle.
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
    // Remembered per handle, not per file: later writes through this handle keep the time, but a
    // write through a handle opened afterwards renews it.
    f->timeSet = true;
    return true;
}

// Works for files and directories alike. facts is filled in only on success.
bool SimPlatform::FindFile(const std::string& path, FileFacts& facts) {
    if (onCall) onCall("FindFile");
    Found found = state_->Lookup(path);
    Node* node = found.node;
    if (!node) return false;
    if (node == &found.disk->root) return state_->Fail(kErrorFileNotFound);  // a root has no entry of its own
    facts.attributes = node->ReportedAttributes();
    facts.dosTime = node->dosTime;
    return true;
}

bool SimPlatform::DeleteFile(const std::string& path) {
    if (onCall) onCall("DeleteFile");
    State& s = *state_;
    Found found = s.Lookup(path);
    Node* node = found.node;
    if (!node) return false;
    if (node->directory) return s.Fail(kErrorAccessDenied);
    if (found.disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (node->attributes & kAttrReadOnly) return s.Fail(kErrorAccessDenied);
    // Any open handle blocks the deletion, one for reading too, because its entry would otherwise
    // point at a node that Unlink has taken away.
    if (s.IsOpen(node)) return s.Fail(kErrorSharingViolation);
    State::Unlink(found);
    return true;
}

// All refusals come before the first change to the tree, so a failed rename leaves both names as
// they were. Only files move, and only within one disk, so no free space has to be checked.
bool SimPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    if (onCall) onCall("RenameFile");
    State& s = *state_;
    Found source = s.Lookup(from);
    if (!source.node) return false;
    if (source.node->directory) return s.Fail(kErrorAccessDenied);
    if (source.disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (s.IsOpen(source.node)) return s.Fail(kErrorSharingViolation);
    const ParsedPath parsed = s.Parse(to);
    std::uint32_t error = 0;
    DiskData* disk = s.DiskOf(parsed, error);
    if (!disk) return s.Fail(error);
    if (disk != source.disk) return s.Fail(kErrorNotSameDevice);
    // Ruling out an empty list of parts here keeps parts.size() - 1 below from wrapping round.
    if (parsed.badName || parsed.trailingSlash || parsed.parts.empty()) return s.Fail(kErrorInvalidName);
    // Walks all parts but the last, which gives the directory that is to hold the new name: for
    // A:\X\y.txt it walks one part and ends at X. That directory must exist already; a rename
    // creates none.
    Node* parent = State::Walk(disk->root, parsed.parts, parsed.parts.size() - 1);
    if (!parent || !parent->directory) return s.Fail(kErrorPathNotFound);
    if (Node* existing = parent->Child(parsed.parts.back())) {
        // Must come before the test of replaceExisting, or renaming a file to its own name would
        // fail as already existing.
        if (existing == source.node) return true;  // another spelling of the same name
        if (!replaceExisting) return s.Fail(kErrorAlreadyExists);
        if (existing->directory || (existing->attributes & kAttrReadOnly)) return s.Fail(kErrorAccessDenied);
        if (s.IsOpen(existing)) return s.Fail(kErrorSharingViolation);
    }
    // The node moves whole: content, time and attributes go with it.
    const std::vector<std::string>& parts = source.parsed.parts;
    Node* oldParent = State::Walk(source.disk->root, parts, parts.size() - 1);
    // extract takes the entry out of the map without destroying or copying its node. Children are
    // keyed by the lower-case name, while the node's own name keeps the spelling given.
    auto moved = oldParent->children.extract(Lower(parts.back()));
    moved.mapped()->name = parsed.parts.back();
    // The replaced file has to go before the insert: a map does not take a second entry with the
    // same key, and the moved file would then be lost with its handle. Without a replaced file
    // this erases nothing.
    parent->children.erase(Lower(parsed.parts.back()));
    moved.key() = Lower(parsed.parts.back());
    parent->children.insert(std::move(moved));
    renamed.emplace_back(from, to);
    return true;
}

bool SimPlatform::RemoveDirectory(const std::string& path) {
    if (onCall) onCall("RemoveDirectory");
    State& s = *state_;
    Found found = s.Lookup(path);
    Node* node = found.node;
    if (!node) return false;
    if (!node->directory) return s.Fail(kErrorDirectory);
    if (node == &found.disk->root) return s.Fail(kErrorAccessDenied);
    if (found.disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    if (node->attributes & kAttrReadOnly) return s.Fail(kErrorAccessDenied);
    // Only an empty directory can be removed; the caller has to delete the contents first.
    if (!node->children.empty()) return s.Fail(kErrorDirNotEmpty);
    State::Unlink(found);
    return true;
}

// Bits outside kStoredAttrs are dropped without an error. The read-only attribute does not stand
// in the way here, so a caller can clear it and then delete the file.
bool SimPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    if (onCall) onCall("SetFileAttributes");
    State& s = *state_;
    Found found = s.Lookup(path);
    if (!found.node) return false;
    if (found.disk->props.writeProtected) return s.Fail(kErrorWriteProtect);
    found.node->attributes = attributes & kStoredAttrs;
    return true;
}

bool SimPlatform::FlushFile(FileHandle file) {
    if (onCall) onCall("FlushFile");
    State& s = *state_;
    OpenFile* f = s.Handle(file);
    if (!f) return false;
    // As FlushFileBuffers: only a handle that may write has anything to flush.
    if (!f->writable) return s.Fail(kErrorAccessDenied);
    if (s.disks.at(f->disk)->props.unreadable) return s.Fail(kErrorNotReady);
    // Nothing is moved by a flush, as Write stores at once; the path is recorded so that a test
    // can check which files were flushed, and in what order.
    flushedFiles.push_back(f->path);
    return true;
}

bool SimPlatform::FlushDirectoryOf(const std::string& path) {
    if (onCall) onCall("FlushDirectoryOf");
    // Keeps the text up to and including the last separator: A:\X\y.txt records A:\X\, and a bare
    // y.txt records an empty string. Whether the directory exists is not looked at.
    const std::size_t end = path.find_last_of("\\/");
    flushedDirectories.push_back(end == std::string::npos ? std::string() : path.substr(0, end + 1));
    return true;
}

}  // namespace qzs::sim
