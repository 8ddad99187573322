#include "io/ReadAheadPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ForwardingPlatform.h"
#include "platform/sim/SimPlatform.h"

namespace qzs {
namespace {

// The reads that reach the platform under the read-ahead: the counts asked
// for, and the bytes they brought.
class ReadLog final : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        counts.push_back(count);
        const std::int32_t got = ForwardingPlatform::Read(file, buffer, count);
        if (got > 0) fetched += got;
        return got;
    }
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override {
        ++seeks;
        return ForwardingPlatform::Seek(file, offset, origin);
    }
    std::vector<std::int32_t> counts;
    std::int64_t fetched = 0;
    int seeks = 0;
};

class ReadAheadTest : public ::testing::Test {
protected:
    static constexpr std::size_t kFileSize = 600'000;
    static constexpr const char* kPath = "C:\\volume.bin";

    void SetUp() override {
        sim_.AddDrive('C', kDriveFixed);
        sim::Bytes content(kFileSize);
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        sim_.PutFile(kPath, content);
        content_ = content;
        ahead_.Enable(true);
    }
    void TearDown() override { ahead_.Enable(false); }

    // Reads count bytes where the file stands, and checks that they came
    // whole and are the file's from offset on.
    void ExpectWholeRead(FileHandle file, std::size_t offset, std::int32_t count) {
        std::vector<std::uint8_t> got(static_cast<std::size_t>(count));
        ASSERT_EQ(ahead_.Read(file, got.data(), count), count) << "at " << offset;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], content_[offset + i]) << "byte " << offset + i;
        }
    }

    sim::SimPlatform sim_;
    ReadLog log_{sim_};
    ReadAheadPlatform ahead_{log_};
    sim::Bytes content_;
};

TEST_F(ReadAheadTest, AGlanceAtAFilesStartReadsOnePageBeforeALookAtItsEnd) {
    // How a volume is identified: its first bytes, then its end.
    const FileHandle file = ahead_.OpenRead(kPath);
    ASSERT_NE(file, kNoFile);
    ExpectWholeRead(file, 0, 8);
    ASSERT_EQ(ahead_.Seek(file, kFileSize - 98, SeekOrigin::Begin), static_cast<std::int64_t>(kFileSize - 98));
    ExpectWholeRead(file, kFileSize - 98, 98);
    EXPECT_EQ(log_.counts.front(), ReadAheadPlatform::kFirstBlockSize);
    EXPECT_EQ(log_.fetched, ReadAheadPlatform::kFirstBlockSize + 98);
    // The system is sent to the place named, not back to the caller first.
    EXPECT_EQ(log_.seeks, 1);
    EXPECT_TRUE(ahead_.Close(file));
}

TEST_F(ReadAheadTest, ASeekThatFailsLeavesThePositionAndTheBytesHeld) {
    const FileHandle file = ahead_.OpenRead(kPath);
    ASSERT_NE(file, kNoFile);
    ExpectWholeRead(file, 0, 100);
    EXPECT_LT(ahead_.Seek(file, -5, SeekOrigin::Begin), 0);
    EXPECT_EQ(ahead_.Seek(file, 0, SeekOrigin::Current), 100);
    ExpectWholeRead(file, 100, 5000);
    EXPECT_TRUE(ahead_.Close(file));
}

TEST_F(ReadAheadTest, ReadsRightAfterOpeningComeBackWholeWhateverTheirSize) {
    // The first block is short; no read may come back short for it before
    // the end of the file, which the callers take for the volume's end.
    for (const std::int32_t first : {1, 4095, 4096, 4097, 8192, 100'000, ReadAheadPlatform::kDirectReadSize - 1,
                                     ReadAheadPlatform::kDirectReadSize}) {
        const FileHandle file = ahead_.OpenRead(kPath);
        ASSERT_NE(file, kNoFile);
        std::size_t at = 0;
        for (const std::int32_t count : {first, 8192, 30, ReadAheadPlatform::kBlockSize - 1, 8192}) {
            SCOPED_TRACE(first);
            ExpectWholeRead(file, at, count);
            at += static_cast<std::size_t>(count);
        }
        // The rest, up to the end: short only there.
        std::vector<std::uint8_t> rest(kFileSize);
        EXPECT_EQ(ahead_.Read(file, rest.data(), static_cast<std::int32_t>(rest.size())),
                  static_cast<std::int32_t>(kFileSize - at))
            << first;
        EXPECT_TRUE(ahead_.Close(file));
    }
}

