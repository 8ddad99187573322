// Replace only after success. A join writes into a file of its own beside
// the target; an existing file at the target stays exactly as it was until
// the joined archive is complete and on its medium, and only then goes to
// the recycle bin, the archive taking its name. A join that fails or is
// cancelled anywhere leaves the target as it was and nothing of its own; a
// recycle bin that will not take the file keeps it, and the report says why.
#include <functional>
#include <string>
#include <vector>

#include "UnSpanFixture.h"
#include "support/SimFiles.h"

namespace qzs::test {
namespace {

constexpr const char* kTarget = "C:\\out\\joined.zip";
constexpr std::uint32_t kOldTime = (0x5000u << 16) | 0x1234u;

// The renames fail, as when another program holds the directory.
class RenameRefusingSim : public sim::SimPlatform {
public:
    bool RenameFile(const std::string&, const std::string&, bool) override { return false; }
};

template <typename Machine>
class Replacing : public ::testing::Test {
protected:
    Replacing() : archive(StoredArchive()) {
        sim.AddDrive('C', kDriveFixed);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        volumes = CutEvery(archive, 9000);
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v], v + 1 == volumes.size() ? kLastVolumeTime : sim::kDefaultDosTime);
        }
        sim.PutFile(kTarget, old, kOldTime);
    }

    std::vector<std::int32_t> ErrorCodes() const {
        std::vector<std::int32_t> codes;
        for (const auto& m : host.Errors()) codes.push_back(m.code);
        return codes;
    }

    // The target exactly as it was, and nothing beside it.
    void ExpectTargetAsItWas() {
        EXPECT_EQ(sim.FileContent(kTarget), old);
        EXPECT_EQ(sim.FileTime(kTarget), kOldTime);
        EXPECT_EQ(FilesIn(sim, "C:\\out\\"), std::vector<std::string>{kTarget});
        EXPECT_TRUE(sim.recycled.empty());
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }

    Bytes archive;
    const Bytes old = ToBytes("the archive joined last week");
    std::vector<Bytes> volumes;
    std::string last;
    Machine sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
};

using UnSpanReplaceTest = Replacing<sim::SimPlatform>;

TEST_F(UnSpanReplaceTest, AFailedOrCancelledJoinLeavesTheTargetAsItWas) {
    ASSERT_GE(volumes.size(), 4u);
    const std::string second = "C:\\sets\\arch002.zip";
    // The volume that holds the last entry's local header, with the
    // header's signature spoilt.
    const std::size_t header = LayoutOf(archive).entries.back().header;
    const std::size_t holder = header / 9000;
    Bytes spoilt = volumes[holder];
    spoilt[header % 9000] = 0;
    const std::string holderName = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(holder)) + ".zip";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::int32_t error;
    };
    const Case cases[] = {
        {"a volume is missing", [&] { sim.DeleteFile(second); }, msg::kInputFileDoesNotExist},
        {"a local header is spoilt", [&] { sim.PutFile(holderName, spoilt); }, msg::kLocalHeaderSignature},
        {"the host cancels at the first piece",
         [&] { host.cancelWhen = [](const ProgressEvent& e) { return std::uint8_t{e.code == QZS_PROGRESS_BYTES}; }; },
         msg::kUserCanceled},
        {"the host cancels at the last piece",
         [&] {
             host.cancelWhen = [seen = std::int64_t{0}, total = std::int64_t{30000}](const ProgressEvent& e) mutable {
                 if (e.code == QZS_PROGRESS_BYTES) seen += e.number;
                 return std::uint8_t{e.code == QZS_PROGRESS_BYTES && seen >= total};
             };
         },
         msg::kUserCanceled},
        {"a write fails", [&] { sim.failWriteAt = 1; }, msg::kWriteLocalHeader},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.PutFile(kTarget, old, kOldTime);
        sim.recycled.clear();
        c.arrange();
        host.messages.clear();
        EXPECT_EQ(spanning.UnSpan(last.c_str(), kTarget), QZS_RESULT_FAILED);
        host.cancelWhen = nullptr;
        sim.failWriteAt = 0;
        sim.PutFile(second, volumes[1]);
        sim.PutFile(holderName, volumes[holder]);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{c.error});
        ExpectTargetAsItWas();
    }
}

TEST_F(UnSpanReplaceTest, TheOldFileGoesOnlyOnceTheArchiveIsCompleteAndOnItsMedium) {
    std::vector<std::string> timeline;
    sim.onCall = [&](const std::string& call) {
        if (call == "FlushFile" || call == "ShellDelete" || call == "RenameFile" || call == "FlushDirectoryOf") {
            timeline.push_back(call);
        }
    };
    host.cancelWhen = [&](const ProgressEvent& e) {
        if (e.code == QZS_PROGRESS_END) timeline.push_back("end");
        return std::uint8_t{0};
    };
    ASSERT_EQ(spanning.UnSpan(last.c_str(), kTarget), QZS_RESULT_OK);
    sim.onCall = nullptr;
    EXPECT_EQ(timeline, (std::vector<std::string>{"FlushFile", "ShellDelete", "RenameFile", "end"}));
    EXPECT_EQ(sim.FileContent(kTarget), archive);
    EXPECT_EQ(sim.FileTime(kTarget), kLastVolumeTime);
    EXPECT_EQ(sim.recycled, std::vector<std::string>{kTarget});
    EXPECT_EQ(FilesIn(sim, "C:\\out\\"), std::vector<std::string>{kTarget});
    ASSERT_EQ(sim.renamed.size(), 1u);
    EXPECT_EQ(sim.renamed[0].second, kTarget);
    EXPECT_EQ(sim.flushedFiles, std::vector<std::string>{sim.renamed[0].first});
}

TEST_F(UnSpanReplaceTest, ARecycleBinThatRefusesTheOldFileKeepsItAndSaysWhy) {
    sim.recycleBinRefuses = "the recycle bin is switched off for drive C:";
    EXPECT_EQ(spanning.UnSpan(last.c_str(), kTarget), QZS_RESULT_FAILED);
    ASSERT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kExistingFileKept});
    const std::string text = host.Errors()[0].text;
    EXPECT_NE(text.find(kTarget), std::string::npos) << text;
    EXPECT_NE(text.find("the recycle bin is switched off for drive C:"), std::string::npos) << text;
    ExpectTargetAsItWas();
}

using UnSpanRenameFailureTest = Replacing<RenameRefusingSim>;

TEST_F(UnSpanRenameFailureTest, AnArchiveThatCannotTakeItsNameStaysWhereTheReportSays) {
    // The old file is in the recycle bin by then: the joined archive is kept.
    EXPECT_EQ(spanning.UnSpan(last.c_str(), kTarget), QZS_RESULT_FAILED);
    ASSERT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kJoinedLeftAside});
    EXPECT_EQ(sim.recycled, std::vector<std::string>{kTarget});
    const std::vector<std::string> files = FilesIn(sim, "C:\\out\\");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(sim.FileContent(files[0]), archive);
    const std::string text = host.Errors()[0].text;
    EXPECT_NE(text.find(files[0]), std::string::npos) << text;
    EXPECT_NE(text.find(kTarget), std::string::npos) << text;
}

}  // namespace
}  // namespace qzs::test
