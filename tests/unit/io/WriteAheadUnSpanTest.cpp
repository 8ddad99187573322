// UnSpan of a set whose join fills many output batches, on a machine whose
// writes in the background happen only when they are finished. The host
// must hear exactly what the piece by piece join tells, and a cancel or a
// failed write in any batch must end the join there, with no output left.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "support/SetCutter.h"
#include "support/SimFiles.h"
#include "support/WriteAheadSim.h"

namespace qzs::test {
namespace {

constexpr std::size_t kVolumeSize = 2500000;
constexpr std::int32_t kEntryCode = kProgressEntry + 1;
constexpr const char* kOutput = "C:\\out\\joined.zip";
// Where the join writes (into a file of a new name, renamed at the end).
constexpr const char* kOutputDirectory = "C:\\out\\";

struct JoinRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::optional<Bytes> output;
    std::vector<BegunWrite> begun;
};

class WriteAheadUnSpanTest : public ::testing::Test {
protected:
    WriteAheadUnSpanTest() {
        sim.AddDrive('C', kDriveFixed);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        const std::vector<Bytes> volumes = CutEvery(ManyEntryArchive(), kVolumeSize);
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v]);
        }
        sim.clock = [this] { return host.log.size(); };
    }

    JoinRun JoinOnce(bool background) {
        sim.DeleteFile(kOutput);
        ClearCalls(host);
        sim.ClearRecord();
        sim.inBackground = background;
        JoinRun run;
        run.result = spanning.UnSpan(last.c_str(), kOutput);
        run.calls = CallsOf(host);
        run.output = sim.FileContent(kOutput);
        EXPECT_EQ(FilesIn(sim, kOutputDirectory),
                  run.result == QZS_RESULT_OK ? std::vector<std::string>{kOutput} : std::vector<std::string>{});
        run.begun = sim.begun;
        EXPECT_EQ(sim.violations, std::vector<std::string>{});
        EXPECT_FALSE(sim.Pending()) << "a write begun was never finished";
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(spanning.OutputFile, kNoFile);
        return run;
    }

    // The same join on both machines: the host's calls and the output must
    // not tell them apart.
    JoinRun JoinBothWays() {
        const JoinRun ahead = JoinOnce(true);
        const JoinRun inTurn = JoinOnce(false);
        EXPECT_EQ(inTurn.result, ahead.result);
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
        EXPECT_TRUE(ahead.output == inTurn.output) << "the outputs differ";
        EXPECT_TRUE(inTurn.begun.empty());
        return ahead;
    }

    void RunComplete() {
        full = JoinOnce(true);
        ASSERT_EQ(full.result, QZS_RESULT_OK);
        pieces = PieceCalls(full.calls);
        ASSERT_GE(full.begun.size(), 4u) << "the archive must fill several batches";
    }


    std::size_t FirstPieceOf(std::size_t batch) const {
        return FirstPieceFrom(pieces, full.begun[batch].heardBefore);
    }


    WriteAheadSim sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
    std::string last;
    JoinRun full;
    std::vector<std::size_t> pieces;
};

TEST_F(WriteAheadUnSpanTest, ACompleteJoinIsTheSameWithWritesInTheBackgroundOrNot) {
    RunComplete();
    EXPECT_TRUE(full.output == ManyEntryArchive()) << "the join is not the archive";
    const JoinRun same = JoinBothWays();
    EXPECT_EQ(FirstDifference(same.calls, full.calls), "");
    EXPECT_TRUE(same.output == full.output);
    EXPECT_TRUE(host.Errors().empty());
}

