// Wine's own way to change what a drive letter shows, as winecfg does it:
// the mount manager maps a letter to a Unix directory with a drive type.
// The test host uses it to put "disks" into a floppy drive A: (each disk a
// directory, its label in the directory's .windows-label file), as a person
// swaps disks between two questions. Only available under Wine.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace wine_host {

inline bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The Unix path of a Windows path, through Wine's kernel32 helper.
inline std::string UnixPathOf(const std::string& windowsPath) {
    using UnixNameFn = char*(CDECL*)(const WCHAR*);
    auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return std::string();
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* name = unixName(wide.c_str());
    if (name == nullptr) return std::string();
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// The Windows path of a Unix path, through Wine's kernel32 helper.
inline std::string DosPathOf(const std::string& unixPath) {
    using DosNameFn = WCHAR*(CDECL*)(const char*);
    auto dosName = reinterpret_cast<DosNameFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_dos_file_name")));
    if (dosName == nullptr) return std::string();
    WCHAR* name = dosName(unixPath.c_str());
    if (name == nullptr) return std::string();
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, name);
    return narrow;
}

// Maps letter to unixDirectory as a drive of the given type (DRIVE_REMOVABLE
// for a floppy); an empty directory text removes the letter.
inline bool DefineWineDrive(char letter, UINT type, const std::string& unixDirectory) {
    struct UnixDrive {
        ULONG size;
        ULONG type;
        ULONG fsType;
        DWORD serial;
        ULONGLONG unixDevice;
        WCHAR letter;
        USHORT mountPointOffset;
        USHORT deviceOffset;
        USHORT labelOffset;
    };
    constexpr DWORD kDefineUnixDrive = 0x6DC080;  // IOCTL_MOUNTMGR_DEFINE_UNIX_DRIVE

    std::vector<char> request(sizeof(UnixDrive) + unixDirectory.size() + 1, '\0');
    UnixDrive drive{};
    drive.size = static_cast<ULONG>(request.size());
    drive.type = type;
    drive.letter = static_cast<WCHAR>(letter | 0x20);
    drive.mountPointOffset = unixDirectory.empty() ? 0 : static_cast<USHORT>(sizeof(UnixDrive));
    std::memcpy(request.data(), &drive, sizeof drive);
    std::memcpy(request.data() + sizeof drive, unixDirectory.c_str(), unixDirectory.size());

    HANDLE manager = CreateFileA("\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, request.data(),
                                    static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(manager);
    return ok != FALSE;
}

}  // namespace wine_host
