// Where the joined archive goes: a made-up name in a target directory, the
// forced .zip extension, and files in the way sent to the recycle bin.
#include <algorithm>
#include <stdexcept>

#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

class UnSpanOutputNameTest : public UnSpanFixture {
protected:
    UnSpanOutputNameTest() : archive(StoredArchive()), last(PutNumbered(CutEvery(archive, 12000))) {}

    std::vector<std::string> FilesIn(const std::string& directory) {
        std::vector<std::string> files;
        for (const auto& path : sim.ListDisk(sim.DiskAt("C:\\"))) {
            if (path.rfind(directory, 0) == 0 && path.back() != '\\' &&
                path.find('\\', directory.size()) == std::string::npos) {
                files.push_back(path);
            }
        }
        return files;
    }

    Bytes archive;
    std::string last;
};

TEST_F(UnSpanOutputNameTest, TargetsAreNamedAndClearedAsExpected) {
    struct Case {
        const char* target;
        std::vector<std::string> existing;  // files present before the join
        const char* output;
        std::vector<std::string> recycled;
    };
    const Case cases[] = {
        {"C:\\out\\fresh", {}, "C:\\out\\fresh.zip", {}},
        {"C:\\out\\joined.zip", {"C:\\out\\joined.zip"}, "C:\\out\\joined.zip", {"C:\\out\\joined.zip"}},
        // The file at the final name was never named by the user: it goes to
        // the recycle bin as well instead of being overwritten, and first,
        // as it is the one that must go before the archive takes its name.
        {"C:\\out\\joined", {"C:\\out\\joined", "C:\\out\\joined.zip"}, "C:\\out\\joined.zip",
         {"C:\\out\\joined.zip", "C:\\out\\joined"}},
        {"C:\\out\\data.bin", {"C:\\out\\data.bin"}, "C:\\out\\data.zip", {"C:\\out\\data.bin"}},
        // An existing directory named without a trailing separator is a file
        // name; a directory is no file in the way.
        {"C:\\out", {}, "C:\\out.zip", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        sim.recycled.clear();
        for (const auto& path : c.existing) sim.PutFile(path, ToBytes("precious"));
        ASSERT_EQ(Join(last, c.target), QZS_RESULT_OK);
        EXPECT_EQ(sim.FileContent(c.output), archive);
        EXPECT_EQ(sim.recycled, c.recycled);
        EXPECT_TRUE(sim.deletedForGood.empty());
        EXPECT_TRUE(sim.Exists("C:\\out"));
        sim.DeleteFile(c.output);
    }
}

TEST_F(UnSpanOutputNameTest, DirectoryTargetGetsATemporaryNameWithZipExtension) {
    ASSERT_EQ(Join(last, "C:\\out\\"), QZS_RESULT_OK);
    const std::vector<std::string> files = FilesIn("C:\\out\\");
    ASSERT_EQ(files.size(), 1u);
    const std::string& name = files[0];
    EXPECT_EQ(name.rfind("C:\\out\\zip", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".zip") << name;
    EXPECT_EQ(sim.FileContent(name), archive);
    EXPECT_TRUE(sim.recycled.empty());
}

TEST_F(UnSpanOutputNameTest, FailedOutputLeavesNoTemporaryFileBehind) {
    // The made-up name is taken, but the join fails: neither the .TMP file
    // nor the partial .zip stays.
    sim.DeleteFile(NumberedName(0));
    EXPECT_EQ(Join(last, "C:\\out\\"), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kInputFileDoesNotExist});
    EXPECT_TRUE(FilesIn("C:\\out\\").empty());
}

TEST_F(UnSpanOutputNameTest, OutputThatCannotBeMadeFails) {
    struct Case {
        const char* target;
        std::int32_t error;
    };
    const Case cases[] = {
        {"C:\\missing\\", msg::kCreateTempFile},
        {"C:\\missing\\joined.zip", msg::kCreateOutputFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        host.messages.clear();
        host.progress.clear();
        EXPECT_EQ(Join(last, c.target), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{c.error});
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back().code, QZS_PROGRESS_END);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }
}

// When the file in the way cannot be moved to the recycle bin, giving the
// output its name would destroy it: the join fails instead, and says so.
TEST_F(UnSpanOutputNameTest, AFileThatCannotBeRecycledIsNeverOverwritten) {
    sim.PutFile("C:\\out\\joined.zip", ToBytes("precious"));
    sim.onCall = [](const std::string& call) {
        if (call == "ShellDelete") throw std::runtime_error("no recycle bin");
    };
    EXPECT_EQ(Join(last, "C:\\out\\joined"), QZS_RESULT_FAILED);
    sim.onCall = nullptr;
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kExistingFileKept});
    EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), ToBytes("precious"));
    EXPECT_EQ(FilesIn("C:\\out\\"), std::vector<std::string>{"C:\\out\\joined.zip"});
}

TEST(RemoveExistingFile, AnswersMinusOneWhenThereIsNoFile) {
    sim::SimPlatform sim;
    sim.AddDrive('C', kDriveFixed);
    sim.MakeDirectory("C:\\dir");
    sim.PutFile("C:\\file.txt", ToBytes("x"));
    TSpanning spanning(sim);
    EXPECT_EQ(spanning.RemoveExistingFile("C:\\nothing.txt", true), -1);
    EXPECT_EQ(spanning.RemoveExistingFile("C:\\dir", true), -1);
    EXPECT_TRUE(sim.Exists("C:\\dir"));
    EXPECT_EQ(spanning.RemoveExistingFile("C:\\file.txt", true), 0);
    EXPECT_EQ(sim.recycled, std::vector<std::string>{"C:\\file.txt"});
    EXPECT_FALSE(sim.Exists("C:\\file.txt"));
}

}  // namespace
}  // namespace qzs::test
