/*
 * Answers questions about paths and open files with POSIX calls and keeps no state between them.
 * Queries about what a path leads to use stat, which follows links. Those about the place beside a
 * path cut it after its last slash, or use "." when it has none, so the file itself need not
 * exist. Failures come back as false, an empty optional or -1.
 */
#include "FileQueries.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace zipspan {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would fail on a dangling link although the name is
    // taken.
    return lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
        return false;
    }
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool NamesBeside(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    const std::size_t slash = path.rfind('/');
    // The slash is kept: "/set.zip" gives "/", where cutting it off would leave an empty name.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) {
        // No directory, no file in it.
        return errno == ENOENT || errno == ENOTDIR;
    }
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return true;
}

std::optional<std::int64_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<std::int64_t> FreeSpaceBeside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct statvfs fs {};
    if (statvfs(directory.c_str(), &fs) != 0) {
        return std::nullopt;
    }
    // Both factors are widened before multiplying: 2,000,000 blocks of 4096 bytes make
    // 8,192,000,000, beyond 32 bits.
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

bool OnNumberedFileDrive(const std::string&) {
    // The library writes numbered files on every Linux drive.
    return true;
}

std::int64_t FileSizeOf(std::FILE* file) {
    // Leaves the position at the end of the file, so a caller has to seek before reading.
    if (fseeko(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(ftello(file));
}

bool SeekFile(std::FILE* file, std::int64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

const char* PathSeparators() {
    return "/";
}

bool IsPathSeparator(char c) {
    return c == '/';
}

char NativeSeparator() {
    return '/';
}

}  // namespace zipspan
