// Span of an archive large enough that the copy reads and writes in large
// calls: a 3 MB entry over volumes of 1,000,000 bytes. Whatever the calls,
// the host must hear of every piece as the piece by piece copy makes it, and
// after a cancel or a failure the volumes must hold exactly what that copy
// would have left: the bytes of every piece reported, and none after.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SpanFixture.h"
#include "support/EventPrefix.h"

namespace qzs::test {
namespace {

constexpr std::int64_t kVolumeSize = 1000000;
constexpr std::size_t kBigSize = 3000000;

// Volume 2 (backup002.zip) of a disk that fills up at limit bytes: a write
// that would take it past the limit fails, after writing what fits when
// partly is set (a real full disk) or nothing at all.
class FillingSim : public sim::SimPlatform {
public:
    std::int64_t limit = -1;
    bool partly = false;

    FileHandle CreateReadWrite(const std::string& path) override {
        const FileHandle file = sim::SimPlatform::CreateReadWrite(path);
        if (path == "D:\\sets\\backup002.zip") filling_ = file;
        return file;
    }
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        if (limit < 0 || file != filling_) return sim::SimPlatform::Write(file, buffer, count);
        const std::int64_t at = Seek(file, 0, SeekOrigin::Current);
        if (at + count <= limit) return sim::SimPlatform::Write(file, buffer, count);
        if (partly && at < limit) sim::SimPlatform::Write(file, buffer, static_cast<std::int32_t>(limit - at));
        return -1;
    }
    // The source cannot be read at byte badFrom (a bad spot).
    std::int64_t badFrom = -1;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        if (badFrom >= 0 && file == source_) {
            const std::int64_t at = Seek(file, 0, SeekOrigin::Current);
            if (at <= badFrom && at + count > badFrom) return -1;
        }
        return sim::SimPlatform::Read(file, buffer, count);
    }
    FileHandle OpenRead(const std::string& path) override {
        const FileHandle file = sim::SimPlatform::OpenRead(path);
        if (path == kSource) source_ = file;
        return file;
    }

private:
    FileHandle filling_ = kNoFile;
    FileHandle source_ = kNoFile;
};

class SpanLargeCallsTest : public SpanMachine<FillingSim> {
protected:
    void SetUp() override {
        ZipEntrySpec big;
        big.name = "big.bin";
        big.data = PatternBytes(kBigSize, 5);
        archive = ZipBuilder().Add("small.txt", std::string(100, 's')).Add(big).Add("tail.txt", std::string(5000, 't')).Build();
        PutSource(archive);
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, static_cast<std::int32_t>(kVolumeSize));
    }

    void ClearSet() {
        for (int v = 1; v <= 9; ++v) sim.DeleteFile("D:\\sets\\backup00" + std::to_string(v) + ".zip");
        host.progress.clear();
        host.messages.clear();
    }

    // The volumes laid end to end.
    Bytes Stream() {
        Bytes all;
        for (const Bytes& v : NumberedVolumes()) all.insert(all.end(), v.begin(), v.end());
        return all;
    }

    // A complete run, the reference for the runs that stop early.
    void RunComplete() {
        ClearSet();
        ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
        full = host.progress;
        fullStream = Stream();
    }

    // The events of an early stop: those of the complete run up to the last
    // one heard, then the end.
    void ExpectPrefixOfComplete(std::size_t heard) { ExpectPrefixThenEnd(host.progress, full, heard); }

    std::int64_t PiecesHeard() const {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i + 1 < host.progress.size(); ++i) {
            if (host.progress[i].code == kProgressBytes + 1) sum += host.progress[i].number;
        }
        return sum;
    }

    Bytes archive;
    std::vector<ProgressEvent> full;
    Bytes fullStream;
};

