// Files: opening, reading, writing, positions, sizes and times of open
// files, facts by name, deletion, attributes and temporary names.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"
#include "platform/win32/Win32Times.h"

namespace qzs::win32 {

namespace {

HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle FromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// '*' and '?' are no part of a file name on Windows, but the system's
// searches treat them as patterns; a lookup by name must not match others.
bool HasWildcard(const std::string& path) {
    return path.find_first_of("*?") != std::string::npos;
}

}  // namespace

FileHandle Win32Platform::OpenRead(const std::string& path) {
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) NoteFailure();
    return FromHandle(handle);
}

FileHandle Win32Platform::OpenReadFromMedium(const std::string& path) {
    // Unbuffered reads come from the device; they must be whole sectors
    // into sector-aligned memory, which the caller's reads of
    // kMediumReadSize bytes into page-aligned memory are. Read checks each
    // one against that rule.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_NO_BUFFERING | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        NoteFailure();
        return kNoFile;
    }
    try {
        mediumFiles_.push_back(FromHandle(handle));
    } catch (...) {
        ::CloseHandle(handle);
        throw;
    }
    return FromHandle(handle);
}

bool Win32Platform::MediumReadAllowed(FileHandle file, const void* buffer, std::int32_t count) {
    // The system refuses such a read on a disk whose sectors it breaks,
    // Wine on none; refused here on every disk, a read that would fail on
    // some disk fails wherever it is tried.
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(ToHandle(file), LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        NoteFailure();
        return false;
    }
    if (KeepsMediumRule(reinterpret_cast<std::uintptr_t>(buffer), position.QuadPart, count)) return true;
    lastError_ = ERROR_INVALID_PARAMETER;
    return false;
}

FileHandle Win32Platform::CreateReadWrite(const std::string& path) {
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) NoteFailure();
    return FromHandle(handle);
}

std::int32_t Win32Platform::Read(FileHandle file, void* buffer, std::int32_t count) {
    if (count < 0) return -1;
    if (!mediumFiles_.empty() && std::find(mediumFiles_.begin(), mediumFiles_.end(), file) != mediumFiles_.end() &&
        !MediumReadAllowed(file, buffer, count)) {
        return -1;
    }
    DWORD done = 0;
    if (!::ReadFile(ToHandle(file), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        NoteFailure();
        return -1;
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t Win32Platform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    if (count < 0) return -1;
    DWORD done = 0;
    if (!::WriteFile(ToHandle(file), buffer, static_cast<DWORD>(count), &done, nullptr)) {
        NoteFailure();
        return -1;
    }
    return static_cast<std::int32_t>(done);
}

std::int64_t Win32Platform::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    DWORD method = FILE_BEGIN;
    if (origin == SeekOrigin::Current) method = FILE_CURRENT;
    if (origin == SeekOrigin::End) method = FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!::SetFilePointerEx(ToHandle(file), distance, &position, method)) {
        NoteFailure();
        return -1;
    }
    return position.QuadPart;
}

std::int64_t Win32Platform::GetFileSize(FileHandle file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(ToHandle(file), &size)) {
        NoteFailure();
        return -1;
    }
    return size.QuadPart;
}

bool Win32Platform::SetEndOfFile(FileHandle file) {
    if (!::SetEndOfFile(ToHandle(file))) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::Close(FileHandle file) {
    if (file == kNoFile) return false;
    // The system may give the handle's value to the next file opened.
    std::erase(mediumFiles_, file);
    if (!::CloseHandle(ToHandle(file))) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    FILETIME written{};
    if (!::GetFileTime(ToHandle(file), nullptr, nullptr, &written) ||
        !DosTimeOf(written, dosTime)) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    FILETIME written{};
    if (!FileTimeOf(dosTime, written) ||
        !::SetFileTime(ToHandle(file), nullptr, nullptr, &written)) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::FindFile(const std::string& path, FileFacts& facts) {
    if (path.empty() || HasWildcard(path)) {
        lastError_ = ERROR_INVALID_NAME;
        return false;
    }
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        NoteFailure();
        return false;
    }
    ::FindClose(search);
    facts.attributes = found.dwFileAttributes;
    facts.dosTime = 0;
    DosTimeOf(found.ftLastWriteTime, facts.dosTime);
    return true;
}

bool Win32Platform::DeleteFile(const std::string& path) {
    if (!::DeleteFileA(path.c_str())) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::RemoveDirectory(const std::string& path) {
    if (!::RemoveDirectoryA(path.c_str())) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    if (!::SetFileAttributesA(path.c_str(), attributes)) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::FlushFile(FileHandle file) {
    if (!::FlushFileBuffers(ToHandle(file))) {
        NoteFailure();
        return false;
    }
    return true;
}

// Flushing a file on Windows writes its directory entry too.
bool Win32Platform::FlushDirectoryOf(const std::string& /*path*/) { return true; }

bool Win32Platform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    // A directory is neither moved nor replaced: MoveFileEx would move one,
    // and fails to replace one.
    const DWORD attributes = ::GetFileAttributesA(from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        NoteFailure();
        return false;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExA(from.c_str(), to.c_str(), flags)) {
        NoteFailure();
        return false;
    }
    return true;
}

bool Win32Platform::GetTempFileName(const std::string& directory, const std::string& prefix,
                                    std::string& name) {
    char buffer[MAX_PATH] = {};
    if (::GetTempFileNameA(directory.c_str(), prefix.c_str(), 0, buffer) == 0) {
        NoteFailure();
        return false;
    }
    name = buffer;
    return true;
}

}  // namespace qzs::win32
