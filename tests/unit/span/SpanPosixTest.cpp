// Span through the POSIX platform onto real files in a temporary directory:
// every filesystem there is a drive of numbered volume files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "boundary/TSpanning.h"
#include "platform/posix/PosixPlatform.h"
#include "support/HostRecorder.h"
#include "support/SpanSetCheck.h"
#include "support/ZipBuilder.h"
#include "unit/platform/RealFiles.h"
#include "unit/platform/TempDirectory.h"
#include "zip/Records.h"

namespace qzs::test {
namespace {

// Runs Span through the POSIX platform on real files, once to a finished set of three volumes and
// once for sources it must refuse, then looks at what lies on disk. One platform serves the
// TSpanning object, to which a recorder is attached that keeps the calls made to the host. The
// members are declared in the order they depend on each other, so that the platform outlives both.
// Each test keeps source and output apart, in a directory of their own.
class SpanPosixTest : public ::testing::Test {
protected:
    SpanPosixTest() : spanning(platform), host(spanning) {
        const std::uint8_t no = 0;
        spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
    }
    posix::PosixPlatform platform;
    TSpanning spanning;
    HostRecorder host;
    TempDirectory dir;
};

TEST_F(SpanPosixTest, SpansAnArchiveIntoNumberedFiles) {
    ASSERT_FALSE(dir.path().empty());
    ZipEntrySpec described;
    described.name = "dir/described.bin";
    described.data = PatternBytes(50000, 3);
    described.dataDescriptor = true;
    // The data alone is 90000 + 50000 + 3 = 140003 bytes, more than two volumes of 65536 (131072)
    // and less than three (196608), so the set has three files and no fourth.
    const Bytes archive = ZipBuilder()
                              .Add("first.txt", std::string(90000, 'f'))
                              .Add(described)
                              .Add("last.txt", "end")
                              .Comment("posix set")
                              .Build();
    const std::string source = dir / "source.zip";
    WriteFile(source, archive);
    std::filesystem::create_directory(dir / "out");
    const std::int32_t limit = 65536;
    spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &limit);

    ASSERT_EQ(spanning.Span(source.c_str(), (dir / "out/set.zip").c_str()), QZS_RESULT_OK);
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_TRUE(host.prompts.empty());

    std::vector<Bytes> volumes;
    for (const char* name : {"out/set001.zip", "out/set002.zip", "out/set003.zip"}) {
        ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
        volumes.push_back(ReadFile(dir / name));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out/set004.zip"));
    const auto check = CheckSpanSet(archive, volumes, limit);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    // Progress events with code 2 add up to the bytes written: the source once, plus the four
    // marker bytes that open the first volume.
    EXPECT_EQ(host.SumOf(2), static_cast<std::int64_t>(archive.size() + 4));

    // Every volume carries the source's last-write time.
    const FileHandle in = platform.OpenRead(source);
    // Both times are read through the same platform call, so rounding to the two-second steps of
    // the DOS format cannot make them differ.
    std::uint32_t sourceTime = 0;
    ASSERT_TRUE(platform.GetFileDosTime(in, sourceTime));
    platform.Close(in);
    for (const char* name : {"out/set001.zip", "out/set003.zip"}) {
        const FileHandle volume = platform.OpenRead(dir / name);
        std::uint32_t time = 0;
        ASSERT_TRUE(platform.GetFileDosTime(volume, time));
        platform.Close(volume);
        EXPECT_EQ(time, sourceTime) << name;
    }
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(spanning.OutputFile, kNoFile);
}

TEST_F(SpanPosixTest, SourcesBeyondTheSigned32BitCountsAreRefusedBeforeAnyVolume) {
    ASSERT_FALSE(dir.path().empty());
    // 2^31 bytes does not fit the counts at all; 2^31 - 2 fits the source's
    // own offsets but not with the four marker bytes added.
    for (const off_t size : {off_t{1} << 31, (off_t{1} << 31) - 2}) {
        SCOPED_TRACE(size);
        // The recorder lives through both rounds, so the second would otherwise count the first
        // one's error as well.
        host.messages.clear();
        host.progress.clear();
        // A sparse file ending in the end record of an empty archive.
        const std::string source = dir / "huge.zip";
        const Bytes tail = ZipBuilder().Build();
        const int fd = ::open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // Writing at size minus the record's length makes the record end exactly at size, so the
        // file keeps the length under test.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
        // In the second round the directory is still there; create_directory then returns false
        // without throwing.
        std::filesystem::create_directory(dir / "out");

        EXPECT_EQ(spanning.Span(source.c_str(), (dir / "out/set.zip").c_str()), QZS_RESULT_FAILED);
        ASSERT_EQ(host.Errors().size(), 1u);
        EXPECT_EQ(host.Errors()[0].code, msg::kNotAValidZip);
        EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
        EXPECT_EQ(host.SumOf(2), 0);
        std::filesystem::remove(source);
    }
}

}  // namespace
}  // namespace qzs::test
