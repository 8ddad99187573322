// IsLast as a host calls it: the answer, what reaches the MessageCallback,
// and that no file is left open afterwards.
#include <gtest/gtest.h>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"
#include "support/ZipBuilder.h"

namespace qzs {
namespace {

using test::Bytes;
using test::HostRecorder;
using test::ToBytes;
using test::ZipBuilder;

class IsLast : public ::testing::Test {
protected:
    IsLast() { sim.AddDrive('C', kDriveFixed); }

    // The order of these members matters: spanning is built on sim and host on spanning, and they
    // are destroyed the other way round.
    sim::SimPlatform sim;
    TSpanning spanning{sim};
    HostRecorder host{spanning};
};

Bytes Archive() { return ZipBuilder().Add("a.txt", "alpha").Add("b/c.txt", "charlie").Build(); }

TEST_F(IsLast, ANullPathAnswersFalseAndCallsNothing) {
    // A marker value: a null path must be turned away before InputName is written, so the old name
    // has to survive the call.
    spanning.InputName = "C:\\before.zip";
    EXPECT_FALSE(spanning.IsLast(nullptr));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(spanning.InputName, "C:\\before.zip");
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(IsLast, AMissingFileAnswersFalseWithOneReport) {
    EXPECT_FALSE(spanning.IsLast("C:\\missing.zip"));
    // One entry in the log and one message together mean that the report was the host's only call.
    ASSERT_EQ(host.log.size(), 1u);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].code, 342);
    EXPECT_EQ(host.messages[0].text, "Could not open zip file");
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    // Unlike a null path, a path that cannot be opened is still stored in InputName.
    EXPECT_EQ(spanning.InputName, "C:\\missing.zip");
}

TEST_F(IsLast, AnArchiveAnswersTrueAndIsFreeAtOnce) {
    sim.PutFile("C:\\whole.zip", Archive());
    EXPECT_TRUE(spanning.IsLast("C:\\whole.zip"));
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(spanning.InputFile, kNoFile);
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    EXPECT_TRUE(sim.DeleteFile("C:\\whole.zip"));  // nothing holds it
}

// The answer and the reports are separate: surplus bytes after the end still answer true but
// report 264, while a file without an end record answers false and reports nothing.
TEST_F(IsLast, OtherFilesAnswerByWhatTheirTailHolds) {
    struct Case {
        const char* what;
        Bytes content;
        bool last;
        std::vector<std::int32_t> reported;
    };
    Bytes surplus = Archive();
    for (char c : std::string("surplus")) surplus.push_back(static_cast<std::uint8_t>(c));
    const std::vector<Case> cases = {
        {"surplus data after the end", surplus, true, {264}},
        {"no end record", ToBytes(std::string(5000, 'x')), false, {}},
        {"empty file", Bytes(), false, {}},
        {"first volume of a set", Bytes{0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03, 0x04, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder and the path are shared by all cases, so old messages are dropped and the
        // file is replaced in each round.
        host.messages.clear();
        sim.PutFile("C:\\file.zip", c.content);
        EXPECT_EQ(spanning.IsLast("C:\\file.zip"), c.last);
        std::vector<std::int32_t> codes;
        for (const auto& m : host.messages) codes.push_back(m.code);
        EXPECT_EQ(codes, c.reported);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(spanning.InputFile, kNoFile);
    }
}

TEST_F(IsLast, AFailureInsideTheTestDoesNotEscapeAndLeavesNothingOpen) {
    sim.PutFile("C:\\whole.zip", ToBytes(std::string(100, 'x')));
    // The simulated platform passes the name of each call to this hook, so the exception starts
    // inside Read, when the file is already open. IsLast must catch it, close the file and reset
    // InputFile.
    sim.onCall = [](const std::string& call) {
        if (call == "Read") throw std::bad_alloc();
    };
    EXPECT_FALSE(spanning.IsLast("C:\\whole.zip"));
    sim.onCall = nullptr;
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    EXPECT_EQ(spanning.InputFile, kNoFile);
}

}  // namespace
}  // namespace qzs
