// The spanned reader on its own: a set of numbered volume files read as one
// stream, and the changeable-disk loop of SwitchVolume.
#include <functional>

#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

MessageId RaisedBy(const std::function<void()>& work) {
    try {
        work();
    } catch (const ExceptionSpanning& e) {
        return e.Id();
    }
    return 0;
}

class SpannedReaderTest : public UnSpanFixture {
protected:
    // Numbered volumes of the given sizes holding one continuous stream of
    // pattern bytes; the reader is set up as a join would leave it.
    void OpenSet(const std::vector<std::size_t>& sizes) {
        stream = PatternBytes(0);
        std::vector<Bytes> volumes;
        for (std::size_t v = 0; v < sizes.size(); ++v) {
            volumes.push_back(PatternBytes(sizes[v], static_cast<std::uint32_t>(v + 11)));
            stream.insert(stream.end(), volumes.back().begin(), volumes.back().end());
        }
        PutNumbered(volumes);
        spanning.DriveRoot = "C:\\";
        spanning.InputName = NumberedName(static_cast<std::int32_t>(sizes.size() - 1));
        spanning.LastDiskNumber = static_cast<std::uint16_t>(sizes.size() - 1);
        spanning.OutputFile = sim.CreateReadWrite("C:\\out\\copy.bin");
        ASSERT_NE(spanning.OutputFile, kNoFile);
    }
    // Puts the input at offset of volume.
    void Position(std::int32_t volume, std::int64_t offset) {
        spanning.SwitchVolume(volume);
        ASSERT_EQ(sim.Seek(spanning.InputFile, offset, SeekOrigin::Begin), offset);
    }
    Bytes Output() {
        spanning.CloseFile(spanning.OutputFile);
        return sim.FileContent("C:\\out\\copy.bin").value_or(Bytes{});
    }
    void TearDown() override {
        spanning.CloseFile(spanning.InputFile);
        spanning.CloseFile(spanning.OutputFile);
    }
    std::vector<std::int32_t> Pieces() const {
        std::vector<std::int32_t> pieces;
        for (const auto& p : host.progress) {
            if (p.code == QZS_PROGRESS_BYTES) pieces.push_back(p.number);
        }
        return pieces;
    }

    Bytes stream;
};

struct CopyCase {
    const char* name;
    std::vector<std::size_t> sizes;
    std::int32_t volume;  // where the copy starts
    std::int64_t offset;
    std::int32_t count;
    std::vector<std::int32_t> pieces;  // kind-1 events, one per write
    std::int32_t endVolume;
};

TEST_F(SpannedReaderTest, CopiesAcrossVolumeEndsInPieces) {
    const CopyCase cases[] = {
        {"zero count", {100}, 0, 10, 0, {}, 0},
        {"negative count", {100}, 0, 10, -5, {}, 0},
        // The first read returns nothing at the end of volume 0; the empty
        // piece is written (and reported) after the switch.
        {"block at a volume start", {10, 20}, 0, 10, 5, {0, 5}, 1},
        {"long block over a volume end", {10000, 10000}, 0, 0, 20000, {8192, 1808, 8192, 1808}, 1},
        {"volume shorter than a piece", {5000, 100, 5000}, 0, 0, 10100, {5000, 100, 5000}, 2},
        {"up to the end of the last volume", {100, 50}, 0, 0, 150, {100, 50}, 1},
        {"from the middle of a volume", {9000, 9000}, 0, 4000, 9000, {5000, 4000}, 1},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.progress.clear();
        OpenSet(c.sizes);
        Position(c.volume, c.offset);
        std::int64_t start = c.offset;
        for (std::int32_t v = 0; v < c.volume; ++v) start += static_cast<std::int64_t>(c.sizes[v]);
        std::uint8_t buffer[CopyChunkSize];
        spanning.CopySpanned(buffer, c.count, true, msg::kReadZippedData);
        EXPECT_EQ(Pieces(), c.pieces);
        EXPECT_EQ(spanning.DiskNumber, c.endVolume);
        const std::size_t n = c.count > 0 ? static_cast<std::size_t>(c.count) : 0;
        EXPECT_EQ(Output(), Bytes(stream.begin() + start, stream.begin() + start + n));
        EXPECT_TRUE(host.prompts.empty());
        TearDown();
    }
}

