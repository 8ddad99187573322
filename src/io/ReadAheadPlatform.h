// A platform that reads ahead: files opened for reading are read from the
// system in large blocks and handed out from memory, so that the many small
// reads of headers and names cost no system call each. Every other call goes
// straight through to the platform underneath.
//
// Callers see exactly what the platform underneath would answer: the same
// bytes, positions, end of file and failures. Whenever a block cannot be
// read whole, the read asked for is made again directly at its own position,
// and its answer (a failure included) is returned as it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace qzs {

class ReadAheadPlatform final : public Platform {
public:
    explicit ReadAheadPlatform(Platform& inner) : inner_(inner) {}

    // Bytes fetched from the system at a time.
    static constexpr std::int32_t kBlockSize = 256 * 1024;

    // Files opened while enabled are read ahead. Disabling hands every open
    // file back at the caller's position and frees the buffers.
    void Enable(bool on);

    bool IsPathDelimiter(char c) const override { return inner_.IsPathDelimiter(c); }
    char PathSeparator() const override { return inner_.PathSeparator(); }
    std::string DriveRootOf(const std::string& path) const override { return inner_.DriveRootOf(path); }
    std::string DrivePartOf(const std::string& path) const override { return inner_.DrivePartOf(path); }
    std::uint32_t GetDriveType(const std::string& root) override { return inner_.GetDriveType(root); }
    std::uint32_t GetLogicalDrives() override { return inner_.GetLogicalDrives(); }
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
    std::uint32_t SetErrorMode(std::uint32_t mode) override { return inner_.SetErrorMode(mode); }
    bool GetVolumeInformation(const std::string& root, std::string& label) override {
        return inner_.GetVolumeInformation(root, label);
    }
    bool SetVolumeLabel(const std::string& root, const std::string& label) override {
        return inner_.SetVolumeLabel(root, label);
    }
    std::uint32_t GetLastError() override { return inner_.GetLastError(); }

    FileHandle OpenRead(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override { return inner_.CreateReadWrite(path); }
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        return inner_.Write(file, buffer, count);
    }
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool SetEndOfFile(FileHandle file) override { return inner_.SetEndOfFile(file); }
    bool Close(FileHandle file) override;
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
    std::int32_t MessageBox(const std::string& text, const std::string& caption,
                            std::uint32_t style) override {
        return inner_.MessageBox(text, caption, style);
    }
    void ProcessMessages() override { inner_.ProcessMessages(); }
    void SetCursor(Cursor cursor) override { inner_.SetCursor(cursor); }
    std::string LoadString(std::int32_t id) override { return inner_.LoadString(id); }

private:
    // What has been read ahead of one file opened for reading. The system's
    // position of the file is always at the end of the bytes held.
    struct Stream {
        FileHandle file = kNoFile;
        std::vector<std::uint8_t> bytes;
        std::size_t next = 0;         // first byte not yet handed out
        std::size_t end = 0;          // end of the bytes held
        std::int64_t position = -1;   // the caller's position; -1 while unknown
        bool endOfFile = false;       // the bytes held run to the end of the file
        std::int64_t size = -1;       // the file's size once asked; -1 until then
    };

    Stream* Find(FileHandle file);
    // Forgets the bytes held and brings the system's position to the
    // caller's; false when that position cannot be had.
    bool Settle(Stream& stream);
    // The read asked for, made directly at the caller's position.
    std::int32_t ReadDirectly(Stream& stream, std::int64_t at, void* buffer, std::int32_t count);

    Platform& inner_;
    bool enabled_ = false;
    std::vector<std::unique_ptr<Stream>> streams_;
    // The buffer of the last file closed, for the next one (volumes are read
    // one after another).
    std::vector<std::uint8_t> spare_;
    void Forget(FileHandle file);
};

}  // namespace qzs
