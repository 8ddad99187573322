// One join on the real system: numbered volume files in a temporary
// directory, through the POSIX platform.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "boundary/TSpanning.h"
#include "platform/posix/PosixPlatform.h"
#include "support/SetCutter.h"
#include "support/ZipBuilder.h"
#include "unit/platform/RealFiles.h"
#include "unit/platform/TempDirectory.h"

namespace qzs::test {
namespace {

TEST(UnSpanOnPosix, JoinsNumberedFilesIntoTheArchive) {
    TempDirectory dir;
    ASSERT_FALSE(dir.path().empty());
    ZipEntrySpec big;
    big.name = "data/big.bin";
    big.data = PatternBytes(70000, 9);
    const Bytes archive = ZipBuilder().Add("a.txt", "a").Add(big).Comment("real files").Build();
    const std::vector<Bytes> volumes = CutEvery(archive, 30000);
    ASSERT_EQ(volumes.size(), 3u);
    std::string last;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        last = dir / ("set00" + std::to_string(v + 1) + ".zip");
        std::ofstream(last, std::ios::binary)
            .write(reinterpret_cast<const char*>(volumes[v].data()),
                   static_cast<std::streamsize>(volumes[v].size()));
    }

    posix::PosixPlatform platform;
    TSpanning spanning(platform);
    const std::string target = dir / "joined";
    ASSERT_EQ(spanning.UnSpan(last.c_str(), target.c_str()), QZS_RESULT_OK);
    EXPECT_EQ(ReadFile(target + ".zip"), archive);
    // Dated like the last volume, to the two seconds of a DOS time.
    const auto skew =
        std::filesystem::last_write_time(target + ".zip") - std::filesystem::last_write_time(last);
    EXPECT_LT(std::chrono::abs(skew), std::chrono::seconds(2));
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(spanning.OutputFile, kNoFile);
}

}  // namespace
}  // namespace qzs::test