TEST_F(SpanLargeCallsTest, EveryPieceIsReportedAsThePieceByPieceCopyMakesIt) {
    RunComplete();
    ExpectCleanEnd();
    const auto volumes = NumberedVolumes();
    ASSERT_EQ(volumes.size(), 4u);
    const auto check = CheckSpanSet(archive, volumes);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(host.SumOf(kProgressBytes + 1), TotalBytes(volumes));

    // The big entry's data: pieces of 8192 bytes, the one that meets the end
    // of a volume cut there, and the rest of it at offset 0 of the next.
    ASSERT_EQ(check.layout.centralPointsAt.size(), 3u);
    std::int64_t free = kVolumeSize - (check.layout.centralPointsAt[1].offset + 30 + 7);
    std::vector<std::int32_t> expected;
    for (std::int64_t left = kBigSize; left > 0;) {
        std::int64_t length = std::min<std::int64_t>(left, CopyChunkSize);
        left -= length;
        for (;;) {
            const std::int64_t piece = std::min(length, free);
            expected.push_back(static_cast<std::int32_t>(piece));
            free -= piece;
            if (piece == length) break;
            length -= piece;
            free = kVolumeSize;
        }
    }
    std::size_t first = 0;
    while (first < full.size() && full[first].text != "big.bin") ++first;
    ASSERT_LT(first + 3 + expected.size(), full.size());
    std::vector<std::int32_t> seen;
    for (std::size_t i = first + 3; i < first + 3 + expected.size(); ++i) {
        EXPECT_EQ(full[i].code, kProgressBytes + 1);
        seen.push_back(full[i].number);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(full[first + 3 + expected.size()].text, "tail.txt");
}

TEST_F(SpanLargeCallsTest, ACancelLeavesTheBytesOfEveryPieceReportedAndNoMore) {
    RunComplete();
    std::vector<std::size_t> pieceEvents;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i].code == kProgressBytes + 1) pieceEvents.push_back(i);
    }
    // The first piece, pieces inside and at the edges of a block, on both
    // sides of a volume end, and the end record.
    for (const std::size_t nth : {std::size_t{0}, std::size_t{5}, std::size_t{127}, std::size_t{128},
                                  std::size_t{129}, std::size_t{200}, std::size_t{250}, std::size_t{370},
                                  pieceEvents.size() - 1}) {
        SCOPED_TRACE("cancel at piece " + std::to_string(nth));
        ClearSet();
        std::size_t pieces = 0;
        host.cancelWhen = [&](const ProgressEvent& e) {
            return std::uint8_t{e.code == kProgressBytes + 1 && pieces++ == nth};
        };
        EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
        host.cancelWhen = nullptr;
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
        ExpectPrefixOfComplete(pieceEvents[nth] + 1);
        const Bytes left = Stream();
        EXPECT_EQ(static_cast<std::int64_t>(left.size()), PiecesHeard());
        EXPECT_TRUE(std::equal(left.begin(), left.end(), fullStream.begin()));
        ExpectCleanEnd();
    }
}

TEST_F(SpanLargeCallsTest, AFailedWriteIsReportedAtItsOwnPiece) {
    RunComplete();
    // Volume 2 fills up inside a block, with and without the part that fits.
    for (const bool partly : {false, true}) {
        SCOPED_TRACE(partly ? "the part that fits is written" : "nothing is written");
        ClearSet();
        sim.limit = 500000;
        sim.partly = partly;
        EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
        sim.limit = -1;
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kWriteError}));
        // The failing piece is reported (before its write is looked at), and
        // nothing after it.
        ASSERT_GE(host.progress.size(), 2u);
        const std::size_t heard = host.progress.size() - 1;
        ExpectPrefixOfComplete(heard);
        const std::int32_t failing = host.progress[heard - 1].number;
        const auto volumes = NumberedVolumes();
        ASSERT_EQ(volumes.size(), 2u);
        // The pieces before the failing one are on volume 2 whole. A write
        // that fails having written nothing fails at its first piece; one
        // that writes what fits fails at the piece that the limit cuts.
        const std::int64_t wholeOnSecond =
            PiecesHeard() - failing - static_cast<std::int64_t>(volumes[0].size());
        EXPECT_LE(wholeOnSecond, 500000);
        if (partly) {
            EXPECT_GT(wholeOnSecond + failing, 500000);
        }
        EXPECT_EQ(static_cast<std::int64_t>(volumes[1].size()), partly ? 500000 : wholeOnSecond);
        const Bytes left = Stream();
        EXPECT_TRUE(std::equal(left.begin(), left.end(), fullStream.begin()));
        ExpectCleanEnd();
    }
}

TEST_F(SpanLargeCallsTest, AFailedReadStopsAtThePieceThatHoldsTheBadSpot) {
    RunComplete();
    // A bad spot in the big entry's data, in the middle of a block.
    const std::int64_t badFrom = 30 + 9 + 100 + 30 + 7 + 1500000;
    sim.badFrom = badFrom;
    ClearSet();
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    sim.badFrom = -1;
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kReadZippedData}));
    const std::size_t heard = host.progress.size() - 1;
    ExpectPrefixOfComplete(heard);
    // Every piece before the one with the bad spot is out, that one is not.
    const Bytes left = Stream();
    EXPECT_EQ(static_cast<std::int64_t>(left.size()), PiecesHeard());
    EXPECT_TRUE(std::equal(left.begin(), left.end(), fullStream.begin()));
    const std::int64_t sourceCopied = PiecesHeard() - 4;
    EXPECT_LE(sourceCopied, badFrom);
    EXPECT_GT(sourceCopied + CopyChunkSize, badFrom);
    ExpectCleanEnd();
}

}  // namespace
}  // namespace qzs::test
