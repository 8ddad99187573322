// A platform that hands every call to another one. Platforms that watch or
// change a few calls of another (a read-ahead, a fault injector in the
// tests) derive from it and override just those.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace qzs {

// Passes each call straight to the wrapped platform and returns its result unchanged, keeping no
// state but the reference to it. A derived class sees only calls made through itself: what the
// inner platform calls on its own does not come back to an override here. A call added to Platform
// needs a forwarder here too, or it will not reach the inner platform.
class ForwardingPlatform : public Platform {
public:
    // The inner platform is borrowed, not owned, and must outlive this object.
    explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

    bool IsPathDelimiter(char c) const override { return inner_.IsPathDelimiter(c); }
    char PathSeparator() const override { return inner_.PathSeparator(); }
    std::string DriveRootOf(const std::string& path) const override { return inner_.DriveRootOf(path); }
    std::string DrivePartOf(const std::string& path) const override { return inner_.DrivePartOf(path); }
    // WipeDirectory decides by this answer whether it may delete, so an override that changes it
    // also changes which drives can be emptied.
    std::uint32_t GetDriveType(const std::string& root) override { return inner_.GetDriveType(root); }
    // CheckDrive reads one bit per letter, bit 0 for A and bit 2 for C.
    std::uint32_t GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
    // An override that answers false sends QueryDiskSpace to the cluster-based query below.
    bool HasDiskFreeSpaceEx() override { return inner_.HasDiskFreeSpaceEx(); }
    bool GetDiskFreeSpaceEx(const std::string& root, std::uint64_t& freeToCaller,
                            std::uint64_t& totalBytes) override {
        return inner_.GetDiskFreeSpaceEx(root, freeToCaller, totalBytes);
    }
    bool GetDiskFreeSpace(const std::string& root, std::uint32_t& sectorsPerCluster,
                          std::uint32_t& bytesPerSector, std::uint32_t& freeClusters,
                          std::uint32_t& totalClusters) override {
        return inner_.GetDiskFreeSpace(root, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
    }
    // The returned mode must be the previous one, since ErrorModeScope hands it back when it ends.
    std::uint32_t SetErrorMode(std::uint32_t mode) override { return inner_.SetErrorMode(mode); }
    bool GetVolumeInformation(const std::string& root, std::string& label) override {
        return inner_.GetVolumeInformation(root, label);
    }
    bool SetVolumeLabel(const std::string& root, const std::string& label) override {
        return inner_.SetVolumeLabel(root, label);
    }
    // CheckDrive asks for this right after GetVolumeInformation fails; an override of that call
    // should not let further system calls replace the error in between.
    std::uint32_t GetLastError() override { return inner_.GetLastError(); }
    std::uint64_t LargestFileSize(const std::string& root) override { return inner_.LargestFileSize(root); }

    // The handle is the inner platform's own. A derived class that gives out handles of its own
    // must also override the calls that take them, Close included.
    FileHandle OpenRead(const std::string& path) override { return inner_.OpenRead(path); }
    FileHandle OpenReadFromMedium(const std::string& path) override { return inner_.OpenReadFromMedium(path); }
    FileHandle CreateReadWrite(const std::string& path) override { return inner_.CreateReadWrite(path); }
    // A count below the one asked for is passed on as it is; BeginsAsFirstVolume, for one, reads
    // on until it has its 8 bytes or gets zero or less.
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        return inner_.Read(file, buffer, count);
    }
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        return inner_.Write(file, buffer, count);
    }
    // Goes to the inner BeginWrite, not through Write above, so an override that watches only
    // Write misses what is written this way.
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override {
        return inner_.BeginWrite(file, buffer, count);
    }
    std::int32_t FinishWrite() override { return inner_.FinishWrite(); }
    void* AllocateWorkingMemory(std::size_t count) override { return inner_.AllocateWorkingMemory(count); }
    // Memory goes back to the platform that gave it out. Override this and AllocateWorkingMemory
    // together, or one allocator may be handed the other's block.
    void FreeWorkingMemory(void* at, std::size_t count) override { inner_.FreeWorkingMemory(at, count); }
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override {
        return inner_.Seek(file, offset, origin);
    }
    std::int64_t GetFileSize(FileHandle file) override { return inner_.GetFileSize(file); }
    bool SetEndOfFile(FileHandle file) override { return inner_.SetEndOfFile(file); }
    bool Close(FileHandle file) override { return inner_.Close(file); }
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override {
        return inner_.GetFileDosTime(file, dosTime);
    }
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override {
        return inner_.SetFileDosTime(file, dosTime);
    }
    bool FindFile(const std::string& path, FileFacts& facts) override { return inner_.FindFile(path, facts); }
    bool DeleteFile(const std::string& path) override { return inner_.DeleteFile(path); }
    bool RemoveDirectory(const std::string& path) override { return inner_.RemoveDirectory(path); }
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override {
        return inner_.SetFileAttributes(path, attributes);
    }
    // The caller owns the search, and its Next calls go to that object directly, so changing the
    // entries found takes a wrapper around the returned search.
    std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern) override {
        return inner_.FindFirst(pattern);
    }
    bool GetTempFileName(const std::string& directory, const std::string& prefix,
                         std::string& name) override {
        return inner_.GetTempFileName(directory, prefix, name);
    }
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override {
        return inner_.ShellDelete(path, toRecycleBin);
    }
    std::string ShellDeleteFailureText() override { return inner_.ShellDeleteFailureText(); }
    bool FlushFile(FileHandle file) override { return inner_.FlushFile(file); }
    bool FlushDirectoryOf(const std::string& path) override { return inner_.FlushDirectoryOf(path); }
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override {
        return inner_.RenameFile(from, to, replaceExisting);
    }
    std::int32_t MessageBox(const std::string& text, const std::string& caption,
                            std::uint32_t style) override {
        return inner_.MessageBox(text, caption, style);
    }
    void ProcessMessages() override { inner_.ProcessMessages(); }
    void SetCursor(Cursor cursor) override { inner_.SetCursor(cursor); }
    std::string LoadString(std::int32_t id) override { return inner_.LoadString(id); }

protected:
    // Protected, so that an override can still make the original call. As a reference it cannot be
    // pointed at another platform later.
    Platform& inner_;
};

}  // namespace qzs
