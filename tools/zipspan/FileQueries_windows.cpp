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

namespace {

// The root of the volume that holds, or would hold, a file at path, as
// the system names it ("C:\\", "\\\\server\\share\\"); empty when unknown.
std::string VolumeRootOf(const std::string& path) {
    const std::size_t end = path.find_last_of("\\/:");
    std::string directory = end == std::string::npos ? std::string(".") : path.substr(0, end + 1);
    char root[MAX_PATH + 1] = {};
    if (GetVolumePathNameA(directory.c_str(), root, sizeof root) == 0) {
        return std::string();
    }
    return root;
}

}  // namespace

std::optional<std::int64_t> RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::optional<std::int64_t> FreeSpaceBeside(const std::string& path) {
    const std::size_t end = path.find_last_of("\\/:");
    const std::string directory = end == std::string::npos ? std::string(".") : path.substr(0, end + 1);
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(available.QuadPart);
}

bool OnNumberedFileDrive(const std::string& path) {
    const std::string root = VolumeRootOf(path);
    if (root.empty()) {
        return true;  // no drive to ask about: the library will say so
    }
    const UINT kind = GetDriveTypeA(root.c_str());
    return kind == DRIVE_FIXED || kind == DRIVE_REMOTE;
}

std::int64_t FileSizeOf(std::FILE* file) {
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        return -1;
    }
    return _ftelli64(file);
}

bool SeekFile(std::FILE* file, std::int64_t offset) {
    return _fseeki64(file, offset, SEEK_SET) == 0;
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
