// The inside of the simulated machine, shared by the files that implement it:
// the in-memory file tree of each disk, the drives and shares that reach the
// disks, the open handles, and the path parsing and lookups every call uses.
// Each platform call behaves as its Win32 counterpart does, including the
// error codes it leaves behind.
#pragma once

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimContent.h"
#include "platform/sim/SimPlatform.h"

namespace qzs::sim {

// Attribute bits a file or directory stores; the directory bit comes from
// the node's kind and "normal" means that none is set.
constexpr std::uint32_t kStoredAttrs = ~(kAttrDirectory | kAttrNormal | kAttrVolumeLabel);

inline std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool IsSlash(char c) { return c == '\\' || c == '/'; }

struct Node {
    bool directory = false;
    std::string name;  // as first given
    SimContent content;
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
    // A new, empty child; the caller has made sure the name is free.
    Node* AddChild(const std::string& childName, bool isDirectory = false) {
        auto made = std::make_unique<Node>();
        made->directory = isDirectory;
        made->name = childName;
        Node* node = made.get();
        children[Lower(childName)] = std::move(made);
        return node;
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
    std::string path;      // as it was opened
    bool fromMedium = false;  // opened by OpenReadFromMedium: its reads keep the medium's rule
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

// What a path names: the path taken apart, its disk and its node.
struct Found {
    ParsedPath parsed;
    DiskData* disk = nullptr;
    Node* node = nullptr;  // nullptr when there is none
};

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

    ParsedPath Parse(const std::string& path) const;

    // The disk a parsed path lies on, or nullptr with the reason in error.
    DiskData* DiskOf(const ParsedPath& parsed, std::uint32_t& error) const;
    // The disk a root lies on, or nullptr with the reason left as the last error.
    DiskData* LookupDisk(const std::string& root);
    std::optional<DiskId> DiskIdOf(const ParsedPath& parsed) const;
    // A disk by its id; std::out_of_range when there is none.
    DiskData& DiskById(DiskId id) const;

    // Walks to the node of parts[0..count); nullptr when missing or a file is in the way.
    static Node* Walk(Node& root, const std::vector<std::string>& parts, std::size_t count);

    // Node named by the path, nullptr (with error set) when there is none.
    Node* Find(const std::string& path, DiskData*& disk, std::uint32_t& error) const;
    Node* Find(const ParsedPath& parsed, DiskData*& disk, std::uint32_t& error) const;
    // Find, leaving the reason as the last error when there is no node.
    Found Lookup(const std::string& path);
    // Takes a found node (never a root) out of its parent directory.
    static void Unlink(const Found& found);

    // CreateFile with CREATE_ALWAYS: a new or truncated file, nullptr with error set on failure.
    Node* Create(const ParsedPath& parsed, std::uint32_t fileTime, std::uint32_t& error);

    bool IsOpen(const Node* node) const;
    bool IsOpenForWrite(const Node* node) const;
    bool AnyOpenBelow(const Node* node) const;

    // The disk left its drive: every handle on it goes stale.
    void Orphan(DiskId disk);

    static std::uint64_t Used(const Node& node);
    static std::uint64_t Free(const DiskData& disk);

    // Where a disk is reachable now, for listing its paths.
    std::string RootOfDisk(DiskId id) const;

    OpenFile* Handle(FileHandle file);

    bool Fail(std::uint32_t error);
};

}  // namespace qzs::sim
