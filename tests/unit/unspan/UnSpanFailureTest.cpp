// Joins that fail: every failure ends with its message, the partial output
// deleted, both files closed and the final progress event sent; hostile sets
// end the same way, never with a crash, a hang or a read past the set.
#include <functional>
#include <new>
#include <stdexcept>

#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

// Three numbered volumes: the first entry; the second and third entries;
// the central directory with the end record and the archive comment.
struct HandCutSet {
    HandCutSet() {
        archive = ZipBuilder()
                      .Add(Stored("a.txt", PatternBytes(5000, 1)))
                      .Add(Described("b.bin", PatternBytes(3000, 2), true))
                      .Add("c.txt", "c")
                      .Comment("note")
                      .Build();
        at = LayoutOf(archive);
        starts = {0, at.entries[1].header, at.centralHeaders[0]};
        volumes = CutAt(archive, {starts[1], starts[2]});
    }
    std::uint8_t* At(std::size_t streamPosition) {
        std::size_t v = starts.size() - 1;
        while (starts[v] > streamPosition) --v;
        return &volumes[v][streamPosition - starts[v]];
    }
    void Put16(std::size_t position, std::uint16_t value) { WriteLe16(At(position), value); }
    void Put32(std::size_t position, std::uint32_t value) { WriteLe32(At(position), value); }

    Bytes archive;
    StreamLayout at;
    std::vector<std::size_t> starts;
    std::vector<Bytes> volumes;
};

class UnSpanFailureTest : public UnSpanFixture {
protected:
    // The join failed, told the host once (after any reports of its own) and
    // left nothing behind.
    void ExpectCleanFailure(std::int32_t result, std::int32_t expectedResult,
                            const std::vector<std::int32_t>& errors) {
        EXPECT_EQ(result, expectedResult);
        EXPECT_EQ(ErrorCodes(), errors);
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back().code, QZS_PROGRESS_END);
        EXPECT_FALSE(sim.Exists("C:\\out\\joined.zip"));
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(spanning.InputFile, kNoFile);
        EXPECT_EQ(spanning.OutputFile, kNoFile);
        ASSERT_FALSE(sim.cursorChanges.empty());
        EXPECT_EQ(sim.cursorChanges.back(), Cursor::Default);
    }
};

