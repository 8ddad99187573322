// How much of a set a join reads. On numbered files the last volume is
// looked at first (its first bytes, its end records and its central
// directory) and read again from its start when the copy comes to it: what
// the first look read is then taken from memory, if the file is still the
// one looked at. Every byte of the set is read once.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

constexpr const char* kOutput = "C:\\out\\joined.zip";

std::uint64_t SizeOf(const std::vector<Bytes>& volumes) {
    return std::accumulate(volumes.begin(), volumes.end(), std::uint64_t{0},
                           [](std::uint64_t sum, const Bytes& v) { return sum + v.size(); });
}

class UnSpanReadOnce : public UnSpanFixture {};

TEST_F(UnSpanReadOnce, AJoinReadsEachByteOfTheSetOnce) {
    const Bytes stored = StoredArchive();
    const Bytes noted = VariedArchives()[2].bytes;  // extra fields, entry and archive comments
    ASSERT_STREQ(VariedArchives()[2].name, "comments and extra fields");
    struct Case {
        const char* what;
        Bytes archive;
        std::vector<std::size_t> cuts;  // stream positions that begin a volume
    };
    const std::vector<Case> cases = {
        {"one volume", stored, {}},
        {"the directory within the last volume", stored, {12000, 24000}},
        // A volume of its own for the directory: the copy opens it only to
        // find it begins there. With an archive comment the end search reads
        // the tail a comment can fill, and the directory comes out of that
        // read alone.
        {"the directory beginning the last volume", stored, {LayoutOf(stored).centralHeaders.front()}},
        {"an archive comment", noted, {LayoutOf(noted).centralHeaders.front()}},
        // That tail holds entry data before the directory too.
        {"an archive comment and entry data on the last volume", noted, {3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Bytes> volumes = CutAt(c.archive, c.cuts);
        const std::string last = PutNumbered(volumes);
        sim.bytesRead = 0;
        ASSERT_EQ(Join(last, kOutput), 0);
        EXPECT_EQ(sim.FileContent(kOutput), c.archive);
        EXPECT_EQ(sim.bytesRead, SizeOf(volumes));
        for (std::size_t v = 0; v < volumes.size(); ++v) sim.DeleteFile(NumberedName(static_cast<std::int32_t>(v)));
        sim.DeleteFile(kOutput);
    }
}

TEST_F(UnSpanReadOnce, ALastVolumeChangedBeforeTheCopyReachesItIsReadAgain) {
    // The last volume is replaced while the copy is on the first one, by a
    // file of the same size that differs in the archive comment, which no
    // check compares: the joined archive must end as the file read then
    // does, not as the one looked at first.
    const Bytes archive = ZipBuilder().Add(Stored("a.bin", PatternBytes(9000, 5))).Comment("before").Build();
    Bytes changed = archive;
    std::copy_n("after!", 6, changed.end() - 6);
    const std::vector<Bytes> volumes = CutAt(archive, {5000});
    const std::vector<Bytes> replaced = CutAt(changed, {5000});
    const std::string last = PutNumbered(volumes);
    host.cancelWhen = [&](const ProgressEvent& e) -> std::uint8_t {
        if (e.code == QZS_PROGRESS_ENTRY_COUNT) sim.PutFile(last, replaced.back(), kLastVolumeTime + 1);
        return 0;
    };
    ASSERT_EQ(Join(last, kOutput), 0);
    EXPECT_EQ(sim.FileContent(kOutput), changed);
}

}  // namespace
}  // namespace qzs::test
