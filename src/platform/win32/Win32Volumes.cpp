// Drives and volumes: kinds, the drive mask, free space, labels and the
// critical-error mode.
#include <cstring>
#include <string>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/WindowsApi.h"

namespace qzs::win32 {

namespace {
constexpr DWORD kLabelBufferSize = 260;
using FreeSpaceExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
}  // namespace

std::uint32_t Win32Platform::GetDriveType(const std::string& root) {
    return ::GetDriveTypeA(root.c_str());
}

std::uint32_t Win32Platform::GetLogicalDrives() { return ::GetLogicalDrives(); }

void* Win32Platform::FreeSpaceExFunction() {
    // Systems before Windows 95 OSR2 lack the extended query, so it is looked
    // up at run time instead of being imported.
    if (!freeSpaceExLookedUp_) {
        freeSpaceExLookedUp_ = true;
        if (HMODULE kernel = ::GetModuleHandleA("kernel32")) {
            freeSpaceEx_ = reinterpret_cast<void*>(::GetProcAddress(kernel, "GetDiskFreeSpaceExA"));
        }
    }
    return freeSpaceEx_;
}

bool Win32Platform::HasDiskFreeSpaceEx() { return FreeSpaceExFunction() != nullptr; }

bool Win32Platform::GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                                       std::uint64_t& totalBytes) {
    auto query = reinterpret_cast<FreeSpaceExFn>(FreeSpaceExFunction());
    if (query == nullptr) {
        lastError_ = ERROR_PROC_NOT_FOUND;
        return false;
    }
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!query(root.c_str(), &available, &total, nullptr)) {
        NoteFailure();
        return false;
    }
    freeToCaller = available.QuadPart;
    totalBytes = total.QuadPart;
    return true;
}

bool Win32Platform::GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                                     std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                                     std::uint32_t& totalClusters) {
    DWORD sectors = 0, bytes = 0, free = 0, total = 0;
    if (!::GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &free, &total)) {
        NoteFailure();
        return false;
    }
    sectorsPerCluster = sectors;
    bytesPerSector = bytes;
    freeClusters = free;
    totalClusters = total;
    return true;
}

std::uint32_t Win32Platform::SetErrorMode(std::uint32_t mode) { return ::SetErrorMode(mode); }

bool Win32Platform::GetVolumeInformation(const std::string& root, std::string& label) {
    // Only the label is wanted: no serial number, component length, flags
    // or file-system name.
    char buffer[kLabelBufferSize] = {};
    if (!::GetVolumeInformationA(root.c_str(), buffer, kLabelBufferSize, nullptr, nullptr,
                                 nullptr, nullptr, 0)) {
        NoteFailure();
        return false;
    }
    label = buffer;
    return true;
}

std::uint64_t Win32Platform::LargestFileSize(const std::string& root) {
    // FAT12, FAT16 and FAT32 keep a file's size in 32 bits; the system
    // names the file system.
    char system[64] = {};
    if (!::GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system, sizeof system)) {
        return kNoFileSizeLimit;
    }
    return std::strncmp(system, "FAT", 3) == 0 ? 0xFFFFFFFFull : kNoFileSizeLimit;
}

bool Win32Platform::SetVolumeLabel(const std::string& root, const std::string& label) {
    if (!::SetVolumeLabelA(root.c_str(), label.c_str())) {
        NoteFailure();
        return false;
    }
    return true;
}

}  // namespace qzs::win32
