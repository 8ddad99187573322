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
    const Bytes archive = SetArchive(1, 6);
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
    const Bytes archive = SetArchive(1, 6);
    const std::vector<Bytes> volumes = CutEvery(archive, 12000);
    ASSERT_GE(volumes.size(), 4u);
    std::vector<Bytes> rotted = volumes;
    const StreamLayout::Entry e = LayoutOf(archive).entries[2];  // stored
    Rot(rotted, (e.data + e.end) / 2, 16);
    std::vector<Bytes> mixed = volumes;
    mixed[2] = CutEvery(SetArchive(40, 6), 12000)[2];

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
    const std::vector<Bytes> volumes = CutEvery(SetArchive(1, 6), 12000);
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

// The data of the entries is checked as the join hands it to the system,
// and is not read back: the check reads the records only. What it finds is
// what a check that reads the whole archive finds.
Bytes LargeArchive(std::uint32_t seed) {
    ZipEntrySpec bomb;
    bomb.name = "bomb";
    bomb.method = 8;
    bomb.packed = RawDeflate(Bytes(8u << 20, 0), 9);
    bomb.data = Bytes(1000, 0);  // what its headers claim
    bomb.modTime = static_cast<std::uint16_t>(0x6000 + seed);
    std::vector<ZipEntrySpec> entries = {Stored("big.bin", PatternBytes(3u << 20, seed)),
                                         Deflated("text.txt", PatternBytes(2u << 20, seed + 1)),
                                         Described("piped.bin", PatternBytes(700000, seed + 2), true), bomb};
    ZipBuilder builder;
    for (ZipEntrySpec& e : entries) {
        e.modTime = bomb.modTime;
        builder.Add(e);
    }
    return builder.Build();
}

TEST_F(JoinCheckTest, TheDataIsCheckedAsItIsWrittenAndNotReadBack) {
    const Bytes archive = ZipBuilder()
                              .Add(Stored("big.bin", PatternBytes(3u << 20, 1)))
                              .Add(Deflated("text.txt", PatternBytes(2u << 20, 2)))
                              .Add(Described("piped.bin", PatternBytes(700000, 3), true))
                              .Build();
    const std::vector<Bytes> volumes = CutEvery(archive, 1u << 20);
    std::uint64_t plainRead = 0;
    std::vector<std::int32_t> plainCodes;
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "unchecked");
        CheckJoins(checked);
        sim.bytesRead = 0;
        ASSERT_EQ(JoinNumbered(volumes), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors()[0].text);
        EXPECT_EQ(sim.FileContent(kTarget), archive);
        EXPECT_TRUE(host.findings.empty());
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        ASSERT_TRUE(sim.DeleteFile(kTarget));
        std::vector<std::int32_t> codes = host.ProgressCodes();
        if (!checked) {
            plainRead = sim.bytesRead;
            plainCodes = codes;
            continue;
        }
        // The join's events are those of the unchecked join, and the check
        // reads far less than the data.
        ASSERT_GT(codes.size(), plainCodes.size());
        EXPECT_TRUE(std::equal(plainCodes.begin(), plainCodes.end() - 1, codes.begin()));
        EXPECT_LT(sim.bytesRead - plainRead, archive.size() / 4);
    }
}

TEST_F(JoinCheckTest, DamageInTheDataIsFoundAsACheckThatReadsItFindsIt) {
    const Bytes archive = LargeArchive(1);
    const std::vector<Bytes> volumes = CutEvery(archive, 1u << 20);
    const StreamLayout layout = LayoutOf(archive);
    std::vector<Bytes> rotStored = volumes;
    Rot(rotStored, layout.entries[0].end - 5000, 16);
    std::vector<Bytes> rotDeflated = volumes;
    Rot(rotDeflated, (layout.entries[1].data + layout.entries[1].end) / 2, 16);
    std::vector<Bytes> mixed = volumes;
    mixed[1] = CutEvery(LargeArchive(7), 1u << 20)[1];
    const std::vector<std::pair<const char*, std::vector<Bytes>>> sets = {
        {"sound but for the bomb", volumes}, {"rotted stored data", rotStored},
        {"rotted deflated data", rotDeflated}, {"a volume of another set", mixed}};
    CheckJoins(true);
    for (const auto& [what, set] : sets) {
        SCOPED_TRACE(what);
        ASSERT_EQ(JoinNumbered(set), QZS_RESULT_FAILED);
        EXPECT_FALSE(sim.Exists(kTarget));
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kJoinedKeptAs, msg::kVerificationFailed}));
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        const std::vector<Seen> seen = Findings();
        // What a check that reads the archive finds in it, entry by entry.
        host.findings.clear();
        EXPECT_EQ(Check(kKept), QZS_RESULT_FAILED);
        ASSERT_EQ(Findings().size(), seen.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(Findings()[i].code, seen[i].code);
            EXPECT_EQ(Findings()[i].entry, seen[i].entry);
        }
        EXPECT_TRUE(sim.DeleteFile(kKept));
        // Every set holds the bomb, found in the last volume.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), (Seen{msg::kInflatesPastSize, VolumeAt(volumes, layout.entries[3].header) + 1, "bomb"}));
        if (set == rotStored) {
            EXPECT_EQ(seen.front(), (Seen{msg::kCrcDiffers, VolumeAt(volumes, layout.entries[0].header) + 1, "big.bin"}));
        }
        if (set == rotDeflated) {
            EXPECT_EQ(seen.front().entry, "text.txt");
        }
    }
}

TEST_F(JoinCheckTest, ACancelInTheJoinOrTheCheckLeavesNothing) {
    const std::vector<Bytes> volumes = CutEvery(LargeArchive(1), 1u << 20);
    CheckJoins(false);
    ASSERT_EQ(JoinNumbered(volumes), QZS_RESULT_OK);
    ASSERT_TRUE(sim.DeleteFile(kTarget));
    const auto pieces = static_cast<int>(std::count_if(host.progress.begin(), host.progress.end(),
                                                       [](const ProgressEvent& p) { return p.code == QZS_PROGRESS_BYTES; }));
    CheckJoins(true);
    // At a piece of the first entry's data, at the join's last one, and at
    // the check's second.
    for (int at : {100, pieces, pieces + 2}) {
        SCOPED_TRACE(at);
        int seenPieces = 0;
        host.cancelWhen = [&](const ProgressEvent& p) {
            return p.code == QZS_PROGRESS_BYTES && ++seenPieces == at ? 1 : 0;
        };
        EXPECT_EQ(JoinNumbered(volumes), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kUserCanceled});
        EXPECT_FALSE(sim.Exists(kTarget));
        EXPECT_FALSE(sim.Exists(kKept));
        const std::vector<std::string> files = sim.ListDisk(sim.DiskAt(kTarget));
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [](const std::string& f) { return f.rfind("C:\\out\\", 0) == 0 && f.size() > 7; }),
                  0);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }
}

}  // namespace
}  // namespace qzs::test
