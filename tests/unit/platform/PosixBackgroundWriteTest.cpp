// Writes that the POSIX platform makes on a thread of its own while the
// caller goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/PosixPlatform.h"
#include "unit/platform/TempDirectory.h"

namespace qzs::test {
namespace {

// One write through BeginWrite and FinishWrite (or Write, where the platform
// declines); the bytes written.
std::int32_t WriteInBackground(posix::PosixPlatform& platform, const std::string& path,
                               const std::vector<std::uint8_t>& bytes) {
    const FileHandle file = platform.CreateReadWrite(path);
    if (file == kNoFile) return -2;
    const auto count = static_cast<std::int32_t>(bytes.size());
    const std::int32_t put = platform.BeginWrite(file, bytes.data(), count) ? platform.FinishWrite()
                                                                             : platform.Write(file, bytes.data(), count);
    platform.Close(file);
    return put;
}

TEST(PosixBackgroundWriteTest, AForkedChildWritesThroughAThreadOfItsOwn) {
    // A host may fork after the library has made its writer thread; the
    // child has no such thread, and a write handed to it would never end.
    TempDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    posix::PosixPlatform platform;
    const std::vector<std::uint8_t> bytes(3 << 20, 0x5A);
    ASSERT_EQ(WriteInBackground(platform, dir / "parent.bin", bytes), static_cast<std::int32_t>(bytes.size()));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10);  // a hang ends the child with SIGALRM
        const bool ok = WriteInBackground(platform, dir / "child.bin", bytes) == static_cast<std::int32_t>(bytes.size());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "child.bin"), bytes.size());

    // The parent's thread still works.
    EXPECT_EQ(WriteInBackground(platform, dir / "again.bin", bytes), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace
}  // namespace qzs::test
