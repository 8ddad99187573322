// Span of an archive that fills many output batches, on a machine whose
// writes in the background happen only when they are finished. A full batch
// is written while the copy goes on, and the host hears of it only later:
// still, the host must hear exactly what the piece by piece copy tells, and
// after a cancel or a failed write the volumes must hold what that copy
// would have left, whatever the later batch held by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "media/VolumeNaming.h"
#include "support/WriteAheadSim.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

constexpr std::int32_t kVolumeSize = 2500000;
constexpr std::int32_t kEntryCode = kProgressEntry + 1;

std::string VolumeName(int volume) {
    return "D:\\sets\\backup" + VolumeDigits(volume) + ".zip";
}

struct SpanRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::vector<Bytes> volumes;
    std::vector<std::optional<std::uint32_t>> times;
    std::vector<BegunWrite> begun;
};

class WriteAheadSpanTest : public SpanMachine<WriteAheadSim> {
protected:
    void SetUp() override {
        PutSource(ManyEntryArchive());
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, kVolumeSize);
        sim.clock = [this] { return host.log.size(); };
        // The host swaps disks from inside a question: nothing may be on
        // its way to the disk in the drive then.
        host.answer = [this](const PromptEvent& e) {
            if (sim.Pending()) sim.violations.push_back("a question while a write is under way");
            return Answer(e);
        };
    }

    // One Span from scratch, with writes in the background or without.
    SpanRun SpanOnce(bool background) {
        for (int v = 0; v < 20; ++v) sim.DeleteFile(VolumeName(v));
        ClearCalls(host);
        sim.ClearRecord();
        sim.inBackground = background;
        SpanRun run;
        run.result = SpanTo(kNumberedTarget);
        run.calls = CallsOf(host);
        run.volumes = NumberedVolumes();
        for (std::size_t v = 0; v < run.volumes.size(); ++v) {
            run.times.push_back(sim.FileTime(VolumeName(static_cast<int>(v))));
        }
        run.begun = sim.begun;
        EXPECT_EQ(sim.violations, std::vector<std::string>{});
        EXPECT_FALSE(sim.Pending()) << "a write begun was never finished";
        ExpectCleanEnd();
        return run;
    }

    // The same run on both machines: what the host hears and what the
    // volumes hold (with their dates) must not tell them apart.
    SpanRun SpanBothWays() {
        const SpanRun ahead = SpanOnce(true);
        const SpanRun inTurn = SpanOnce(false);
        EXPECT_EQ(inTurn.result, ahead.result);
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
        EXPECT_TRUE(ahead.volumes == inTurn.volumes) << "the volumes differ";
        EXPECT_EQ(ahead.times, inTurn.times);
        EXPECT_TRUE(inTurn.begun.empty());
        return ahead;
    }

    void RunComplete() {
        full = SpanOnce(true);
        ASSERT_EQ(full.result, QZS_RESULT_OK);
        for (const Bytes& v : full.volumes) fullStream.insert(fullStream.end(), v.begin(), v.end());
        pieces = PieceCalls(full.calls);
        // Without several batches written ahead the runs below prove nothing.
        ASSERT_GE(full.begun.size(), 4u) << "the archive must fill several batches";
    }


    // The complete run's call of the first piece of a batch begun ahead.
    std::size_t FirstPieceOf(std::size_t batch) const {
        return FirstPieceFrom(pieces, full.begun[batch].heardBefore);
    }


    // The volumes hold the first `bytes` bytes of the complete run's, cut
    // into volumes as it cut them: every volume but the last whole.
    void ExpectCompletePrefix(const std::vector<Bytes>& volumes, std::int64_t bytes) {
        std::int64_t total = 0;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            SCOPED_TRACE("volume " + std::to_string(v + 1));
            ASSERT_LT(v, full.volumes.size());
            const Bytes& whole = full.volumes[v];
            if (v + 1 < volumes.size()) {
                EXPECT_TRUE(volumes[v] == whole);
            } else {
                ASSERT_LE(volumes[v].size(), whole.size());
                EXPECT_TRUE(std::equal(volumes[v].begin(), volumes[v].end(), whole.begin()));
            }
            total += static_cast<std::int64_t>(volumes[v].size());
        }
        EXPECT_EQ(total, bytes);
    }

    std::vector<std::int32_t> ErrorCodesOf(const std::vector<HostCall>& calls) const {
        std::vector<std::int32_t> codes;
        for (const HostCall& c : calls) {
            if (c.kind == LoggedCall::Kind::Message && c.code != 0) codes.push_back(c.code);
        }
        return codes;
    }

    SpanRun full;
    Bytes fullStream;
    std::vector<std::size_t> pieces;  // the complete run's calls that report a piece
};