TEST_F(WriteAheadUnSpanTest, TheBatchesOfALongCopyEndOnWholeMiBsOfTheJoinedFile) {
    RunComplete();
    // Where the big entry's data lies in the joined archive: after its
    // local header (30 bytes, the name, the extra field).
    const Bytes& archive = ManyEntryArchive();
    const std::string name = kManyEntryBigName;
    const auto found = std::search(archive.begin(), archive.end(), name.begin(), name.end());
    ASSERT_NE(found, archive.end());
    const auto nameAt = static_cast<std::size_t>(found - archive.begin());
    const std::size_t extra = archive[nameAt - 2] | (archive[nameAt - 1] << 8);
    const auto dataStart = static_cast<std::int64_t>(nameAt + name.size() + extra);
    const std::int64_t dataEnd = dataStart + static_cast<std::int64_t>(kManyEntryBigSize);
    // The batches that end inside it end on whole MiBs, where the system's
    // cache takes the next part fastest, though the pieces do not: the rest
    // of the piece that crosses it opens the next batch, and the host hears
    // of that piece with it (the cancels and failures below reach it).
    constexpr std::int64_t kMiB = 1 << 20;
    std::size_t inside = 0;
    for (const BegunWrite& batch : full.begun) {
        const std::int64_t batchEnd = batch.at + batch.count;
        if (batchEnd <= dataStart || batchEnd >= dataEnd) continue;
        SCOPED_TRACE("the batch at " + std::to_string(batch.at));
        EXPECT_EQ(batchEnd % kMiB, 0);
        ++inside;
    }
    EXPECT_GE(inside, 3u);
}

TEST_F(WriteAheadUnSpanTest, ACancelInAnyBatchLeavesNoOutput) {
    RunComplete();
    // The first piece; the first piece of the first batches written ahead,
    // the piece before it and one in their middle; an entry's event inside
    // a batch; the first piece of the last batch begun and the one after
    // it; the last piece.
    const std::size_t lastBatch = full.begun.size() - 1;
    std::set<std::size_t> at{pieces.front(), pieces.back()};
    for (std::size_t batch = 0; batch < 3; ++batch) {
        const std::size_t first = FirstPieceOf(batch);
        const auto firstPiece = std::lower_bound(pieces.begin(), pieces.end(), first);
        at.insert(first);
        if (firstPiece != pieces.begin()) at.insert(*std::prev(firstPiece));
        at.insert(*std::lower_bound(pieces.begin(), pieces.end(), (first + FirstPieceOf(batch + 1)) / 2));
    }
    const auto entryEvent =
        std::find_if(full.calls.begin() + static_cast<std::ptrdiff_t>(FirstPieceOf(lastBatch - 1)), full.calls.end(),
                     [](const HostCall& c) { return c.kind == LoggedCall::Kind::Progress && c.code == kEntryCode; });
    ASSERT_NE(entryEvent, full.calls.end());
    at.insert(static_cast<std::size_t>(entryEvent - full.calls.begin()));
    at.insert(FirstPieceOf(lastBatch));
    at.insert(*std::upper_bound(pieces.begin(), pieces.end(), FirstPieceOf(lastBatch)));

    for (const std::size_t call : at) {
        SCOPED_TRACE("cancel at call " + std::to_string(call) + " of " + std::to_string(full.calls.size()));
        host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
        const JoinRun run = JoinBothWays();
        host.cancelWhen = nullptr;
        EXPECT_EQ(run.result, QZS_RESULT_FAILED);
        EXPECT_EQ(StoppedAfter(run.calls, full.calls, call + 1, msg::kUserCanceled), "");
        EXPECT_FALSE(run.output.has_value()) << "a partial output was left";
    }
}

