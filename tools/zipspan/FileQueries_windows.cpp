#include "FileQueries.h"

#include <windows.h>

namespace zipspan {
namespace {

// The file's identity: its volume's serial number and its index there. The
// C runtime's stat has no inode numbers on Windows, so it cannot tell.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
};

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    // No access rights are needed to read the identity; directories open
    // only with backup semantics.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) {
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    return true;
}

}  // namespace

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool SameFile(const std::string& a, const std::string& b) {
    FileIdentity ia;
    FileIdentity ib;
    if (!IdentityOf(a, ia) || !IdentityOf(b, ib)) {
        return false;
    }
    return ia.volume == ib.volume && ia.indexHigh == ib.indexHigh && ia.indexLow == ib.indexLow;
}

bool NamesBeside(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    // The directory part ends at the last separator, or after a drive's
    // colon ("C:set.zip" lies in drive C's current directory).
    const std::size_t end = path.find_last_of("\\/:");
    const std::string pattern = (end == std::string::npos ? std::string() : path.substr(0, end + 1)) + "*";
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty root directory lists nothing; a missing one holds nothing.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") {
            continue;
        }
        names.push_back(name);
        // A file can also be reached by its short name.
        if (found.cAlternateFileName[0] != '\0') {
            names.emplace_back(found.cAlternateFileName);
        }
    } while (FindNextFileA(search, &found) != 0);
    FindClose(search);
    return true;
}

const char* PathSeparators() {
    return "\\/";
}

bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

char NativeSeparator() {
    return '\\';
}

}  // namespace zipspan
