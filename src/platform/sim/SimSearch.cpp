// Directory search, temporary file names and the shell's delete on the
// simulated machine.
#include "platform/sim/SimPlatform.h"

#include "platform/sim/SimState.h"

namespace qzs::sim {

namespace {

// Case-insensitive match of a name against a pattern of '*' and '?'.
// "*.*" matches every name, with or without a dot, as on Windows.
bool WildMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    std::string p = Lower(pattern), n = Lower(name);
    // star holds the place of the last '*' and mark the place in the name where its run ends so
    // far. For "a*b" against "axbb" the run first ends before the first 'b', one 'b' stays
    // unmatched, and the retry lets '*' take "xb".
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            // On a mismatch the last '*' takes one more character and matching resumes right after
            // it. Going back to an earlier '*' is not needed, because the last one can absorb the
            // same characters.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Pattern characters left over mean the name was too short: "a?" does not match "a".
    return pi == p.size();
}

// Holds its own copy of the entries, so deleting or creating files while a search runs neither
// disturbs it nor shows up in it.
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

std::string Hex(std::uint32_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Runs at least once, so zero gives "0" and not an empty string. 0x1A3 grows from the right as
    // "3", "A3", "1A3".
    do {
        out.insert(out.begin(), digits[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

}  // namespace

std::unique_ptr<DirectorySearch> SimPlatform::FindFirst(const std::string& pattern) {
    if (onCall) onCall("FindFirst");
    State& s = *state_;
    // The separator or colon stays with the directory: "C:*.txt" splits into "C:" and "*.txt". A
    // pattern with neither leaves dir empty, which Parse reads as the root of the current drive.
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
        // Find reports a missing last component as a missing file, but here that component is the
        // directory to search, so the error becomes "path not found".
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
        // Both names must pass the mask too, so "*.txt" leaves them out.
        for (const char* self : {".", ".."})
            if (WildMatch(mask, self)) entries.push_back({self, kAttrDirectory});
    }
    // The map is keyed by lower-cased name, so entries come in that order and not in order of
    // creation.
    for (const auto& [key, child] : node->children)
        if (WildMatch(mask, child->name)) entries.push_back({child->name, child->ReportedAttributes()});
    if (entries.empty()) {
        s.Fail(kErrorFileNotFound);
        return nullptr;
    }
    return std::make_unique<SnapshotSearch>(std::move(entries));
}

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
    // A bare "A:" needs no separator, since Parse starts at the root after the colon anyway.
    if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    // Only the first three characters of the prefix are used.
    std::string stem = dir + prefix.substr(0, 3);
    // Enough turns to meet each 16-bit number once; zero is skipped, which leaves 65535 names to
    // try.
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        std::uint32_t number = static_cast<std::uint32_t>(tempFileCounter++) & 0xFFFF;
        if (number == 0) continue;
        std::string candidate = stem + Hex(number) + ".TMP";
        DiskData* d;
        std::uint32_t e;
        // Create would truncate an existing file, so a name in use has to be passed over first.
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
    Found found = s.Lookup(path);
    if (!found.node) return 2;
    // Must come before Unlink, which looks for the parent directory and has none to find for a
    // root.
    if (found.node == &found.disk->root) return s.Fail(kErrorAccessDenied), 2;
    if (found.disk->props.writeProtected) return s.Fail(kErrorWriteProtect), static_cast<std::int32_t>(kErrorWriteProtect);
    // Handles point straight at nodes, and Unlink destroys the whole subtree, so one open file
    // below a directory blocks its deletion.
    if (s.AnyOpenBelow(found.node)) return s.Fail(kErrorSharingViolation), static_cast<std::int32_t>(kErrorSharingViolation);
    // What counts is whether a refusal is set, not its text. A delete that bypasses the recycle
    // bin is not affected.
    if (toRecycleBin && recycleBinRefuses) return s.Fail(kErrorAccessDenied), static_cast<std::int32_t>(kErrorAccessDenied);
    // found.node dangles from here on. Both kinds of delete remove the node alike and differ only
    // in the list that records the path.
    State::Unlink(found);
    (toRecycleBin ? recycled : deletedForGood).push_back(path);
    return 0;
}

std::string SimPlatform::ShellDeleteFailureText() { return recycleBinRefuses.value_or(std::string()); }

}  // namespace qzs::sim
