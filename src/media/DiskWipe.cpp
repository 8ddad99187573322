// Emptying a changeable disk before a volume is written to it: every file
// and directory at any depth, whatever its attributes, depth-first.
#include "boundary/TSpanning.h"

namespace qzs {

namespace {

constexpr std::int32_t kWiped = 0;
constexpr std::int32_t kNotWiped = -1;
constexpr std::int32_t kWipeCancelled = -2;

// FILE_ATTRIBUTE_REPARSE_POINT: a junction or symbolic link, whose target
// may lie anywhere, on any drive.
constexpr std::uint32_t kAttrReparsePoint = 0x400;

bool IsWipeableDrive(std::uint32_t kind) { return kind == kDriveRemovable || kind == kDriveCdRom; }

// Whether a name that a directory search yielded can be joined to its
// directory and still name an entry inside it. Names no Windows file system
// can hold are passed over: a delimiter or wildcard would make the joined
// path name something elsewhere, a NUL would cut it short to the directory
// itself, and a name of dots and spaces alone (., .., ". ", "...") resolves
// to the directory or its parent once the system trims trailing dots and
// spaces.
bool IsOwnEntryName(const Platform& platform, const std::string& name) {
    if (name.empty()) return false;
    bool onlyDotsAndSpaces = true;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || platform.IsPathDelimiter(c)) return false;
        switch (c) {
            case '\\': case '/': case ':': case '*': case '?':
            case '"': case '<': case '>': case '|':
                return false;
            default:
                break;
        }
        if (c != '.' && c != ' ') onlyDotsAndSpaces = false;
    }
    return !onlyDotsAndSpaces;
}

}  // namespace

std::int32_t TSpanning::WipeDisk() {
    if (DriveIndex < 0 || DriveIndex >= 26) return kNotWiped;
    std::string drive(1, static_cast<char>('A' + DriveIndex));
    drive += ':';
    return WipeDirectory(drive);
}

std::int32_t TSpanning::WipeDirectory(const std::string& path) {
    try {
        // Made by every level of the walk: nothing on a fixed or network
        // drive is ever deleted, whatever path the walk is handed.
        const std::string drivePart = platform_.DrivePartOf(path);
        const char separator = platform_.PathSeparator();
        // The kind is asked of the drive's root, which the system wants
        // written with its separator (A:\, \\server\share\).
        const std::string root = drivePart.empty() ? drivePart : drivePart + separator;
        if (!IsWipeableDrive(platform_.GetDriveType(root))) return kNotWiped;

        // Only the separator counts here: "A:" ends in a delimiter, yet
        // "A:*.*" would search the drive's current directory, not its root.
        const std::string dir =
            !path.empty() && path.back() == separator ? path : path + separator;

        std::unique_ptr<DirectorySearch> search = platform_.FindFirst(dir + "*.*");
        if (!search) return kWiped;

        SearchEntry entry;
        while (search->Next(entry)) {
            if (!IsOwnEntryName(platform_, entry.name)) continue;
            const std::string full = dir + entry.name;

            if ((entry.attributes & kAttrDirectory) != 0) {
                // A link is removed as it stands; what it points to is not
                // part of this disk's tree and is never walked.
                if ((entry.attributes & kAttrReparsePoint) == 0) {
                    const std::int32_t result = WipeDirectory(full);
                    if (result != kWiped) return result;
                }
                platform_.SetFileAttributes(full, kAttrNormal);
                platform_.RemoveDirectory(full);
            } else {
                // Normal attributes first, so that read-only, hidden and
                // system files can go too. A file that will not go (a
                // write-protected disk, a file in use) stays, unreported.
                platform_.SetFileAttributes(full, kAttrNormal);
                platform_.DeleteFile(full);
                if (Cancelled(kProgressFileErased, 0, "")) return kWipeCancelled;
            }
        }
        return kWiped;
    } catch (...) {
        return kNotWiped;
    }
}

}  // namespace qzs