TEST_F(WriteAheadUnSpanTest, AFailedOutputWriteInAnyBatchGivesTheCallersIdAndLeavesNoOutput) {
    RunComplete();
    // Where the archive's records lie in the output (the stream of a set
    // without its four-byte marker), and what a failed write of each raises.
    const StreamLayout layout = LayoutOf(ManyEntryArchive());
    const auto idAt = [&](std::int64_t byte) -> std::int32_t {
        const auto stream = static_cast<std::size_t>(byte) + 4;
        for (const auto& e : layout.entries) {
            if (stream < e.header) break;
            if (stream < e.data) return msg::kWriteLocalHeader;
            if (stream < e.end) return msg::kReadZippedData;
        }
        return stream < layout.endRecord ? msg::kWriteCentralHeader : msg::kWriteCentralDirectory;
    };
    // Data bytes of the entries before the given byte of the output.
    const auto dataBefore = [&](std::int64_t byte) {
        const auto stream = static_cast<std::size_t>(byte) + 4;
        std::int64_t sum = 0;
        for (const auto& e : layout.entries) {
            if (stream > e.data) sum += static_cast<std::int64_t>(std::min(stream, e.end) - e.data);
        }
        return sum;
    };

    const std::size_t lastBatch = full.begun.size() - 1;
    struct Case {
        const char* what;
        std::size_t batch;
        double into;
        bool partly;
        bool once;
        bool fallsShort = false;
    };
    const Case cases[] = {
        {"the third batch fails having written nothing", 2, 0.5, false, false},
        {"the third batch takes what fits", 2, 0.5, true, false},
        {"the third batch takes what fits, and later writes would succeed", 2, 0.5, true, true},
        {"the third batch falls short", 2, 0.5, true, false, true},
        {"the second batch fails at its first byte, and later writes would succeed", 1, 0.0, false, true},
        {"the last batch begun takes all but its last byte", lastBatch, 1.0, true, true},
        {"the last batch begun takes a third", lastBatch, 0.33, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BegunWrite& batch = full.begun[c.batch];
        ASSERT_EQ(batch.path.rfind(kOutputDirectory, 0), 0u) << batch.path;
        const std::int64_t into = c.into >= 1.0   ? batch.count - 1
                                  : c.into <= 0.0 ? 0
                                                  : static_cast<std::int64_t>(batch.count * c.into);
        const std::int64_t limit = batch.at + into;
        // The output's first byte that is not taken: its write is the one
        // that fails.
        const std::int64_t stopped = c.partly ? limit : batch.at;
        const auto setFull = [&] {
            sim.fullPath = kOutputDirectory;
            sim.fullAt = limit;
            sim.partly = c.partly;
            sim.once = c.once;
            sim.fallsShort = c.fallsShort;
        };
        setFull();
        const JoinRun ahead = JoinOnce(true);
        setFull();
        const JoinRun inTurn = JoinOnce(false);
        sim.fullAt = -1;
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");

        EXPECT_EQ(ahead.result, QZS_RESULT_FAILED);
        EXPECT_FALSE(ahead.output.has_value()) << "a partial output was left";
        ASSERT_GE(ahead.calls.size(), 3u);
        const std::size_t heard = ahead.calls.size() - 2;
        EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, heard, idAt(stopped)), "");
        // Every piece wholly before the failing write was heard, and that
        // one not.
        const std::int64_t reported = PieceBytes(ahead.calls, heard);
        const auto next = std::find_if(full.calls.begin() + static_cast<std::ptrdiff_t>(heard), full.calls.end(), IsPieceCall);
        ASSERT_NE(next, full.calls.end());
        EXPECT_LE(reported, dataBefore(stopped));
        EXPECT_GT(reported + next->number, dataBefore(stopped));
    }

    const JoinRun again = JoinOnce(true);
    EXPECT_EQ(FirstDifference(again.calls, full.calls), "");
    EXPECT_TRUE(again.output == ManyEntryArchive());
}

TEST_F(WriteAheadUnSpanTest, AFailureOfAnotherKindWhileABatchIsUnderWayEndsTheJoinThere) {
    // The volumes' system calls run out of memory at the nth read.
    std::size_t reads = 0;
    std::size_t throwAt = 0;
    sim.onCall = [&](const std::string& call) {
        if (call == "Read" && ++reads == throwAt) throw std::bad_alloc();
    };
    RunComplete();
    const std::size_t total = reads;
    ASSERT_GE(total, 20u);
    for (const std::size_t nth : {total / 7, total / 3, total / 2, total * 2 / 3, total * 6 / 7, total}) {
        SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(total));
        throwAt = nth;
        reads = 0;
        const JoinRun ahead = JoinOnce(true);
        reads = 0;
        const JoinRun inTurn = JoinOnce(false);
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");

        EXPECT_EQ(ahead.result, QZS_RESULT_OUT_OF_MEMORY);
        EXPECT_FALSE(ahead.output.has_value()) << "a partial output was left";
        ASSERT_GE(ahead.calls.size(), 2u);
        EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, ahead.calls.size() - 2, msg::kNotEnoughMemoryReport), "");
    }
    sim.onCall = nullptr;
}

