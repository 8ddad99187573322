// Span's read-back of finished volumes (property 13): each volume is read
// back from the medium once it is finished, before the next disk is asked
// for and before success is reported, and a disk that does not give back
// what was written fails the Span while the source is still at hand. The
// volumes written are the same as without it.
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

class SpanReadBackTest : public SpanFixture {
protected:
    void VerifyVolumes(bool on) {
        const std::uint8_t value = on ? 1 : 0;
        spanning.SetProperty(QZS_PROPERTY_VERIFY_VOLUMES, &value);
    }
    // Disk requests and read-backs, in the order they happen.
    void RecordOrder() {
        sim.onCall = [this](const std::string& call) {
            if (call == "OpenReadFromMedium") order_.push_back("read back");
        };
        host.answer = [this](const PromptEvent& e) {
            if (e.kind == kPromptInsertVolumeOf || e.kind == kPromptInsertVolume) {
                order_.push_back("insert " + std::to_string(e.number));
            }
            return Answer(e);
        };
    }
    std::vector<std::string> order_;
};

TEST_F(SpanReadBackTest, EachVolumeIsReadBackBeforeTheNextDiskAndTheResult) {
    PutSource(OneLargeEntry(3'500'000));
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    const std::vector<Bytes> plain = FloppyVolumes();
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_TRUE(sim.readFromMedium.empty());

    inserted.clear();
    host.progress.clear();
    VerifyVolumes(true);
    RecordOrder();
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    EXPECT_EQ(order_, (std::vector<std::string>{"insert 1", "read back", "insert 2", "read back", "insert 3",
                                                "read back"}));
    EXPECT_EQ(FloppyVolumes(), plain);
    EXPECT_TRUE(host.Errors().empty());
    ExpectCleanEnd();

    // Numbered files are read back by their names, in order.
    sim.readFromMedium.clear();
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 1'000'000);
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    EXPECT_EQ(sim.readFromMedium,
              (std::vector<std::string>{"D:\\sets\\backup001.zip", "D:\\sets\\backup002.zip",
                                        "D:\\sets\\backup003.zip", "D:\\sets\\backup004.zip"}));
    ExpectCleanEnd();
}

// Whatever a volume's size, it reads back whole in reads that the medium
// takes (the simulated machine, like Windows past its cache, refuses any
// other): whole reads, then one at the end; a last read of one byte; whole
// sectors ending inside a read; reads that end inside a sector.
TEST_F(SpanReadBackTest, VolumesOfAnySizeReadBackInWholeSectors) {
    PutSource(OneLargeEntry(4'300'000));
    VerifyVolumes(true);
    for (std::int32_t size : {1 << 20, (2 << 20) + 1, 3 * 65536, 65537, 1'000'001}) {
        SCOPED_TRACE(size);
        const std::string stem = "D:\\sets\\v" + std::to_string(size) + "-";
        sim.readFromMedium.clear();
        host.progress.clear();
        host.messages.clear();
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, size);
        ASSERT_EQ(SpanTo(stem + ".zip"), QZS_RESULT_OK);
        EXPECT_TRUE(host.Errors().empty());
        const std::vector<Bytes> volumes = NumberedVolumes(stem);
        ASSERT_GE(volumes.size(), 2u);
        EXPECT_EQ(volumes[0].size(), static_cast<std::size_t>(size));
        EXPECT_EQ(sim.readFromMedium.size(), volumes.size());
        ExpectCleanEnd();
    }
}

TEST_F(SpanReadBackTest, ADiskThatDoesNotGiveBackWhatWasWrittenFailsAtOnce) {
    PutSource(OneLargeEntry(3'500'000));
    VerifyVolumes(true);
    for (std::int32_t bad : {1, 2, 3}) {
        SCOPED_TRACE(bad);
        order_.clear();
        inserted.clear();
        host.progress.clear();
        host.messages.clear();
        diskQueue.clear();
        for (std::int32_t d = 1; d <= 3; ++d) {
            diskQueue.push_back(sim.NewDisk());
            sim.Disk(diskQueue.back()).badMedium = d == bad;
        }
        RecordOrder();
        EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
        ASSERT_EQ(host.Errors().size(), 1u);
        EXPECT_EQ(host.Errors()[0].code, msg::kVolumeReadBackDiffers);
        EXPECT_EQ(host.Errors()[0].text, "Volume " + std::to_string(bad) + " does not read back as it was written");
        // No further disk was asked for.
        EXPECT_EQ(order_.back(), "read back");
        EXPECT_EQ(order_.size(), 2u * static_cast<std::size_t>(bad));
        ExpectCleanEnd();
    }
}

}  // namespace
}  // namespace qzs::test