TEST_F(ReadAheadTest, ReadsFromFurtherBackThanTheFirstBlockComeBackWhole) {
    // The first block read near the end of a file is sized for what is
    // left there; reading then moves back to the start (a directory read
    // before the entries, a look at the end read exactly first).
    for (const bool exactly : {false, true}) {
        SCOPED_TRACE(exactly ? "end read exactly" : "end read ahead");
        const FileHandle file = ahead_.OpenRead(kPath);
        ASSERT_NE(file, kNoFile);
        std::vector<std::uint8_t> end(98);
        if (exactly) {
            ASSERT_EQ(ahead_.ReadAt(file, kFileSize - 98, end.data(), 98), 98);
        } else {
            ASSERT_EQ(ahead_.Seek(file, kFileSize - 98, SeekOrigin::Begin), static_cast<std::int64_t>(kFileSize - 98));
            ExpectWholeRead(file, kFileSize - 98, 98);
        }
        ASSERT_EQ(ahead_.Seek(file, 0, SeekOrigin::Begin), 0);
        ExpectWholeRead(file, 0, 100'000);
        ExpectWholeRead(file, 100'000, 30);
        EXPECT_TRUE(ahead_.Close(file));
    }
}

TEST_F(ReadAheadTest, BytesRememberedAreNotFetchedAgainFromTheSameFile) {
    // A volume whose start and end were read before (to identify it), read
    // through again: those bytes come from memory, the rest from the file.
    constexpr std::int64_t kTailAt = 500'000;
    constexpr std::size_t kHead = 8;
    ReadAheadPlatform::Remembered remembered;
    remembered.path = kPath;
    remembered.size = static_cast<std::int64_t>(kFileSize);
    remembered.dosTime = *sim_.FileTime(kPath);
    remembered.head = std::make_shared<std::vector<std::uint8_t>>(content_.begin(), content_.begin() + kHead);
    remembered.tailAt = kTailAt;
    remembered.tail = std::make_shared<std::vector<std::uint8_t>>(content_.begin() + kTailAt, content_.end());
    ahead_.Remember(remembered);
    const std::int64_t between = kTailAt - static_cast<std::int64_t>(kHead);

    struct Case {
        const char* what;
        std::vector<std::int32_t> reads;  // counts, one after another
    };
    // Small reads through blocks, a read straight to the caller that runs
    // into the tail, and one read of the whole file.
    const std::vector<Case> cases = {
        {"small reads", std::vector<std::int32_t>(kFileSize / 30 + 1, 30)},
        {"a direct read into the tail", {3, 200'000, 400'000}},
        {"one read of everything", {static_cast<std::int32_t>(kFileSize)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.fetched = 0;
        const FileHandle file = ahead_.OpenRead(kPath);
        ASSERT_NE(file, kNoFile);
        std::size_t at = 0;
        for (const std::int32_t count : c.reads) {
            const auto whole = static_cast<std::int32_t>(std::min<std::size_t>(count, kFileSize - at));
            ExpectWholeRead(file, at, whole);
            at += static_cast<std::size_t>(whole);
        }
        std::uint8_t past = 0;
        EXPECT_EQ(ahead_.Read(file, &past, 1), 0);
        EXPECT_EQ(log_.fetched, between);
        EXPECT_TRUE(ahead_.Close(file));
    }

    // The tail is taken in place where the reader takes bytes as they lie.
    log_.fetched = 0;
    const FileHandle file = ahead_.OpenRead(kPath);
    ASSERT_NE(file, kNoFile);
    ASSERT_EQ(ahead_.Seek(file, kTailAt, SeekOrigin::Begin), kTailAt);
    const std::uint8_t* held = ahead_.TakeHeld(file, 1000);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(std::equal(held, held + 1000, content_.begin() + kTailAt));
    EXPECT_EQ(log_.fetched, 0);
    EXPECT_TRUE(ahead_.Close(file));

    // Another file under the path (another date) is read as it is.
    sim_.PutFile(kPath, content_, remembered.dosTime + 1);
    log_.fetched = 0;
    const FileHandle other = ahead_.OpenRead(kPath);
    ASSERT_NE(other, kNoFile);
    ExpectWholeRead(other, 0, 100'000);
    EXPECT_EQ(log_.fetched, 100'000);
    EXPECT_TRUE(ahead_.Close(other));
    ahead_.ForgetRemembered();
}

TEST_F(ReadAheadTest, BytesHandedOverAreReadFromWhereTheFileStands) {
    constexpr std::int64_t kFrom = 590'000;
    constexpr std::int64_t kAt = 595'000;
    const auto kept = std::make_shared<std::vector<std::uint8_t>>(content_.begin() + kFrom, content_.end());
    const FileHandle file = ahead_.OpenRead(kPath);
    ASSERT_NE(file, kNoFile);
    // Bytes that do not run to the file's end, or a place outside them, are refused.
    EXPECT_FALSE(ahead_.HoldGiven(file, kFrom - 1, kept, kAt));
    EXPECT_FALSE(ahead_.HoldGiven(file, kFrom, kept, kFrom - 1));
    ASSERT_TRUE(ahead_.HoldGiven(file, kFrom, kept, kAt));
    EXPECT_EQ(ahead_.Seek(file, 0, SeekOrigin::Current), kAt);
    ExpectWholeRead(file, static_cast<std::size_t>(kAt), static_cast<std::int32_t>(kFileSize - kAt));
    EXPECT_EQ(log_.fetched, 0);
    EXPECT_TRUE(ahead_.Close(file));
}

}  // namespace
}  // namespace qzs
