// The platform under the library-wide object on POSIX: it hands every call
// on, until a fork leaves a copy of it in the child process. That copy is
// then disowned: every call that would read, write, move in, create, change
// or delete a file, or ask the user, fails (access denied), while closing a
// file and the queries of names go on working.
//
// An operation that was running when the process forked may go on in the
// child, when one of its callbacks forked: its open files share their data
// and their positions with the parent's, and are the parent's to use. So it
// fails at its next step, and its clean-up touches nothing of the parent's.
// The child itself starts over on a new object, with a platform of its own.
#pragma once

#include <atomic>

#include "platform/ForwardingPlatform.h"

namespace qzs::posix {

class ForkGuardPlatform final : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;

    // In the child, on the copy of the parent's platform.
    void Disown() { disowned_.store(true, std::memory_order_relaxed); }

    std::uint32_t GetLastError() override;
    bool SetVolumeLabel(const std::string& root, const std::string& label) override;
    FileHandle OpenRead(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override;
    std::int32_t FinishWrite() override;
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool SetEndOfFile(FileHandle file) override;
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override;
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override;
    bool DeleteFile(const std::string& path) override;
    bool RemoveDirectory(const std::string& path) override;
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
    bool GetTempFileName(const std::string& directory, const std::string& prefix, std::string& name) override;
    std::int32_t ShellDelete(const std::string& path, bool toRecycleBin) override;
    std::int32_t MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) override;
    bool FlushFile(FileHandle file) override;
    bool FlushDirectoryOf(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;

private:
    bool Disowned() const { return disowned_.load(std::memory_order_relaxed); }

    std::atomic<bool> disowned_{false};
};

}  // namespace qzs::posix
