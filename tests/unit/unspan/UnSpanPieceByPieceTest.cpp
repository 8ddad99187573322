// UnSpan with its large calls (read-ahead, records taken where it holds
// them, output held back and written ahead) against the plain join that
// reads and writes each record and piece as it goes. The set's central
// directory is larger than what the read-ahead holds at once and runs over
// several volumes, with records of every shape in it (empty names, a name
// holding a NUL, extra fields and comments, short and of several pieces),
// so that records begin and end at every kind of edge. The host must not be
// able to tell the two apart: the same calls in the same order and the same
// output, complete or stopped by a cancel or a full disk anywhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "support/SetCutter.h"
#include "support/SimFiles.h"
#include "support/WriteAheadSim.h"
#include "support/ZipBuilder.h"

namespace qzs::test {
namespace {

// Volumes larger than what the read-ahead holds at once, so that records
// meet its edges inside a volume; and smaller ones, over which the central
// directory runs.
constexpr std::size_t kLargeVolumes = 600000;
constexpr std::size_t kSmallVolumes = 150000;
constexpr const char* kOutput = "C:\\out\\joined.zip";
// Where the join writes (into a file of a new name, renamed at the end).
constexpr const char* kOutputDirectory = "C:\\out\\";

Bytes LargeDirectoryArchive() {
    ZipBuilder builder;
    for (int i = 0; i < 3000; ++i) {
        ZipEntrySpec e;
        e.name = "a/directory/with/a/long/path/to/entry-" + std::to_string(i) + ".txt";
        if (i == 7) e.name = "";
        if (i == 11) e.name = std::string("with\0nul.txt", 12);
        e.data = PatternBytes(static_cast<std::size_t>(i * 37 % 301), static_cast<std::uint32_t>(i));
        if (i % 97 == 0) e.extra = std::string(static_cast<std::size_t>(4 + i % 23), 'x');
        if (i % 89 == 0) e.comment = "comment " + std::to_string(i);
        if (i % 113 == 0) e.dataDescriptor = true;
        if (i == 2000) {  // an extra field and a comment of more than one piece
            e.extra = std::string(9000, 'e');
            e.comment = std::string(10000, 'c');
        }
        builder.Add(e);
    }
    return builder.Comment("the archive's comment").Build();
}

struct JoinRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::optional<Bytes> output;
};

class UnSpanPieceByPieceTest : public ::testing::Test {
protected:
    UnSpanPieceByPieceTest() : archive(LargeDirectoryArchive()) {
        sim.AddDrive('C', kDriveFixed);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        PutSet(kLargeVolumes);
    }

    void PutSet(std::size_t volumeSize) {
        for (int v = 0; v < 20; ++v) sim.DeleteFile("C:\\sets\\arch" + VolumeDigits(v) + ".zip");
        volumes = CutEvery(archive, volumeSize);
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v]);
        }
    }

    JoinRun JoinOnce(bool pieceByPiece) {
        sim.DeleteFile(kOutput);
        ClearCalls(host);
        sim.ClearRecord();
        spanning.PieceByPiece = pieceByPiece;
        JoinRun run;
        run.result = spanning.UnSpan(last.c_str(), kOutput);
        spanning.PieceByPiece = false;
        run.calls = CallsOf(host);
        run.output = sim.FileContent(kOutput);
        EXPECT_EQ(FilesIn(sim, kOutputDirectory),
                  run.result == QZS_RESULT_OK ? std::vector<std::string>{kOutput} : std::vector<std::string>{});
        EXPECT_EQ(sim.violations, std::vector<std::string>{});
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        return run;
    }

    // The join with large calls and the plain one, which must agree.
    JoinRun JoinBothWays() {
        const JoinRun plain = JoinOnce(true);
        const JoinRun large = JoinOnce(false);
        EXPECT_EQ(large.result, plain.result);
        EXPECT_EQ(FirstDifference(large.calls, plain.calls), "");
        EXPECT_TRUE(large.output == plain.output) << "the outputs differ";
        return large;
    }

    const Bytes archive;
    std::vector<Bytes> volumes;
    WriteAheadSim sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
    std::string last;
};

TEST_F(UnSpanPieceByPieceTest, ACompleteJoinIsThePlainJoin) {
    const StreamLayout at = LayoutOf(archive);
    ASSERT_GT(at.centralSize, static_cast<std::size_t>(ReadAheadPlatform::kBlockSize))
        << "the directory must be larger than the read-ahead holds";
    for (const std::size_t volumeSize : {kLargeVolumes, kSmallVolumes}) {
        SCOPED_TRACE("volumes of " + std::to_string(volumeSize));
        PutSet(volumeSize);
        const JoinRun run = JoinBothWays();
        EXPECT_EQ(run.result, QZS_RESULT_OK);
        EXPECT_TRUE(run.output == archive) << "the join is not the archive";
    }
}

TEST_F(UnSpanPieceByPieceTest, ACancelAnywhereStopsBothAtTheSamePlace) {
    const JoinRun full = JoinOnce(false);
    ASSERT_EQ(full.result, QZS_RESULT_OK);
    for (std::size_t call = 0; call < full.calls.size(); call += 499) {
        if (full.calls[call].kind != LoggedCall::Kind::Progress) continue;
        SCOPED_TRACE("cancel at call " + std::to_string(call));
        host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
        const JoinRun run = JoinBothWays();
        host.cancelWhen = nullptr;
        if (HasFailure()) break;
    }
}

TEST_F(UnSpanPieceByPieceTest, AFullDiskAnywhereFailsBothAtTheSameByte) {
    // Through the entries, then closely through the central directory and
    // the end record: a write that would pass the limit takes what fits and
    // fails, or answers with the count it took.
    const StreamLayout at = LayoutOf(archive);
    const auto central = static_cast<std::int64_t>(at.centralHeaders[0]) - 4;
    const auto end = static_cast<std::int64_t>(archive.size());
    for (std::int64_t limit = 0; limit <= end; limit += limit < central ? 40009 : 997) {
        for (int way = 1; way < 3; ++way) {
            SCOPED_TRACE("full at " + std::to_string(limit) + ", way " + std::to_string(way));
            sim.fullPath = kOutputDirectory;
            sim.fullAt = limit;
            sim.partly = true;
            sim.fallsShort = way == 2;
            const JoinRun run = JoinBothWays();
            sim.fullAt = -1;
            EXPECT_EQ(run.result, QZS_RESULT_FAILED);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace qzs::test