TEST_F(UnSpanFailureTest, BrokenAndHostileSetsEndWithTheirMessage) {
    struct Case {
        const char* name;
        std::function<void(HandCutSet&)> damage;
        std::function<std::string(UnSpanFailureTest&)> source;  // default: the last volume
        std::vector<std::int32_t> errors;
    };
    auto volumeName = [](std::int32_t v) {
        return [v](UnSpanFailureTest& t) { return t.NumberedName(v); };
    };
    const Case cases[] = {
        {"first volume given instead of the last", nullptr, volumeName(0), {msg::kFirstDiskInSet}},
        {"middle volume given", nullptr, volumeName(1), {msg::kNthDiskInSet}},
        {"source missing", nullptr, volumeName(6), {msg::kCouldNotOpenZipFile, msg::kNthDiskInSet}},
        {"missing marker", [](HandCutSet& s) { s.Put32(0, 0); }, nullptr, {msg::kExtendedLocalSignature}},
        {"wrong local signature", [](HandCutSet& s) { s.Put32(s.at.entries[2].header, 0x04034B51); },
         nullptr, {msg::kLocalHeaderSignature}},
        {"wrong central signature", [](HandCutSet& s) { s.Put32(s.at.centralHeaders[1], 0); }, nullptr,
         {msg::kCentralHeaderSignature}},
        {"local name not in the directory",
         [](HandCutSet& s) { *s.At(s.at.entries[2].header + kLocalHeaderSize) = 'X'; }, nullptr,
         {msg::kLocalHeaderNotFound}},
        {"local name longer than its volume",
         [](HandCutSet& s) { s.Put16(s.at.entries[2].header + 26, 60000); }, nullptr,
         {msg::kReadLocalFileName}},
        {"local extra field running past the set",
         [](HandCutSet& s) { s.Put16(s.at.entries[2].header + 28, 65535); }, nullptr,
         {msg::kReadLocalExtraField}},
        {"local data running past the set",
         [](HandCutSet& s) { s.Put32(s.at.entries[2].header + 18, 0x7FFFFFF0); }, nullptr,
         {msg::kReadZippedData}},
        // A size above the signed 32-bit range is still copied as a size.
        {"central size of descriptor data running past the set",
         [](HandCutSet& s) { s.Put32(s.at.centralHeaders[1] + 20, 0xFFFFFFF0); }, nullptr,
         {msg::kReadZippedData}},
        {"directory claiming more entries than it holds",
         [](HandCutSet& s) {
             s.Put16(s.at.endRecord + 8, 4);
             s.Put16(s.at.endRecord + 10, 4);
         },
         nullptr, {msg::kReadCentralHeader}},
        {"directory offset outside its volume",
         [](HandCutSet& s) { s.Put32(s.at.endRecord + 16, 100000); }, nullptr, {msg::kSeekError}},
        {"directory volume past the last volume",
         [](HandCutSet& s) { s.Put16(s.at.endRecord + 6, 5); }, nullptr, {msg::kSeekError}},
        {"central name longer than its volume",
         [](HandCutSet& s) { s.Put16(s.at.centralHeaders[2] + 28, 60000); }, nullptr,
         {msg::kReadCentralFileName}},
        {"central extra field outside its volume",
         [](HandCutSet& s) { s.Put16(s.at.centralHeaders[2] + 30, 60000); }, nullptr,
         {msg::kSeekError}},
        {"archive comment longer than the set",
         [](HandCutSet& s) { s.Put16(s.at.endRecord + 20, 50); }, nullptr,
         {msg::kIncorrectDataAtEnd, msg::kReadArchiveComment}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.progress.clear();
        host.messages.clear();
        sim.cursorChanges.clear();
        HandCutSet set;
        if (c.damage) c.damage(set);
        const std::string last = PutNumbered(set.volumes);
        // Files named like further volumes must never be read as part of it.
        for (std::int32_t v = 3; v < 6; ++v) sim.PutFile(NumberedName(v), set.archive);
        ExpectCleanFailure(Join(c.source ? c.source(*this) : last, "C:\\out\\joined.zip"),
                           QZS_RESULT_FAILED, c.errors);
        for (std::int32_t v = 3; v < 6; ++v) sim.DeleteFile(NumberedName(v));
    }
}

TEST_F(UnSpanFailureTest, NthDiskMessageNamesTheVolumeGiven) {
    PutNumbered(HandCutSet().volumes);
    ExpectCleanFailure(Join(NumberedName(1), "C:\\out\\joined.zip"), QZS_RESULT_FAILED,
                       {msg::kNthDiskInSet});
    EXPECT_EQ(host.Errors().back().text.rfind("This is the 2th disk in a set,", 0), 0u);
}

TEST_F(UnSpanFailureTest, MissingVolumesOfNumberedSets) {
    // A volume of the set is missing.
    HandCutSet set;
    PutNumbered(set.volumes);
    sim.DeleteFile(NumberedName(1));
    ExpectCleanFailure(Join(NumberedName(2), "C:\\out\\joined.zip"), QZS_RESULT_FAILED,
                       {msg::kInputFileDoesNotExist});

    // An ordinary archive given as the source: volume 0's name is made from
    // its name, and that file does not exist, or is no first volume.
    host.progress.clear();
    host.messages.clear();
    sim.PutFile("C:\\sets\\plain.zip", set.archive);
    ExpectCleanFailure(Join("C:\\sets\\plain.zip", "C:\\out\\joined.zip"), QZS_RESULT_FAILED,
                       {msg::kInputFileDoesNotExist});
    host.progress.clear();
    host.messages.clear();
    sim.PutFile("C:\\sets\\pl001.zip", set.archive);
    ExpectCleanFailure(Join("C:\\sets\\plain.zip", "C:\\out\\joined.zip"), QZS_RESULT_FAILED,
                       {msg::kExtendedLocalSignature});
}

TEST_F(UnSpanFailureTest, CancelEndsTheJoinAndDeletesTheOutput) {
    for (std::int32_t code : {QZS_PROGRESS_TOTAL_BYTES, QZS_PROGRESS_ENTRY, QZS_PROGRESS_BYTES}) {
        SCOPED_TRACE(code);
        host.progress.clear();
        host.messages.clear();
        const std::string last = PutNumbered(HandCutSet().volumes);
        host.cancelWhen = [code](const ProgressEvent& e) { return std::uint8_t{e.code == code}; };
        ExpectCleanFailure(Join(last, "C:\\out\\joined.zip"), QZS_RESULT_FAILED, {msg::kUserCanceled});
        // Cancelled at the first such event: nothing was copied after it.
        std::size_t seen = 0;
        for (const auto& e : host.progress) seen += e.code == code;
        EXPECT_EQ(seen, 1u);
    }
    // A flag other than 1, and any flag at the entry count, cancels nothing.
    host.progress.clear();
    host.cancelWhen = [](const ProgressEvent& e) {
        return std::uint8_t(e.code == QZS_PROGRESS_ENTRY_COUNT ? 1 : 2);
    };
    EXPECT_EQ(Join(PutNumbered(HandCutSet().volumes), "C:\\out\\joined.zip"), QZS_RESULT_OK);
}

TEST_F(UnSpanFailureTest, DecliningADiskEndsTheJoin) {
    HandCutSet set;
    PutFloppies(set.volumes);
    int asked = 0;
    host.answer = [&](const PromptEvent& e) { return ++asked < 3 ? SwapDisk(e) : kAnswerCancel; };
    ExpectCleanFailure(Join("A:\\arch.zip", "C:\\out\\joined.zip"), QZS_RESULT_FAILED,
                       {msg::kUserCanceled});
    EXPECT_EQ(asked, 3);
}

TEST_F(UnSpanFailureTest, OtherExceptionsGiveTheirOwnResults) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::int32_t result;
        std::int32_t error;
    };
    const Case cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, QZS_RESULT_OUT_OF_MEMORY,
         msg::kNotEnoughMemoryReport},
        {"any other exception", [] { throw std::runtime_error("disk on fire"); },
         QZS_RESULT_UNKNOWN_ERROR, msg::kUnknownError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.progress.clear();
        host.messages.clear();
        const std::string last = PutNumbered(HandCutSet().volumes);
        // Fails the first read of entry data, once the output exists.
        int reads = 0;
        bool copying = false;
        host.cancelWhen = [&](const ProgressEvent& e) {
            copying |= e.code == QZS_PROGRESS_ENTRY;
            return std::uint8_t{0};
        };
        sim.onCall = [&](const std::string& call) {
            if (copying && call == "Read" && ++reads == 1) c.thrower();
        };
        ExpectCleanFailure(Join(last, "C:\\out\\joined.zip"), c.result, {c.error});
        sim.onCall = nullptr;
        host.cancelWhen = nullptr;
    }
}

}  // namespace
}  // namespace qzs::test
