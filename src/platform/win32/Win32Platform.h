// The Platform on real Windows: every call is the Win32 service of the same
// name, in its ANSI form. Texts are passed through unchanged in the system's
// ANSI code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace qzs::win32 {

class Win32Platform : public Platform {
public:
    // module: the HINSTANCE of the module whose string table holds the
    // messages (the DLL itself).
    explicit Win32Platform(void* module);
    ~Win32Platform() override;
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    void SetResourceModule(void* module) { module_ = module; }

    bool IsPathDelimiter(char c) const override;
    char PathSeparator() const override;
    std::string DriveRootOf(const std::string& path) const override;
    std::string DrivePartOf(const std::string& path) const override;

    std::uint32_t GetDriveType(const std::string& root) override;
    std::uint32_t GetLogicalDrives() override;
    bool HasDiskFreeSpaceEx() override;
    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                            std::uint64_t& totalBytes) override;
    bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                          std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                          std::uint32_t& totalClusters) override;
    std::uint32_t SetErrorMode(std::uint32_t mode) override;
    bool GetVolumeInformation(const std::string& root, std::string& label) override;
    bool SetVolumeLabel(const std::string& root, const std::string& label) override;
    std::uint64_t LargestFileSize(const std::string& root) override;
    std::uint32_t GetLastError() override;

    FileHandle OpenRead(const std::string& path) override;
    FileHandle OpenReadFromMedium(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool SetEndOfFile(FileHandle file) override;
    bool Close(FileHandle file) override;
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override;
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override;
    bool FindFile(const std::string& path, FileFacts& facts) override;
    bool DeleteFile(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
    std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) override;
    bool GetTempFileName(const std::string& directory, const std::string& prefix,
                         std::string& name) override;
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override;
    std::string ShellDeleteFailureText() override;
    bool FlushFile(FileHandle file) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;

    std::int32_t MessageBox(const std::string& text, const std::string& caption,
                            std::uint32_t style) override;
    void ProcessMessages() override;
    void SetCursor(Cursor cursor) override;

    std::string LoadString(std::int32_t id) override;

private:
    // Keeps the system's error code of a call that just failed, so that
    // GetLastError still tells it after later calls that succeed.
    void NoteFailure();
    // Looks GetDiskFreeSpaceExA up in kernel32 once.
    void* FreeSpaceExFunction();
    // False, with ERROR_INVALID_PARAMETER, for a read of a file opened by
    // OpenReadFromMedium that breaks KeepsMediumRule.
    bool MediumReadAllowed(FileHandle file, const void* buffer, std::int32_t count);

    void* module_;
    std::uint32_t lastError_ = 0;
    std::int32_t shellDeleteResult_ = 0;  // of the last ShellDelete that failed
    bool freeSpaceExLookedUp_ = false;
    void* freeSpaceEx_ = nullptr;
    // Files open by OpenReadFromMedium (one at a time, as a rule).
    std::vector<FileHandle> mediumFiles_;
};

}  // namespace qzs::win32