TEST_F(SpannedReaderTest, WithoutProgressNothingIsReportedOrCancelled) {
    OpenSet({10, 10});
    Position(0, 0);
    host.cancelWhen = [](const ProgressEvent&) { return std::uint8_t{1}; };
    std::uint8_t buffer[CopyChunkSize];
    spanning.CopySpanned(buffer, 20, false, msg::kReadZippedData);
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(Output(), stream);
}

TEST_F(SpannedReaderTest, FailuresRaiseTheCallersIdAndNeverMoveOn) {
    struct Case {
        const char* name;
        std::function<void(SpannedReaderTest&)> arrange;
        std::int32_t count;
        MessageId expected;
        std::int32_t endVolume;
    };
    const Case cases[] = {
        {"failed read in a volume", [](SpannedReaderTest& t) { t.sim.failReadAt = 1; }, 5,
         msg::kReadZippedData, 0},
        {"failed write", [](SpannedReaderTest& t) { t.sim.failWriteAt = 1; }, 5,
         msg::kReadZippedData, 0},
        // Files that follow the set in name must not be taken for more of it
        // (the digits wrap after volume 999, so a name past the end could
        // even be an earlier volume's).
        {"data claimed past the last volume",
         [](SpannedReaderTest& t) { t.sim.PutFile(t.NumberedName(2), PatternBytes(50)); }, 30,
         msg::kReadZippedData, 1},
        {"missing next numbered volume",
         [](SpannedReaderTest& t) { t.sim.DeleteFile(t.NumberedName(1)); }, 15,
         msg::kInputFileDoesNotExist, 1},
        {"cancel at a piece",
         [](SpannedReaderTest& t) { t.host.cancelWhen = [](const ProgressEvent&) { return std::uint8_t{1}; }; },
         5, msg::kUserCanceled, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSet({10, 10});
        Position(0, 0);
        c.arrange(*this);
        std::uint8_t buffer[CopyChunkSize];
        EXPECT_EQ(RaisedBy([&] { spanning.CopySpanned(buffer, c.count, true, msg::kReadZippedData); }),
                  c.expected);
        EXPECT_EQ(spanning.DiskNumber, c.endVolume);
        sim.failReadAt = sim.failWriteAt = 0;
        host.cancelWhen = nullptr;
        TearDown();
    }
}

TEST_F(SpannedReaderTest, SwitchingToTheOpenVolumeReopensItAtItsStart) {
    OpenSet({10, 10});
    Position(1, 7);
    spanning.SwitchVolume(1);
    std::uint8_t first = 0;
    ASSERT_EQ(sim.Read(spanning.InputFile, &first, 1), 1);
    EXPECT_EQ(first, stream[10]);
    EXPECT_EQ(sim.OpenHandleCount(), 2u);  // the input and the output
}

TEST_F(SpannedReaderTest, ADiskWithoutTheVolumeFileIsAskedForAgainUntilDeclined) {
    PutFloppies({PatternBytes(10), PatternBytes(10)}, 0);
    // The second disk carries the right label but lost its file.
    sim.Insert('A', disks[1]);
    sim.DeleteFile("A:\\arch.zip");
    sim.Insert('A', disks[0]);
    int asked = 0;
    host.answer = [&](const PromptEvent& e) {
        ++asked;
        return asked <= 2 ? SwapDisk(e) : kAnswerCancel;
    };
    spanning.DriveRoot = "A:\\";
    spanning.InputName = "A:\\arch.zip";
    spanning.LastDiskNumber = 1;

    EXPECT_EQ(RaisedBy([&] { spanning.SwitchVolume(1); }), msg::kUserCanceled);
    ASSERT_EQ(host.prompts.size(), 3u);
    for (const auto& p : host.prompts) {
        EXPECT_EQ(p.kind, kPromptInsertVolumeOf);
        EXPECT_EQ(p.number, 2);
        EXPECT_EQ(p.total, 2);
    }
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kInputFileDoesNotExist,
                                                        msg::kInputFileDoesNotExist}));
    EXPECT_EQ(spanning.InputFile, kNoFile);
}

}  // namespace
}  // namespace qzs::test
