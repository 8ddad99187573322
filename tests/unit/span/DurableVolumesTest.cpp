// Durable volumes: every finished volume is flushed to its medium before the
// next disk is asked for and before success is reported, with the names of
// the set's files; a volume that cannot be flushed fails the span as a
// failed write. Only volumes written as numbered files may be left to the
// system (property 11).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/VolumeNaming.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

class DurableVolumesTest : public SpanFixture {
protected:
    DurableVolumesTest() {
        PutSource(OneLargeEntry(3'500'000));
        // One timeline of what the platform and the host were asked.
        sim.onCall = [this](const std::string& call) {
            if (call == "FlushFile" || call == "FlushDirectoryOf") timeline.push_back(call);
        };
        host.answer = [this](const PromptEvent& e) {
            timeline.push_back("request " + std::to_string(e.number));
            return Answer(e);
        };
        host.cancelWhen = [this](const ProgressEvent& e) {
            if (e.code == kProgressEnd + 1) timeline.push_back("end");
            return std::uint8_t{0};
        };
    }

    std::int32_t SpanNow(const std::string& target) {
        timeline.clear();
        const std::int32_t result = SpanTo(target);
        timeline.push_back("result");
        return result;
    }

    std::vector<std::string> timeline;
};

TEST_F(DurableVolumesTest, EachFloppyIsFlushedBeforeTheNextIsAskedForAndTheLastBeforeSuccess) {
    ASSERT_EQ(SpanNow(kFloppyTarget), QZS_RESULT_OK);
    const std::vector<Bytes> volumes = FloppyVolumes();
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(CheckSpanSet(OneLargeEntry(3'500'000), volumes).problems, std::vector<std::string>{});
    const std::vector<std::string> expected = {
        "request 1", "FlushFile",        "request 2", "FlushFile", "request 3",
        "FlushFile", "FlushDirectoryOf", "end",       "result",
    };
    EXPECT_EQ(timeline, expected);
    EXPECT_EQ(sim.flushedFiles, std::vector<std::string>(3, kFloppyTarget));
    EXPECT_EQ(sim.flushedDirectories, std::vector<std::string>{"A:\\"});
}

TEST_F(DurableVolumesTest, NumberedFilesAreFlushedOneByOneUnlessTheHostSaysOtherwise) {
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 1'500'000);
    ASSERT_EQ(SpanNow(kNumberedTarget), QZS_RESULT_OK);
    EXPECT_EQ(NumberedVolumes().size(), 3u);
    const std::vector<std::string> flushed = {"D:\\sets\\backup001.zip", "D:\\sets\\backup002.zip",
                                              "D:\\sets\\backup003.zip"};
    EXPECT_EQ(sim.flushedFiles, flushed);
    EXPECT_EQ(sim.flushedDirectories, std::vector<std::string>{"D:\\sets\\"});
    EXPECT_EQ(timeline, (std::vector<std::string>{"FlushFile", "FlushFile", "FlushFile", "FlushDirectoryOf", "end",
                                                  "result"}));

    // Turned off, numbered files are left to the system; floppies are not.
    const std::uint8_t off = 0;
    spanning.SetProperty(QZS_PROPERTY_FLUSH_NUMBERED_VOLUMES, &off);
    sim.flushedFiles.clear();
    sim.flushedDirectories.clear();
    for (int v = 0; v < 3; ++v) sim.DeleteFile("D:\\sets\\backup" + VolumeDigits(v) + ".zip");
    ASSERT_EQ(SpanNow(kNumberedTarget), QZS_RESULT_OK);
    EXPECT_EQ(NumberedVolumes().size(), 3u);
    EXPECT_TRUE(sim.flushedFiles.empty());
    EXPECT_TRUE(sim.flushedDirectories.empty());
    ASSERT_EQ(SpanNow(kFloppyTarget), QZS_RESULT_OK);
    EXPECT_EQ(sim.flushedFiles.size(), 3u);
}

TEST_F(DurableVolumesTest, AVolumeThatCannotBeFlushedFailsTheSpanBeforeTheNextDiskIsAskedFor) {
    // The disk of the first volume leaves the drive before it is flushed
    // (the handle then fails, as on a real drive).
    sim.onCall = [this](const std::string& call) {
        if (call == "FlushFile") {
            timeline.push_back(call);
            sim.Eject('A');
        }
    };
    EXPECT_EQ(SpanNow(kFloppyTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kWriteError});
    EXPECT_EQ(timeline, (std::vector<std::string>{"request 1", "FlushFile", "end", "result"}));
    ExpectCleanEnd();
}

}  // namespace
}  // namespace qzs::test
