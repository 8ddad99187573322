#include "FileQueries.h"

#include <sys/stat.h>

namespace zipspan {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) {
        return false;
    }
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