TEST_F(WriteAheadSpanTest, ACompleteRunIsTheSameWithWritesInTheBackgroundOrNot) {
    RunComplete();
    const SpanRun same = SpanBothWays();
    EXPECT_EQ(FirstDifference(same.calls, full.calls), "");
    EXPECT_TRUE(same.volumes == full.volumes);
    ASSERT_EQ(full.volumes.size(), 3u);
    const auto check = CheckSpanSet(ManyEntryArchive(), full.volumes, kVolumeSize);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(PieceBytes(full.calls, full.calls.size()), static_cast<std::int64_t>(fullStream.size()));
    for (const auto& time : full.times) EXPECT_EQ(time, kSourceTime);
    // Batches went ahead on every volume.
    std::set<std::string> written;
    for (const auto& b : full.begun) written.insert(b.path);
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(WriteAheadSpanTest, ACancelLeavesExactlyThePiecesHeardWhateverBatchTheyWereIn) {
    RunComplete();
    // Calls of the complete run to cancel at: the first piece; in the first
    // batches written ahead their first piece, the piece before it (the
    // last of what went before) and one in their middle; an entry's event
    // inside a batch; the first and a middle piece of the last batch begun
    // and the piece after it; the last piece (the end record, told at the
    // final flush).
    const std::size_t last = full.begun.size() - 1;
    std::set<std::size_t> at{pieces.front(), pieces.back()};
    for (std::size_t batch = 0; batch < 3; ++batch) {
        const std::size_t first = FirstPieceOf(batch);
        const std::size_t next = FirstPieceOf(batch + 1);
        at.insert(first);
        const auto firstPiece = std::lower_bound(pieces.begin(), pieces.end(), first);
        if (firstPiece != pieces.begin()) at.insert(*std::prev(firstPiece));
        at.insert(*std::lower_bound(pieces.begin(), pieces.end(), (first + next) / 2));
    }
    const auto entryEvent = std::find_if(full.calls.begin() + static_cast<std::ptrdiff_t>(FirstPieceOf(last - 1)),
                                         full.calls.end(), [](const HostCall& c) {
                                             return c.kind == LoggedCall::Kind::Progress && c.code == kEntryCode;
                                         });
    ASSERT_NE(entryEvent, full.calls.end());
    at.insert(static_cast<std::size_t>(entryEvent - full.calls.begin()));
    const std::size_t lastFirst = FirstPieceOf(last);
    at.insert(lastFirst);
    at.insert(*std::upper_bound(pieces.begin(), pieces.end(), lastFirst));
    at.insert(*std::lower_bound(pieces.begin(), pieces.end(), (lastFirst + pieces.back()) / 2));
    // The last piece of every batch written ahead and the piece after it,
    // found by where the pieces end in the volumes laid end to end: at a
    // volume's end the batch is told at the flush of the rest. A batch of a
    // long copy ends on a whole MiB of the file, inside the piece that is
    // its last: the rest of that piece goes out with the next batch.
    std::vector<std::int64_t> volumeStart{0};
    for (const Bytes& v : full.volumes) volumeStart.push_back(volumeStart.back() + static_cast<std::int64_t>(v.size()));
    for (const BegunWrite& batch : full.begun) {
        bool found = false;
        std::size_t v = 0;
        while (v < full.volumes.size() && VolumeName(static_cast<int>(v)) != batch.path) ++v;
        ASSERT_LT(v, full.volumes.size());
        const std::int64_t end = volumeStart[v] + batch.at + batch.count;
        std::int64_t reached = 0;
        for (std::size_t p = 0; p < pieces.size() && reached < end; ++p) {
            reached += full.calls[pieces[p]].number;
            if (reached >= end) {
                at.insert(pieces[p]);
                if (p + 1 < pieces.size()) at.insert(pieces[p + 1]);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no piece reaches where a batch ends";
    }

    for (const std::size_t call : at) {
        SCOPED_TRACE("cancel at call " + std::to_string(call) + " of " + std::to_string(full.calls.size()));
        host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
        const SpanRun run = SpanBothWays();
        host.cancelWhen = nullptr;
        EXPECT_EQ(run.result, QZS_RESULT_FAILED);
        EXPECT_EQ(StoppedAfter(run.calls, full.calls, call + 1, msg::kUserCanceled), "");
        ExpectCompletePrefix(run.volumes, PieceBytes(full.calls, call + 1));
        for (const auto& time : run.times) EXPECT_EQ(time, kSourceTime);
    }
}

TEST_F(WriteAheadSpanTest, AFailedWriteIsReportedAtItsOwnPieceAndNothingLaterIsWritten) {
    RunComplete();
    const std::size_t last = full.begun.size() - 1;
    struct Case {
        const char* what;
        std::size_t batch;    // of the complete run, written ahead
        double into;          // how far into it the disk is full
        bool partly;
        bool once;            // room is made right after the failure
        bool fallsShort = false;  // the write answers with what it took
    };
    const Case cases[] = {
        {"the third batch fails having written nothing", 2, 0.5, false, false},
        {"the third batch takes what fits", 2, 0.5, true, false},
        {"the third batch takes what fits, and later writes would succeed", 2, 0.5, true, true},
        {"the third batch takes one byte", 2, 0.0, true, true},
        {"the third batch falls short", 2, 0.5, true, false, true},
        {"the second batch fails at its first byte, and later writes would succeed", 1, 0.0, false, true},
        {"the last batch begun takes all but its last byte", last, 1.0, true, true},
        // The second batch ends on a whole MiB, inside the piece that
        // crosses it: the rest of that piece opens the third batch.
        {"the second batch takes all but its last byte, of the piece that crosses the MiB", 1, 1.0, true, true},
        {"the second batch fails having written nothing", 1, 1.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BegunWrite& batch = full.begun[c.batch];
        const std::int64_t into = c.into >= 1.0 ? batch.count - 1
                                  : c.into <= 0.0 ? (c.partly ? 1 : 0)
                                                  : static_cast<std::int64_t>(batch.count * c.into);
        const std::int64_t limit = batch.at + into;
        const auto setFull = [&] {
            sim.fullPath = batch.path;
            sim.fullAt = limit;
            sim.partly = c.partly;
            sim.once = c.once;
            sim.fallsShort = c.fallsShort;
        };
        setFull();
        const SpanRun ahead = SpanOnce(true);
        setFull();
        const SpanRun inTurn = SpanOnce(false);
        sim.fullAt = -1;
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
        EXPECT_TRUE(ahead.volumes == inTurn.volumes) << "the volumes differ";
        EXPECT_EQ(ahead.times, inTurn.times);

        EXPECT_EQ(ahead.result, QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodesOf(ahead.calls), std::vector<std::int32_t>{msg::kWriteError});
        // The failing piece is the last thing heard before the report.
        ASSERT_GE(ahead.calls.size(), 3u);
        const std::size_t heard = ahead.calls.size() - 2;
        EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, heard, msg::kWriteError), "");
        ASSERT_TRUE(IsPieceCall(ahead.calls[heard - 1]));
        const std::int64_t failing = ahead.calls[heard - 1].number;

        // Volumes before the full one are whole; on the full one lie the
        // pieces before the failing one whole, and what fits of it when the
        // disk takes that; nothing of a later batch.
        std::size_t fullVolume = 0;
        while (fullVolume < full.volumes.size() && VolumeName(static_cast<int>(fullVolume)) != batch.path) ++fullVolume;
        ASSERT_EQ(ahead.volumes.size(), fullVolume + 1);
        std::int64_t earlier = 0;
        for (std::size_t v = 0; v < fullVolume; ++v) earlier += static_cast<std::int64_t>(full.volumes[v].size());
        const std::int64_t before = PieceBytes(ahead.calls, heard - 1) - earlier;
        EXPECT_LE(before, limit);
        if (c.partly) {
            EXPECT_GT(before + failing, limit);
        }
        ExpectCompletePrefix(ahead.volumes, earlier + (c.partly ? limit : before));
    }

    // The failures leave nothing behind for the next run.
    const SpanRun again = SpanOnce(true);
    EXPECT_EQ(FirstDifference(again.calls, full.calls), "");
    EXPECT_TRUE(again.volumes == full.volumes);
}

TEST_F(WriteAheadSpanTest, TheBatchesOfALongCopyEndOnWholeMiBsOfTheirVolume) {
    RunComplete();
    // The big entry's data fills the second to fourth batches (over the
    // first two volumes). Each ends on a whole MiB, where the system's
    // cache takes the next part fastest, though the pieces do not: the
    // rest of the piece that crosses it opens the next batch (the cancels
    // and failures above reach it).
    constexpr std::int64_t kMiB = 1 << 20;
    for (std::size_t b = 1; b <= 3; ++b) {
        SCOPED_TRACE("batch " + std::to_string(b + 1));
        const BegunWrite& batch = full.begun[b];
        EXPECT_EQ((batch.at + batch.count) % kMiB, 0);
    }
}

TEST_F(WriteAheadSpanTest, AFailureOfAnotherKindWhileABatchIsUnderWayLeavesAllBeforeItToldAndWritten) {
    // The source's system calls run out of memory at the nth read.
    std::size_t reads = 0;
    std::size_t throwAt = 0;
    sim.onCall = [&](const std::string& call) {
        if (call == "Read" && ++reads == throwAt) throw std::bad_alloc();
    };
    RunComplete();
    const std::size_t total = reads;
    ASSERT_GE(total, 10u);
    for (const std::size_t nth : {total / 7, total / 3, total / 2, total * 2 / 3, total * 6 / 7, total}) {
        SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(total));
        throwAt = nth;
        reads = 0;
        const SpanRun ahead = SpanOnce(true);
        reads = 0;
        const SpanRun inTurn = SpanOnce(false);
        EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
        EXPECT_TRUE(ahead.volumes == inTurn.volumes) << "the volumes differ";

        EXPECT_EQ(ahead.result, QZS_RESULT_OUT_OF_MEMORY);
        ASSERT_GE(ahead.calls.size(), 2u);
        const std::size_t heard = ahead.calls.size() - 2;
        EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, heard, msg::kNotEnoughMemoryReport), "");
        ExpectCompletePrefix(ahead.volumes, PieceBytes(ahead.calls, heard));
    }
    sim.onCall = nullptr;
}

