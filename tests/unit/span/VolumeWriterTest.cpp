// The volume writer on its own: blocks written straight to numbered files on
// the fixed drive D:, where MaxVolumeSize sets exactly what a volume takes.
#include <gtest/gtest.h>

#include "SpanFixture.h"

namespace qzs::test {
namespace {

class VolumeWriterTest : public SpanFixture {
protected:
    // The fields Span sets before its first write.
    void Begin(std::int64_t maxVolumeSize) {
        spanning.MaxVolumeSize = maxVolumeSize;
        spanning.DriveRoot = "D:\\";
        spanning.OutputName = kNumberedTarget;
        spanning.DiskNumber = 0;
        spanning.FreeBytes = 0;
        spanning.NewDiskNeeded = true;
        spanning.VolumeBytesWritten = 0;
        spanning.SourceDate = 0x5A225000;
    }

    void Write(const Bytes& block, std::int32_t keepTogether) {
        spanning.WriteToVolumes(block.data(), static_cast<std::int32_t>(block.size()), keepTogether);
    }

    MessageId FailureOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const ExceptionSpanning& e) {
            return e.Id();
        }
        return 0;
    }

    std::vector<std::int32_t> PieceNumbers() const {
        std::vector<std::int32_t> out;
        for (const auto& p : host.progress) {
            if (p.code == kProgressBytes + 1) out.push_back(p.number);
        }
        return out;
    }

    void TearDown() override { spanning.FinishVolume(); }
};

