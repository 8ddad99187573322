// UnSpan's check of the archive it joined (property 12): a sound join ends
// as it would without it, after the check's events; a set whose data is
// damaged or foreign joins, fails the check with the set's volume and the
// entry named, and leaves the joined archive under a name that says so,
// never as the target (nor over an earlier one of that name); a check the
// host cancels leaves nothing. Without the property a join checks nothing.
#include "unit/verify/VerifyFixture.h"

namespace qzs::test {
namespace {

constexpr const char* kTarget = "C:\\out\\joined.zip";
constexpr const char* kKept = "C:\\out\\joined.failed-verification.zip";

Bytes SetArchive(std::uint32_t seed) {
    ZipBuilder builder;
    for (int i = 0; i < 6; ++i) {
        ZipEntrySpec e = i % 2 == 0 ? Stored("part" + std::to_string(i), PatternBytes(10000, seed + i))
                                    : Deflated("part" + std::to_string(i), PatternBytes(10000, seed + i));
        e.modTime = static_cast<std::uint16_t>(0x6000 + seed);
        builder.Add(e);
    }
    return builder.Build();
}

class JoinCheckTest : public VerifyFixture {
protected:
    void CheckJoins(bool on) {
        const std::uint8_t value = on ? 1 : 0;
        spanning.SetProperty(QZS_PROPERTY_VERIFY_JOIN, &value);
    }
    std::int32_t JoinNumbered(const std::vector<Bytes>& volumes) {
        host.progress.clear();
        host.messages.clear();
        host.findings.clear();
        return Join(PutNumbered(volumes), kTarget);
    }
};

TEST_F(JoinCheckTest, ASoundJoinIsCheckedAndStays) {
    const Bytes archive = SetArchive(1);
    const std::vector<Bytes> volumes = CutEvery(archive, 12000);
    ASSERT_EQ(JoinNumbered(volumes), QZS_RESULT_OK);
    const std::vector<std::int32_t> plain = host.ProgressCodes();
    sim.DeleteFile(kTarget);

    CheckJoins(true);
    ASSERT_EQ(JoinNumbered(volumes), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors()[0].text);
    EXPECT_EQ(sim.FileContent(kTarget), archive);
    EXPECT_EQ(sim.FileTime(kTarget), kLastVolumeTime);
    EXPECT_FALSE(sim.Exists(kKept));
    EXPECT_TRUE(host.findings.empty());
    // The join's events, then the check's, then the end.
    std::vector<std::int32_t> codes = host.ProgressCodes();
    ASSERT_GT(codes.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end() - 1, codes.begin()));
    EXPECT_EQ(codes[plain.size() - 1], QZS_PROGRESS_ENTRY_COUNT);
    EXPECT_EQ(codes.back(), QZS_PROGRESS_END);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), QZS_PROGRESS_END), 1);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(JoinCheckTest, AFailedCheckKeepsTheJoinUnderANameThatSaysSo) {
    const Bytes archive = SetArchive(1);
    const std::vector<Bytes> volumes = CutEvery(archive, 12000);
    ASSERT_GE(volumes.size(), 4u);
    std::vector<Bytes> rotted = volumes;
    const StreamLayout::Entry e = LayoutOf(archive).entries[2];  // stored
    Rot(rotted, (e.data + e.end) / 2, 16);
    std::vector<Bytes> mixed = volumes;
    mixed[2] = CutEvery(SetArchive(40), 12000)[2];

    CheckJoins(false);
    ASSERT_EQ(JoinNumbered(rotted), QZS_RESULT_OK);  // nothing looks at the data
    ASSERT_TRUE(sim.DeleteFile(kTarget));
    const Bytes joinedRotted = [&] {
        std::vector<Bytes> joined{archive};
        Rot(joined, (e.data + e.end) / 2 - kSpanMarkerSize, 16);
        return joined[0];
    }();

    CheckJoins(true);
    ASSERT_EQ(JoinNumbered(rotted), QZS_RESULT_FAILED);
    EXPECT_FALSE(sim.Exists(kTarget));
    EXPECT_EQ(sim.FileContent(kKept), joinedRotted);
    ASSERT_EQ(host.findings.size(), 1u);
    EXPECT_EQ(host.findings[0].code, msg::kCrcDiffers);
    EXPECT_EQ(host.findings[0].entry, "part2");
    // The volumes of the set that hold the entry, not the joined archive's one.
    const std::int32_t first = VolumeAt(volumes, e.header) + 1;
    const std::int32_t last = VolumeAt(volumes, e.end - 1) + 1;
    ASSERT_LT(first, last);
    EXPECT_EQ(host.findings[0].volume, first);
    EXPECT_EQ(host.findings[0].text.rfind("Volumes " + std::to_string(first) + " to " + std::to_string(last) + ",", 0),
              0u) << host.findings[0].text;
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kJoinedKeptAs, msg::kVerificationFailed}));
    EXPECT_EQ(host.Errors()[0].text, std::string("The joined archive failed verification and was kept as ") + kKept);

    // The next one does not replace it.
    ASSERT_EQ(JoinNumbered(mixed), QZS_RESULT_FAILED);
    EXPECT_EQ(sim.FileContent(kKept), joinedRotted);
    EXPECT_TRUE(sim.Exists("C:\\out\\joined.failed-verification-2.zip"));
    EXPECT_FALSE(sim.Exists(kTarget));
    ASSERT_FALSE(host.findings.empty());
    for (const FindingEvent& f : host.findings) EXPECT_EQ(f.text.rfind("Volume", 0), 0u) << f.text;
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(JoinCheckTest, ACancelledCheckLeavesNothing) {
    const std::vector<Bytes> volumes = CutEvery(SetArchive(1), 12000);
    CheckJoins(true);
    int totals = 0;
    host.cancelWhen = [&](const ProgressEvent& p) {
        return p.code == QZS_PROGRESS_TOTAL_BYTES && ++totals == 2 ? 1 : 0;
    };
    EXPECT_EQ(JoinNumbered(volumes), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kUserCanceled});
    EXPECT_FALSE(sim.Exists(kTarget));
    EXPECT_FALSE(sim.Exists(kKept));
    EXPECT_EQ(host.progress.back().code, QZS_PROGRESS_END);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace qzs::test