TEST_F(WriteAheadUnSpanTest, ACancelOrAFailedWriteHeldBackWhenAFailureOfAnotherKindStrikesIsWhatIsReported) {
    // As for Span: the events held back when the volumes' system calls run
    // out of memory are told first, and a cancel at one or a failed write
    // among them ends the join exactly as it ends without the shortage of
    // memory, which the piece by piece join would never have reached.
    std::size_t reads = 0;
    std::size_t throwAt = 0;
    std::size_t heardAtThrow = 0;
    sim.onCall = [&](const std::string& call) {
        if (call == "Read" && ++reads == throwAt) {
            heardAtThrow = host.log.size();
            throw std::bad_alloc();
        }
    };
    RunComplete();
    const std::size_t total = reads;
    // The output's byte where the data told of by the first `call` calls ends.
    const StreamLayout layout = LayoutOf(ManyEntryArchive());
    const auto dataEnd = [&](std::size_t call) {
        std::int64_t data = PieceBytes(full.calls, call);
        for (const auto& e : layout.entries) {
            const auto size = static_cast<std::int64_t>(e.end - e.data);
            if (data <= size) return static_cast<std::int64_t>(e.data) + data - 4;
            data -= size;
        }
        return static_cast<std::int64_t>(layout.size);
    };

    for (const std::size_t nth : {total / 2, total}) {
        throwAt = nth;
        reads = 0;
        const JoinRun failed = JoinOnce(true);
        ASSERT_EQ(failed.result, QZS_RESULT_OUT_OF_MEMORY);
        const std::size_t heard = failed.calls.size() - 2;
        std::vector<std::size_t> held;
        for (const std::size_t p : pieces) {
            if (p >= heardAtThrow && p < heard) held.push_back(p);
        }
        ASSERT_GE(held.size(), 3u) << "too little was held back when the failure struck";

        for (const std::size_t call : {held.front(), held.back()}) {
            for (const bool cancel : {true, false}) {
                SCOPED_TRACE("read " + std::to_string(nth) + " fails; at call " + std::to_string(call) +
                             (cancel ? " a cancel" : " a full disk"));
                if (cancel) {
                    host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
                } else {
                    // The output takes all of the piece's data but its last byte.
                    sim.fullPath = kOutputDirectory;
                    sim.partly = true;
                    sim.once = false;
                    sim.fallsShort = false;
                }
                const auto join = [&](std::size_t failAt, bool background) {
                    if (!cancel) sim.fullAt = dataEnd(call + 1) - 1;
                    throwAt = failAt;
                    reads = 0;
                    return JoinOnce(background);
                };
                const JoinRun alone = join(0, true);
                const JoinRun ahead = join(nth, true);
                const JoinRun inTurn = join(nth, false);
                host.cancelWhen = nullptr;
                sim.fullAt = -1;
                EXPECT_EQ(alone.result, QZS_RESULT_FAILED);
                EXPECT_EQ(ahead.result, QZS_RESULT_FAILED);
                EXPECT_EQ(inTurn.result, QZS_RESULT_FAILED);
                EXPECT_EQ(FirstDifference(ahead.calls, alone.calls), "");
                EXPECT_EQ(FirstDifference(inTurn.calls, alone.calls), "");
                EXPECT_FALSE(ahead.output.has_value()) << "a partial output was left";
                if (cancel) {
                    EXPECT_EQ(StoppedAfter(alone.calls, full.calls, call + 1, msg::kUserCanceled), "");
                }
                ASSERT_GE(alone.calls.size(), 2u);
                EXPECT_GE(alone.calls.size() - 2, heardAtThrow) << "the failure came before the memory ran out";
            }
        }
    }
    sim.onCall = nullptr;
}

}  // namespace
}  // namespace qzs::test
