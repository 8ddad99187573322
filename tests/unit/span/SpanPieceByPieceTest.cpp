// Span with its large calls (read-ahead, records held whole, output held
// back and written ahead) against the plain copy that reads and writes each
// piece as it goes. On an archive whose records take every way through the
// copy (empty names, extra fields and comments, data descriptors with and
// without sizes, data of several pieces, records too large to be held) over
// volumes small enough that headers move on and data is cut between
// volumes, the host must not be able to tell the two apart: the same calls
// in the same order, the same volumes, complete or stopped by a cancel or a
// full disk anywhere.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "media/VolumeNaming.h"
#include "support/WriteAheadSim.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

constexpr std::int32_t kVolumeSize = 23456;

Bytes MixedRecordArchive() {
    ZipBuilder builder;
    for (int i = 0; i < 240; ++i) {
        ZipEntrySpec e;
        e.name = i == 5 ? "" : "mixed/" + std::to_string(i) + ".bin";
        if (i == 9) e.name = std::string("mixed/nul\0name.bin", 18);
        e.data = PatternBytes(static_cast<std::size_t>(i * 131 % 3001), static_cast<std::uint32_t>(i));
        if (i % 7 == 0) e.extra = std::string(static_cast<std::size_t>(4 + i % 29), 'x');
        if (i % 11 == 0) e.comment = "comment " + std::to_string(i);
        if (i % 13 == 0) e.dataDescriptor = true;
        if (i % 26 == 0) e.zeroLocalSizes = true;
        builder.Add(e);
        if (i % 50 == 10) {
            ZipEntrySpec pieces;  // data of several pieces, held whole
            pieces.name = "pieces-" + std::to_string(i) + ".bin";
            pieces.data = PatternBytes(2 * 8192 + 77, static_cast<std::uint32_t>(i));
            builder.Add(pieces);
        }
        if (i == 60) {
            ZipEntrySpec longExtra;  // an extra field of two pieces
            longExtra.name = "long-extra.bin";
            longExtra.extra = std::string(9000, 'e');
            longExtra.data = PatternBytes(100, 61);
            builder.Add(longExtra);
        }
        if (i == 120) {
            ZipEntrySpec large;  // too large to be held whole
            large.name = "large.bin";
            large.data = PatternBytes(70000, 120);
            builder.Add(large);
        }
    }
    return builder.Comment("the archive's comment").Build();
}

struct SpanRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::vector<Bytes> volumes;
};

class SpanPieceByPieceTest : public SpanMachine<WriteAheadSim> {
protected:
    void SetUp() override {
        PutSource(MixedRecordArchive());
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, kVolumeSize);
    }

    SpanRun SpanOnce(bool pieceByPiece, const std::string& target = kNumberedTarget) {
        for (int v = 0; v < 60; ++v) sim.DeleteFile("D:\\sets\\backup" + VolumeDigits(v) + ".zip");
        inserted.clear();
        sim.Eject('A');  // every run begins with the drive empty
        ClearCalls(host);
        sim.ClearRecord();
        spanning.PieceByPiece = pieceByPiece;
        SpanRun run;
        run.result = SpanTo(target);
        spanning.PieceByPiece = false;
        run.calls = CallsOf(host);
        run.volumes = target == kFloppyTarget ? FloppyVolumes() : NumberedVolumes();
        EXPECT_EQ(sim.violations, std::vector<std::string>{});
        ExpectCleanEnd();
        return run;
    }

    // The run with large calls and the plain one, which must agree.
    SpanRun SpanBothWays(const std::string& target = kNumberedTarget) {
        const SpanRun plain = SpanOnce(true, target);
        const SpanRun large = SpanOnce(false, target);
        EXPECT_EQ(large.result, plain.result);
        EXPECT_EQ(FirstDifference(large.calls, plain.calls), "");
        EXPECT_TRUE(large.volumes == plain.volumes) << "the volumes differ";
        return large;
    }
};

TEST_F(SpanPieceByPieceTest, ACompleteRunIsThePlainCopysOnFilesAndOnFloppies) {
    const SpanRun files = SpanBothWays();
    EXPECT_EQ(files.result, QZS_RESULT_OK);
    EXPECT_GT(files.volumes.size(), 20u) << "records must meet many volume ends";
    EXPECT_EQ(CheckSpanSet(MixedRecordArchive(), files.volumes, kVolumeSize).problems,
              std::vector<std::string>{});

    // Disks that fill before the size limit does, and leave the first
    // one's reserve free.
    floppyCapacity = 19000;
    SetInt(QZS_PROPERTY_MIN_FREE_SPACE, 1000);
    SetInt(QZS_PROPERTY_FIRST_DISK_RESERVE, 3001);
    const SpanRun floppies = SpanBothWays(kFloppyTarget);
    EXPECT_EQ(floppies.result, QZS_RESULT_OK);
    EXPECT_GT(floppies.volumes.size(), 10u);
}

TEST_F(SpanPieceByPieceTest, StatusTextsFromTheStringTableAreThePlainCopys) {
    // The host reads a text up to its first NUL, wherever the table put one
    // (one entry's name holds one as well).
    for (const std::string& copying : {std::string("Kopiere: "), std::string("Ko\0piere: ", 10)}) {
        sim.SetString(msg::kTransferringFile, copying);
        const SpanRun run = SpanBothWays();
        EXPECT_EQ(run.result, QZS_RESULT_OK);
        std::size_t statusTexts = 0;
        for (const HostCall& c : run.calls) {
            if (c.kind == LoggedCall::Kind::Message && c.code == 0 && c.text.rfind("Ko", 0) == 0) ++statusTexts;
        }
        EXPECT_GT(statusTexts, 200u);
    }
}

TEST_F(SpanPieceByPieceTest, ACancelAnywhereStopsBothAtTheSamePlace) {
    const SpanRun full = SpanOnce(false);
    ASSERT_EQ(full.result, QZS_RESULT_OK);
    // Every call through the first volumes, then every 23rd.
    std::set<std::size_t> at;
    for (std::size_t call = 0; call < full.calls.size(); call += call < 700 ? 1 : 23) at.insert(call);
    at.insert(full.calls.size() - 2);  // the last piece
    for (const std::size_t call : at) {
        if (full.calls[call].kind != LoggedCall::Kind::Progress) continue;
        SCOPED_TRACE("cancel at call " + std::to_string(call));
        host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
        const SpanRun run = SpanBothWays();
        host.cancelWhen = nullptr;
        if (HasFailure()) break;
    }
}

TEST_F(SpanPieceByPieceTest, AFullDiskAnywhereFailsBothAtTheSameByte) {
    // The disk of the fourth volume fills at byte limit, a write that
    // would pass it taking what fits and failing, or answering with the
    // count it took. (A write that fails having written nothing fails at
    // the first piece of its batch instead, as SpanLargeCallsTest shows.)
    for (std::int64_t limit = 0; limit <= kVolumeSize; limit += limit < 3000 ? 97 : 1009) {
        for (int way = 1; way < 3; ++way) {
            SCOPED_TRACE("full at " + std::to_string(limit) + ", way " + std::to_string(way));
            sim.fullPath = "D:\\sets\\backup004.zip";
            sim.fullAt = limit;
            sim.partly = true;
            sim.fallsShort = way == 2;
            const SpanRun run = SpanBothWays();
            sim.fullAt = -1;
            EXPECT_EQ(run.result, limit >= kVolumeSize ? QZS_RESULT_OK : QZS_RESULT_FAILED);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace qzs::test
