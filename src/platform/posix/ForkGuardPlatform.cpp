/*
 * Puts a check in front of the platform calls defined here. While the disowned flag is clear they
 * go on to inner_ unchanged; once it is set they return the call's own failure value and inner_ is
 * not reached. Callers thus see ordinary failures, such as false, -1 or kNoFile, and GetLastError
 * supplies the reason. Nothing clears the flag, so a disowned object stays disowned.
 */
#include "platform/posix/ForkGuardPlatform.h"

namespace qzs::posix {

std::uint32_t ForkGuardPlatform::GetLastError() {
    // inner_ never saw the refused call, so its last error would belong to some earlier one; a
    // fixed code is given instead.
    return Disowned() ? kErrorAccessDenied : inner_.GetLastError();
}

bool ForkGuardPlatform::SetVolumeLabel(const std::string& root, const std::string& label) {
    return !Disowned() && inner_.SetVolumeLabel(root, label);
}

FileHandle ForkGuardPlatform::OpenRead(const std::string& path) {
    return Disowned() ? kNoFile : inner_.OpenRead(path);
}

FileHandle ForkGuardPlatform::CreateReadWrite(const std::string& path) {
    return Disowned() ? kNoFile : inner_.CreateReadWrite(path);
}

std::int32_t ForkGuardPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    // Not 0, which means the end of the file: ReadUpTo would take that for a short but successful
    // read.
    return Disowned() ? -1 : inner_.Read(file, buffer, count);
}

std::int32_t ForkGuardPlatform::Write(FileHandle file, const void* buffer, std::int32_t count) {
    return Disowned() ? -1 : inner_.Write(file, buffer, count);
}

bool ForkGuardPlatform::BeginWrite(FileHandle file, const void* buffer, std::int32_t count) {
    // False also means that no background write can be had; a caller that then turns to Write gets
    // -1 there.
    return !Disowned() && inner_.BeginWrite(file, buffer, count);
}

std::int32_t ForkGuardPlatform::FinishWrite() {
    // A write begun before the fork runs on a thread of the parent's: the
    // child would wait for it for ever.
    return Disowned() ? -1 : inner_.FinishWrite();
}

std::int64_t ForkGuardPlatform::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    return Disowned() ? -1 : inner_.Seek(file, offset, origin);
}

std::int64_t ForkGuardPlatform::GetFileSize(FileHandle file) {
    return Disowned() ? -1 : inner_.GetFileSize(file);
}

bool ForkGuardPlatform::SetEndOfFile(FileHandle file) { return !Disowned() && inner_.SetEndOfFile(file); }

bool ForkGuardPlatform::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    // When disowned, dosTime is left as it was, so the result must be tested before the time is
    // used.
    return !Disowned() && inner_.GetFileDosTime(file, dosTime);
}

bool ForkGuardPlatform::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    return !Disowned() && inner_.SetFileDosTime(file, dosTime);
}

bool ForkGuardPlatform::DeleteFile(const std::string& path) { return !Disowned() && inner_.DeleteFile(path); }

bool ForkGuardPlatform::RemoveDirectory(const std::string& path) {
    return !Disowned() && inner_.RemoveDirectory(path);
}

bool ForkGuardPlatform::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    return !Disowned() && inner_.SetFileAttributes(path, attributes);
}

bool ForkGuardPlatform::GetTempFileName(const std::string& directory, const std::string& prefix,
                                        std::string& name) {
    // Refused because it creates a file as well as a name; name is then left unchanged.
    return !Disowned() && inner_.GetTempFileName(directory, prefix, name);
}

std::int32_t ForkGuardPlatform::ShellDelete(const std::string& path, bool toRecycleBin) {
    // Here 0 means success, so the refusal has to be a non-zero value: 5, the same code
    // GetLastError gives.
    return Disowned() ? static_cast<std::int32_t>(kErrorAccessDenied) : inner_.ShellDelete(path, toRecycleBin);
}

std::int32_t ForkGuardPlatform::MessageBox(const std::string& text, const std::string& caption,
                                           std::uint32_t style) {
    // 0: the box could not appear.
    return Disowned() ? 0 : inner_.MessageBox(text, caption, style);
}

bool ForkGuardPlatform::FlushFile(FileHandle file) { return !Disowned() && inner_.FlushFile(file); }

bool ForkGuardPlatform::FlushDirectoryOf(const std::string& path) {
    return !Disowned() && inner_.FlushDirectoryOf(path);
}

bool ForkGuardPlatform::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    return !Disowned() && inner_.RenameFile(from, to, replaceExisting);
}

}  // namespace qzs::posix
