// UnSpan of a set large enough that the join reads and writes in large
// calls: a 3 MB entry over volumes of 1,000,000 bytes. The host must hear of
// every piece as the piece by piece join makes it, with the volume changing
// where a piece falls short, and a cancel or failure at any piece must end
// the join there with no output left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/EventPrefix.h"
#include "support/HostRecorder.h"
#include "support/SetCutter.h"
#include "support/SimFiles.h"
#include "support/WriteAheadSim.h"
#include "support/ZipBuilder.h"
#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "platform/sim/SimPlatform.h"

namespace qzs::test {
namespace {

constexpr std::size_t kVolumeSize = 1000000;
constexpr std::size_t kBigSize = 3000000;
constexpr const char* kOutput = "C:\\out\\joined.zip";

// Volume 2 with a bad spot, and an output on a disk that fills up.
class FaultySim : public sim::SimPlatform {
public:
    std::int64_t badFrom = -1;  // byte of volume 2 that cannot be read
    std::int64_t outputLimit = -1;

    FileHandle OpenRead(const std::string& path) override {
        const FileHandle file = sim::SimPlatform::OpenRead(path);
        if (path == "C:\\sets\\arch002.zip") second_ = file;
        return file;
    }
    FileHandle CreateReadWrite(const std::string& path) override {
        const FileHandle file = sim::SimPlatform::CreateReadWrite(path);
        // The join writes into a file of a new name beside its target.
        if (path.rfind("C:\\out\\", 0) == 0) output_ = file;
        return file;
    }
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        if (badFrom >= 0 && file == second_) {
            const std::int64_t at = Seek(file, 0, SeekOrigin::Current);
            if (at <= badFrom && at + count > badFrom) return -1;
        }
        return sim::SimPlatform::Read(file, buffer, count);
    }
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        // A full disk takes what fits, and the write fails.
        const std::int64_t at = Seek(file, 0, SeekOrigin::Current);
        if (outputLimit >= 0 && file == output_ && at + count > outputLimit) {
            if (at < outputLimit) sim::SimPlatform::Write(file, buffer, static_cast<std::int32_t>(outputLimit - at));
            return -1;
        }
        return sim::SimPlatform::Write(file, buffer, count);
    }

private:
    FileHandle second_ = kNoFile;
    FileHandle output_ = kNoFile;
};

class UnSpanLargeCallsTest : public ::testing::Test {
protected:
    UnSpanLargeCallsTest() {
        sim.AddDrive('C', kDriveFixed);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        archive = ZipBuilder()
                      .Add("small.txt", std::string(100, 's'))
                      .Add([] {
                          ZipEntrySpec big;
                          big.name = "big.bin";
                          big.data = PatternBytes(kBigSize, 9);
                          return big;
                      }())
                      .Add("tail.txt", std::string(5000, 't'))
                      .Build();
        volumes = CutEvery(archive, kVolumeSize);
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v]);
        }
    }

    std::int32_t Join() {
        host.progress.clear();
        host.messages.clear();
        sim.DeleteFile(kOutput);
        return spanning.UnSpan(last.c_str(), kOutput);
    }

    std::vector<std::int32_t> PiecesOf(const std::vector<ProgressEvent>& events) const {
        std::vector<std::int32_t> out;
        for (const auto& e : events) {
            if (e.code == kProgressBytes + 1) out.push_back(e.number);
        }
        return out;
    }

    void ExpectPrefixOfComplete(std::size_t heard) {
        ExpectPrefixThenEnd(host.progress, full, heard);
        EXPECT_EQ(FilesIn(sim, "C:\\out\\"), std::vector<std::string>{});
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }

    std::vector<std::int32_t> ErrorCodes() const {
        std::vector<std::int32_t> codes;
        for (const auto& m : host.Errors()) codes.push_back(m.code);
        return codes;
    }

    FaultySim sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
    Bytes archive;
    std::vector<Bytes> volumes;
    std::string last;
    std::vector<ProgressEvent> full;
};

TEST_F(UnSpanLargeCallsTest, EveryPieceIsReportedAsThePieceByPieceJoinMakesIt) {
    ASSERT_EQ(volumes.size(), 4u);
    ASSERT_EQ(Join(), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent(kOutput), archive);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);

    // The big entry's data as the join reads it: pieces of 8192 bytes, the
    // one that meets the end of a volume short, and the next piece whole
    // again from the start of the next volume.
    std::size_t at = 4 + 30 + 9 + 100 + 30 + 7;  // the marker, small.txt, big.bin's header
    std::size_t volume = 0;
    while (at >= volumes[volume].size()) at -= volumes[volume++].size();
    std::vector<std::int32_t> expected;
    for (std::size_t left = kBigSize; left > 0;) {
        const std::size_t piece = std::min<std::size_t>(left, CopyChunkSize);
        const std::size_t got = std::min(piece, volumes[volume].size() - at);
        if (got < piece) {
            ++volume;
            at = 0;
        } else {
            at += got;
        }
        expected.push_back(static_cast<std::int32_t>(got));
        left -= got;
    }
    std::vector<std::int32_t> seen;
    for (const auto& e : host.progress) {
        if (e.code == kProgressBytes + 1 && e.number != 100 && e.number != 5000) seen.push_back(e.number);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(host.SumOf(kProgressBytes + 1), static_cast<std::int64_t>(kBigSize + 100 + 5000));
}