TEST_F(VolumeWriterTest, RecordNeedingExactlyTheFreeBytesStaysOnTheOpenVolume) {
    struct Case {
        const char* name;
        std::int32_t nextKeepTogether;
        std::vector<std::int32_t> pieces;
    } cases[] = {
        // A record start that does not fit finishes the full volume unchanged.
        {"next record start", 100, {100, 100}},
        // A block that may be cut writes its 0 bytes to the full volume first.
        {"next plain block", 0, {100, 0, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.progress.clear();
        Begin(100);
        const Bytes first = PatternBytes(100, 1), second = PatternBytes(100, 2);
        Write(first, 100);
        EXPECT_EQ(spanning.FreeBytes, 0);
        EXPECT_EQ(spanning.DiskNumber, 0);
        EXPECT_NE(spanning.OutputFile, kNoFile);  // full, but still open

        Write(second, c.nextKeepTogether);
        spanning.FinishVolume();
        EXPECT_EQ(PieceNumbers(), c.pieces);
        EXPECT_EQ(sim.FileContent("D:\\sets\\backup001.zip"), first);
        EXPECT_EQ(sim.FileContent("D:\\sets\\backup002.zip"), second);
        EXPECT_FALSE(sim.Exists("D:\\sets\\backup003.zip"));
    }
}

TEST_F(VolumeWriterTest, PieceMeetingTheEndOfAVolumeContinuesAtOffsetZero) {
    Begin(5000);
    const Bytes block = PatternBytes(8192);
    Write(block, 0);
    EXPECT_EQ(PieceNumbers(), (std::vector<std::int32_t>{5000, 3192}));
    EXPECT_EQ(spanning.DiskNumber, 1);
    EXPECT_EQ(spanning.VolumeBytesWritten, 3192);
    EXPECT_EQ(spanning.FreeBytes, 5000 - 3192);
    spanning.FinishVolume();
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup001.zip"), Bytes(block.begin(), block.begin() + 5000));
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup002.zip"), Bytes(block.begin() + 5000, block.end()));
    // Finished volumes carry the source's date.
    EXPECT_EQ(sim.FileTime("D:\\sets\\backup001.zip"), spanning.SourceDate);
}

TEST_F(VolumeWriterTest, HeaderThatDoesNotFitBeginsTheNextVolume) {
    Begin(110);
    Write(PatternBytes(60), 0);
    const Bytes header = PatternBytes(30, 7);
    Write(header, 60);  // 60 bytes of record, 50 left: 50 bytes stay empty
    EXPECT_EQ(spanning.DiskNumber, 1);
    EXPECT_EQ(spanning.VolumeBytesWritten, 30);
    spanning.FinishVolume();
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup001.zip")->size(), 60u);
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup002.zip"), header);
    EXPECT_EQ(PieceNumbers(), (std::vector<std::int32_t>{60, 30}));
}

TEST_F(VolumeWriterTest, EmptyBlockOpensAVolumeAndChangesNoCounter) {
    Begin(0);
    const Bytes none;
    Write(none, 0);
    EXPECT_NE(spanning.OutputFile, kNoFile);
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup001.zip"));
    EXPECT_EQ(spanning.VolumeBytesWritten, 0);
    EXPECT_EQ(spanning.FreeBytes, static_cast<std::int64_t>(3ull << 30));
    EXPECT_EQ(PieceNumbers(), (std::vector<std::int32_t>{0}));

    // With plenty of room, pieces go whole and the volume is never cut.
    // Window messages are processed once per write.
    const int processedBefore = sim.processMessagesCalls;
    const Bytes piece = PatternBytes(8192);
    for (int i = 0; i < 4; ++i) Write(piece, 0);
    EXPECT_EQ(sim.processMessagesCalls - processedBefore, 4);
    EXPECT_EQ(spanning.DiskNumber, 0);
    EXPECT_EQ(PieceNumbers(), (std::vector<std::int32_t>{0, 8192, 8192, 8192, 8192}));
}

TEST_F(VolumeWriterTest, CancelAtAPieceWinsOverAFailedWrite) {
    struct Case {
        bool cancel;
        std::uint8_t flag;
        MessageId expected;
    } cases[] = {
        {true, 1, msg::kUserCanceled},
        {false, 0, msg::kWriteError},
        {true, 2, msg::kWriteError},  // only a flag of exactly 1 cancels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flag));
        spanning.FinishVolume();
        Begin(0);
        host.cancelWhen = [&](const ProgressEvent& e) {
            return static_cast<std::uint8_t>(e.code == kProgressBytes + 1 && c.cancel ? c.flag : 0);
        };
        sim.failWriteAt = 1;
        EXPECT_EQ(FailureOf([&] { Write(PatternBytes(10), 0); }), c.expected);
    }
}

TEST_F(VolumeWriterTest, VolumeThatCanNeverTakeTheRecordFailsInsteadOfLooping) {
    struct Case {
        const char* name;
        std::int64_t maxVolumeSize;
        std::int32_t keepTogether;
        int volumesCreated;
    } cases[] = {
        // The record needs 200 bytes; no fresh volume holds more than 100.
        {"record larger than a volume", 100, 200, 2},
        // A negative limit leaves no room on any volume.
        {"negative volume limit", -1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spanning.FinishVolume();
        for (const char* f : {"D:\\sets\\backup001.zip", "D:\\sets\\backup002.zip", "D:\\sets\\backup003.zip"}) {
            sim.DeleteFile(f);
        }
        Begin(c.maxVolumeSize);
        EXPECT_EQ(FailureOf([&] {
                      Write(PatternBytes(4), 0);
                      Write(PatternBytes(30), c.keepTogether);
                  }),
                  msg::kWriteError);
        EXPECT_EQ(sim.Exists("D:\\sets\\backup002.zip"), c.volumesCreated >= 2);
        EXPECT_FALSE(sim.Exists("D:\\sets\\backup003.zip"));
    }
}

// A disk that accepts only part of what it is given.
class ShortWritingSim : public sim::SimPlatform {
public:
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        return sim::SimPlatform::Write(file, buffer, count > 1 ? count - 1 : count);
    }
};

class ShortWriteTest : public SpanMachine<ShortWritingSim> {};

TEST_F(ShortWriteTest, ShortWriteFailsInsteadOfLeavingAHole) {
    PutSource(TwoEntryArchive());
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kWriteError}));
    ExpectCleanEnd();
}

}  // namespace
}  // namespace qzs::test
