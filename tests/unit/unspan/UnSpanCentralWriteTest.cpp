// Writing the joined archive's central directory: an output that fills up
// anywhere in it fails with the message of the record being written there,
// and a write that fails comes before a failure met later in the directory.
#include <algorithm>
#include <string>
#include <vector>

#include "UnSpanFixture.h"
#include "support/SimFiles.h"
#include "support/WriteAheadSim.h"

namespace qzs::test {
namespace {

constexpr const char* kOutput = "C:\\out\\joined.zip";
constexpr const char* kOutputDirectory = "C:\\out\\";

class UnSpanCentralWriteTest : public ::testing::Test {
protected:
    UnSpanCentralWriteTest() {
        sim.AddDrive('C', kDriveFixed);
        sim.MakeDirectory("C:\\sets");
        sim.MakeDirectory("C:\\out");
        spanning.UseMessageBoxes = false;
        // An output disk that fills up at a given byte: a write takes what
        // fits there, and fails.
        sim.inBackground = false;
        sim.fullPath = kOutputDirectory;
        sim.partly = true;
    }

    // The set as numbered files of at most 600 bytes; returns its last.
    std::string Put(const Bytes& archive) {
        const std::vector<Bytes> volumes = CutEvery(archive, 600);
        std::string last;
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            last = "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(v)) + ".zip";
            sim.PutFile(last, volumes[v]);
        }
        return last;
    }

    // Joins with the output filling up at limit; the join must fail with
    // exactly the errors given, leave nothing behind, and leave an earlier
    // join at the target as it was.
    void ExpectFailure(const std::string& last, std::int64_t limit, const std::vector<std::int32_t>& errors) {
        host.messages.clear();
        host.progress.clear();
        const std::vector<std::string> before = FilesIn(sim, kOutputDirectory);
        const auto earlier = sim.FileContent(kOutput);
        sim.fullAt = limit;
        EXPECT_EQ(spanning.UnSpan(last.c_str(), kOutput), QZS_RESULT_FAILED);
        sim.fullAt = -1;
        std::vector<std::int32_t> codes;
        for (const auto& m : host.Errors()) codes.push_back(m.code);
        EXPECT_EQ(codes, errors);
        EXPECT_EQ(FilesIn(sim, kOutputDirectory), before);
        EXPECT_EQ(sim.FileContent(kOutput), earlier);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }

    WriteAheadSim sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
};

TEST_F(UnSpanCentralWriteTest, AnOutputFullInTheDirectoryFailsWithTheRecordWrittenThere) {
    // Many short names, whose headers follow one another, and entries with
    // an extra field or a comment between them.
    ZipBuilder builder;
    for (int i = 0; i < 40; ++i) builder.Add("dir/n" + std::to_string(i), std::string(i, 'd'));
    builder.Add(WithNotes(Stored("extra.bin", PatternBytes(50, 1)), std::string(40, 'x'), ""));
    builder.Add(WithNotes(Stored("noted.txt", ToBytes("n")), "", std::string(30, 'c')));
    builder.Add("after.txt", "after the notes");
    const Bytes archive = builder.Comment("the end").Build();
    const StreamLayout at = LayoutOf(archive);
    const std::string last = Put(archive);

    ASSERT_EQ(spanning.UnSpan(last.c_str(), kOutput), QZS_RESULT_OK);
    ASSERT_EQ(sim.FileContent(kOutput).value_or(Bytes{}), archive);

    // Places in the output (the stream without its 4-byte marker) and the
    // record whose write fails there.
    const auto central = [&](std::size_t k) { return static_cast<std::int64_t>(at.centralHeaders[k]) - 4; };
    const std::size_t extra = 40;  // the entry with the extra field
    const std::size_t noted = 41;  // the one with the comment
    struct Case {
        const char* name;
        std::int64_t limit;
        std::int32_t error;
    };
    const Case cases[] = {
        {"first central header", central(0), msg::kWriteCentralHeader},
        {"inside an early name", central(3) + 46 + 2, msg::kWriteCentralHeader},
        {"start of a header after many", central(30), msg::kWriteCentralHeader},
        {"header before an extra field", central(extra) + 10, msg::kWriteCentralHeader},
        {"inside the extra field", central(extra) + 46 + 9 + 20, msg::kReadCentralExtraField},
        {"header after the extra field", central(extra + 1) + 1, msg::kWriteCentralHeader},
        {"inside the comment", central(noted) + 46 + 9 + 15, msg::kReadFileComment},
        {"last central header", central(noted + 1) + 46, msg::kWriteCentralHeader},
        {"end record", static_cast<std::int64_t>(at.endRecord) - 4, msg::kWriteCentralDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFailure(last, c.limit, {c.error});
    }
}

TEST_F(UnSpanCentralWriteTest, AFailedWriteComesBeforeAHeaderThatFailsAfterIt) {
    // The second local header carries the first one's name in other letters:
    // it takes the first row, so the second central header finds no local
    // header of its own, which is found only while the directory is copied.
    const Bytes archive = ZipBuilder().Add("a.txt", "first").Add("b.txt", "second").Build();
    const StreamLayout at = LayoutOf(archive);
    Bytes damaged = archive;
    const std::string other = "A.txt";
    std::copy(other.begin(), other.end(), damaged.begin() + static_cast<std::ptrdiff_t>(at.entries[1].header - 4 + kLocalHeaderSize));
    const std::string last = Put(damaged);
    ExpectFailure(last, -1, {msg::kLocalHeaderNotFound});

    // The output fills up in the first central header, which was written
    // before the second one was met: that write's failure is the one told.
    const std::int64_t firstCentral = static_cast<std::int64_t>(at.centralHeaders[0]) - 4;
    ExpectFailure(last, firstCentral + 20, {msg::kWriteCentralHeader});
}

}  // namespace
}  // namespace qzs::test