TEST_F(UnSpanLargeCallsTest, OnFloppiesTheNextDiskIsAskedForWhereThePlainJoinAsksForIt) {
    // A block read that stops at the end of a disk: the piece it stops in
    // goes out after the question for the next disk, as the piece that falls
    // short there does when the join reads piece by piece.
    sim.AddDrive('A', kDriveRemovable);
    std::vector<sim::DiskId> disks;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        disks.push_back(sim.NewDisk(sim::kFloppyBytes, VolumeLabelFor(static_cast<std::int32_t>(v))));
        sim.Insert('A', disks.back());
        sim.PutFile("A:\\arch.zip", volumes[v]);
    }
    host.answer = [&](const PromptEvent& e) {
        if (e.kind == kPromptInsertLastDisk) {
            sim.Insert('A', disks.back());
        } else if (e.number >= 1 && static_cast<std::size_t>(e.number) <= disks.size()) {
            sim.Insert('A', disks[static_cast<std::size_t>(e.number - 1)]);
        }
        return kAnswerOk;
    };
    const auto joinOnce = [&](bool pieceByPiece) {
        sim.Insert('A', disks.back());
        sim.DeleteFile(kOutput);
        ClearCalls(host);
        spanning.PieceByPiece = pieceByPiece;
        EXPECT_EQ(spanning.UnSpan("A:\\arch.zip", kOutput), QZS_RESULT_OK);
        spanning.PieceByPiece = false;
        EXPECT_EQ(sim.FileContent(kOutput), archive);
        return CallsOf(host);
    };
    const std::vector<HostCall> plain = joinOnce(true);
    const std::vector<HostCall> large = joinOnce(false);
    EXPECT_EQ(FirstDifference(large, plain), "");
}

TEST_F(UnSpanLargeCallsTest, ACancelOrAFailureAtAnyPieceEndsTheJoinThere) {
    ASSERT_EQ(Join(), QZS_RESULT_OK);
    full = host.progress;
    std::vector<std::size_t> pieceEvents;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i].code == kProgressBytes + 1) pieceEvents.push_back(i);
    }
    for (const std::size_t nth : {std::size_t{0}, std::size_t{1}, std::size_t{127}, std::size_t{128},
                                  std::size_t{129}, std::size_t{200}, pieceEvents.size() - 1}) {
        SCOPED_TRACE("cancel at piece " + std::to_string(nth));
        std::size_t pieces = 0;
        host.cancelWhen = [&](const ProgressEvent& e) {
            return std::uint8_t{e.code == kProgressBytes + 1 && pieces++ == nth};
        };
        EXPECT_EQ(Join(), QZS_RESULT_FAILED);
        host.cancelWhen = nullptr;
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
        ExpectPrefixOfComplete(pieceEvents[nth] + 1);
    }

    // A bad spot inside a block on volume 2: every piece before it is
    // joined and reported, the one that holds it is not.
    sim.badFrom = 400000;
    EXPECT_EQ(Join(), QZS_RESULT_FAILED);
    sim.badFrom = -1;
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kReadZippedData}));
    ExpectPrefixOfComplete(host.progress.size() - 1);
    const std::int64_t bigBytesBefore = host.SumOf(kProgressBytes + 1) - 100;
    const std::int64_t badInBig = static_cast<std::int64_t>(volumes[0].size()) - 180 + 400000;
    EXPECT_LE(bigBytesBefore, badInBig);
    EXPECT_GT(bigBytesBefore + CopyChunkSize, badInBig);

    // The output fills up inside a block: the piece whose write fails is
    // not reported, and the join fails with the id of what was copied.
    sim.outputLimit = 2000000;
    EXPECT_EQ(Join(), QZS_RESULT_FAILED);
    sim.outputLimit = -1;
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kReadZippedData}));
    ExpectPrefixOfComplete(host.progress.size() - 1);
    const std::int64_t joinedBefore = 30 + 9 + 100 + 30 + 7 + host.SumOf(kProgressBytes + 1) - 100;
    EXPECT_LE(joinedBefore, 2000000);
    EXPECT_GT(joinedBefore + CopyChunkSize, 2000000);
}

}  // namespace
}  // namespace qzs::test