TEST_F(WriteAheadSpanTest, ACancelOrAFailedWriteHeldBackWhenAFailureOfAnotherKindStrikesIsWhatIsReported) {
    // The events still held back when the source's system calls run out of
    // memory are told before that failure is. Copying piece by piece, the
    // host would have heard each of them before the failure came: a cancel
    // at one of them, or a write among them that failed, ends the run there
    // (-7 with 347 or 350), and the shortage of memory is never reached.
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
    std::vector<std::int64_t> volumeStart{0};
    for (const Bytes& v : full.volumes) volumeStart.push_back(volumeStart.back() + static_cast<std::int64_t>(v.size()));

    for (const std::size_t nth : {total / 3, total * 2 / 3, total}) {
        throwAt = nth;
        reads = 0;
        const SpanRun failed = SpanOnce(true);
        ASSERT_EQ(failed.result, QZS_RESULT_OUT_OF_MEMORY);
        const std::size_t heard = failed.calls.size() - 2;
        // The pieces told only once the failure had struck.
        std::vector<std::size_t> held;
        for (const std::size_t p : pieces) {
            if (p >= heardAtThrow && p < heard) held.push_back(p);
        }
        ASSERT_GE(held.size(), 3u) << "too little was held back when the failure struck";

        for (const std::size_t call : {held.front(), held[held.size() / 2], held.back()}) {
            SCOPED_TRACE("read " + std::to_string(nth) + " fails, cancel at call " + std::to_string(call));
            host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
            reads = 0;
            const SpanRun ahead = SpanOnce(true);
            reads = 0;
            const SpanRun inTurn = SpanOnce(false);
            host.cancelWhen = nullptr;
            EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
            EXPECT_TRUE(ahead.volumes == inTurn.volumes) << "the volumes differ";
            EXPECT_EQ(ahead.result, QZS_RESULT_FAILED);
            EXPECT_EQ(inTurn.result, QZS_RESULT_FAILED);
            EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, call + 1, msg::kUserCanceled), "");
            ExpectCompletePrefix(ahead.volumes, PieceBytes(full.calls, call + 1));
        }

        for (const std::size_t call : {held.front(), held.back()}) {
            SCOPED_TRACE("read " + std::to_string(nth) + " fails, the disk is full at the piece of call " +
                         std::to_string(call));
            // The disk takes all of the piece but its last byte.
            const std::int64_t end = PieceBytes(full.calls, call + 1);
            std::size_t v = 0;
            while (volumeStart[v + 1] < end) ++v;
            const auto setFull = [&] {
                sim.fullPath = VolumeName(static_cast<int>(v));
                sim.fullAt = end - 1 - volumeStart[v];
                sim.partly = true;
                sim.once = false;
                sim.fallsShort = false;
            };
            setFull();
            reads = 0;
            const SpanRun ahead = SpanOnce(true);
            setFull();
            reads = 0;
            const SpanRun inTurn = SpanOnce(false);
            sim.fullAt = -1;
            EXPECT_EQ(FirstDifference(ahead.calls, inTurn.calls), "");
            EXPECT_TRUE(ahead.volumes == inTurn.volumes) << "the volumes differ";
            EXPECT_EQ(ahead.result, QZS_RESULT_FAILED);
            EXPECT_EQ(StoppedAfter(ahead.calls, full.calls, call + 1, msg::kWriteError), "");
            ExpectCompletePrefix(ahead.volumes, end - 1);
        }
    }
    sim.onCall = nullptr;
}

TEST_F(WriteAheadSpanTest, FloppiesTakeBatchesWrittenAheadAndAreSwappedOnlyOnceTheirWritesAreDone) {
    // A floppy holds more than a batch: batches go ahead on each disk, and
    // the disk is asked for, checked and swapped between them.
    const auto onFloppies = [&](bool background) {
        inserted.clear();
        sim.Eject('A');
        ClearCalls(host);
        sim.ClearRecord();
        sim.inBackground = background;
        EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
        EXPECT_EQ(sim.violations, std::vector<std::string>{});
        EXPECT_FALSE(sim.Pending());
        ExpectCleanEnd();
        return std::make_pair(CallsOf(host), FloppyVolumes());
    };
    const auto ahead = onFloppies(true);
    EXPECT_GE(sim.begun.size(), 4u);
    const auto inTurn = onFloppies(false);
    EXPECT_EQ(FirstDifference(ahead.first, inTurn.first), "");
    EXPECT_TRUE(ahead.second == inTurn.second) << "the disks differ";
    EXPECT_EQ(ahead.second.size(), 5u);
    EXPECT_EQ(CheckSpanSet(ManyEntryArchive(), ahead.second).problems, std::vector<std::string>{});
    EXPECT_EQ(host.prompts.size(), inserted.size());
}

}  // namespace
}  // namespace qzs::test
