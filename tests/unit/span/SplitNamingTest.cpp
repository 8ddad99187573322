// The split naming of volume files (property 10): Span writes the very bytes
// of the numbered naming under the names name.z01, name.z02, ... and name.zip
// last, with the same events; a file of the last volume's name is asked about
// before anything is written; UnSpan joins such a set given its name.zip,
// whether the host chose that naming or not; removable disks keep the
// target's own name.
#include <string>
#include <utility>
#include <vector>

#include "SpanFixture.h"
#include "media/VolumeNaming.h"

namespace qzs::test {
namespace {

constexpr const char* kSplitTarget = "D:\\sets\\backup.zip";

ZipEntrySpec Stored(const std::string& name, Bytes data) {
    ZipEntrySpec e;
    e.name = name;
    e.data = std::move(data);
    return e;
}

// Everything the host heard, in order, as one comparable text.
std::string Transcript(const HostRecorder& host) {
    std::string out;
    for (const LoggedCall& call : host.log) {
        switch (call.kind) {
            case LoggedCall::Kind::Progress: {
                const ProgressEvent& e = host.progress[call.index];
                out += "P" + std::to_string(e.code) + " " + std::to_string(e.number) + " " + e.text + "\n";
                break;
            }
            case LoggedCall::Kind::Message: {
                const MessageEvent& e = host.messages[call.index];
                out += "M" + std::to_string(e.code) + " " + e.text + "\n";
                break;
            }
            case LoggedCall::Kind::Prompt: {
                const PromptEvent& e = host.prompts[call.index];
                out += "Q" + std::to_string(e.kind) + " " + std::to_string(e.number) + " " +
                       e.text.value_or("(null)") + "\n";
                break;
            }
            case LoggedCall::Kind::Finding: {
                const FindingEvent& e = host.findings[call.index];
                out += "F" + std::to_string(e.code) + " " + e.text + "\n";
                break;
            }
        }
    }
    return out;
}

class SplitNamingTest : public SpanFixture {
protected:
    SplitNamingTest() { sim.MakeDirectory("D:\\other"); }

    void Naming(std::int32_t naming) { SetInt(QZS_PROPERTY_VOLUME_NAMING, naming); }

    // D:\sets\backup.z01, .z02, ... up to the first missing one, then backup.zip.
    std::vector<Bytes> SplitVolumes(const std::string& stem = "D:\\sets\\backup") {
        std::vector<Bytes> out;
        for (int v = 0;; ++v) {
            auto content = sim.FileContent(SplitVolumeName(sim, stem + ".zip", v));
            if (!content) break;
            out.push_back(*content);
        }
        if (auto last = sim.FileContent(stem + ".zip")) out.push_back(*last);
        return out;
    }

    void ClearHost() {
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
        host.log.clear();
    }

    // Joins the split set at kSplitTarget with each naming chosen in turn:
    // each join gives archive back and leaves no file open. The events of
    // each join, in that order.
    std::vector<std::string> JoinInEitherNaming(const Bytes& archive) {
        std::vector<std::string> transcripts;
        for (std::int32_t naming : {QZS_NAMING_SPLIT, QZS_NAMING_NUMBERED}) {
            SCOPED_TRACE(naming);
            ClearHost();
            Naming(naming);
            EXPECT_EQ(spanning.UnSpan(kSplitTarget, "C:\\joined.zip"), QZS_RESULT_OK)
                << (host.Errors().empty() ? "" : host.Errors().front().text);
            EXPECT_EQ(sim.FileContent("C:\\joined.zip"), archive);
            EXPECT_EQ(sim.OpenHandleCount(), 0u);
            transcripts.push_back(Transcript(host));
        }
        return transcripts;
    }
};

TEST_F(SplitNamingTest, NamesStartAtZ01AndWidenPastZ99) {
    EXPECT_EQ(SplitVolumeName(sim, "D:\\sets\\backup.zip", 0), "D:\\sets\\backup.z01");
    EXPECT_EQ(SplitVolumeName(sim, "D:\\sets\\backup.zip", 98), "D:\\sets\\backup.z99");
    EXPECT_EQ(SplitVolumeName(sim, "D:\\sets\\backup.zip", 99), "D:\\sets\\backup.z100");
    EXPECT_EQ(SplitVolumeName(sim, "D:\\sets.d\\backup", 1), "D:\\sets.d\\backup.z02");
    EXPECT_EQ(SplitLastVolumeName(sim, "D:\\sets\\backup.arc"), "D:\\sets\\backup.zip");
}

TEST_F(SplitNamingTest, SpanWritesTheNumberedSetsBytesAndEventsUnderSplitNames) {
    PutSource(ZipBuilder()
                  .Add("one.bin", std::string(150'000, 'x'))
                  .Add(Stored("two.bin", PatternBytes(90'000)))
                  .Comment("a comment")
                  .Build());
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 65536);
    ASSERT_EQ(SpanTo("D:\\other\\backup.zip"), QZS_RESULT_OK);
    const std::vector<Bytes> numbered = NumberedVolumes("D:\\other\\backup");
    const std::string numberedEvents = Transcript(host);
    ASSERT_EQ(numbered.size(), 4u);

    ClearHost();
    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    ExpectCleanEnd();
    EXPECT_EQ(SplitVolumes(), numbered);
    EXPECT_EQ(Transcript(host), numberedEvents);
    // The last volume was written as backup.z04, then took its name.
    EXPECT_FALSE(sim.Exists("D:\\sets\\backup.z04"));
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup.z03"));
    EXPECT_EQ(sim.FileTime(kSplitTarget), kSourceTime);
}

TEST_F(SplitNamingTest, ASetOfOneVolumeIsTheZipFileAlone) {
    PutSource(TwoEntryArchive());
    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    EXPECT_FALSE(sim.Exists("D:\\sets\\backup.z01"));
    ASSERT_TRUE(sim.Exists(kSplitTarget));
    EXPECT_EQ(ReadLe32(sim.FileContent(kSplitTarget)->data()), kSpanMarker);
}

TEST_F(SplitNamingTest, AFileOfTheLastVolumesNameIsAskedAboutBeforeAnythingIsWritten) {
    PutSource(OneLargeEntry(200'000));
    sim.PutFile(kSplitTarget, Bytes{'o', 'l', 'd'});
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 65536);
    Naming(QZS_NAMING_SPLIT);
    overwriteAnswer = [](const PromptEvent&) { return kAnswerCancel; };
    EXPECT_EQ(SpanTo(kSplitTarget), QZS_RESULT_FAILED);
    ExpectCleanEnd();
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].kind, kPromptOverwriteFile);
    EXPECT_EQ(host.prompts[0].text, std::string(kSplitTarget));
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kUserCanceled});
    EXPECT_FALSE(sim.Exists("D:\\sets\\backup.z01"));
    EXPECT_EQ(sim.FileContent(kSplitTarget), (Bytes{'o', 'l', 'd'}));

    // Yes: the old file is replaced by the set's last volume.
    ClearHost();
    overwriteAnswer = nullptr;
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    EXPECT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(SplitVolumes().size(), 4u);
}

TEST_F(SplitNamingTest, ALastVolumeThatCannotTakeItsNameFailsTheSpan) {
    PutSource(OneLargeEntry(100'000));
    sim.MakeDirectory(kSplitTarget);  // a directory is never replaced
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 65536);
    Naming(QZS_NAMING_SPLIT);
    EXPECT_EQ(SpanTo(kSplitTarget), QZS_RESULT_FAILED);
    ExpectCleanEnd();
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kCreateOutputFailed});
    // The volumes stay as written, and none ends a set under the last name.
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup.z01"));
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup.z02"));
}

TEST_F(SplitNamingTest, SplitNamesGoPastTheThousandNumberedNames) {
    PutSource(OneLargeEntry(120'000));
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 100);
    ASSERT_EQ(SpanTo("D:\\other\\backup.zip"), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kCreateOutputFailed});

    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup.z1000"));
    EXPECT_EQ(SplitVolumes().size(), 1202u);
}

TEST_F(SplitNamingTest, RemovableDisksKeepTheTargetsName) {
    PutSource(OneLargeEntry(2'000'000));
    // A first run leaves the measures of the last disk behind, which the
    // next run's first question tells: both runs compared start after one.
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    ClearHost();
    inserted.clear();
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    const std::vector<Bytes> numbered = FloppyVolumes();
    const std::string numberedEvents = Transcript(host);

    ClearHost();
    inserted.clear();
    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    EXPECT_EQ(FloppyVolumes(), numbered);
    EXPECT_EQ(Transcript(host), numberedEvents);
}

TEST_F(SplitNamingTest, UnSpanJoinsASplitSetGivenItsZipWhicheverNamingTheHostChose) {
    const Bytes archive = ZipBuilder()
                              .Add("one.bin", std::string(150'000, 'x'))
                              .Add(Stored("two.bin", PatternBytes(90'000)))
                              .Build();
    PutSource(archive);
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 65536);
    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);

    const std::vector<std::string> events = JoinInEitherNaming(archive);
    EXPECT_EQ(events[1], events[0]);
    if (HasFailure()) return;

    // A numbered set is still read by its numbered names, though a split
    // set of the same name lies beside it.
    Naming(QZS_NAMING_NUMBERED);
    const Bytes other = OneLargeEntry(150'000, "other.bin");
    PutSource(other);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    ASSERT_EQ(NumberedVolumes().size(), 3u);
    ASSERT_EQ(spanning.UnSpan("D:\\sets\\backup003.zip", "C:\\numbered.zip"), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent("C:\\numbered.zip"), other);
}

// A set of one volume is its name.zip alone, which the numbered naming would
// look for as name001.zip: that file not there, the one given is read when
// it begins as a set's first volume does, so that a host that leaves the
// naming to the library joins it in either.
TEST_F(SplitNamingTest, ASetOfOneVolumeJoinsWhicheverNamingTheHostChose) {
    const std::vector<std::pair<const char*, Bytes>> archives = {
        {"classic", TwoEntryArchive()},
        {"Zip64 end records", ZipBuilder().Add("one.txt", "one").Zip64End(Zip64EndSpec{"", true, true, true}).Build()},
    };
    for (const auto& [name, archive] : archives) {
        SCOPED_TRACE(name);
        PutSource(archive);
        Naming(QZS_NAMING_SPLIT);
        ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
        ASSERT_FALSE(sim.Exists("D:\\sets\\backup.z01"));
        JoinInEitherNaming(archive);
        ASSERT_TRUE(sim.DeleteFile(kSplitTarget));
    }
}

TEST_F(SplitNamingTest, AMissingSplitVolumeEndsTheJoinAsAMissingNumberedOneDoes) {
    PutSource(OneLargeEntry(200'000));
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 65536);
    Naming(QZS_NAMING_SPLIT);
    ASSERT_EQ(SpanTo(kSplitTarget), QZS_RESULT_OK);
    ASSERT_TRUE(sim.DeleteFile("D:\\sets\\backup.z02"));
    for (std::int32_t naming : {QZS_NAMING_SPLIT, QZS_NAMING_NUMBERED}) {
        SCOPED_TRACE(naming);
        ClearHost();
        Naming(naming);
        EXPECT_EQ(spanning.UnSpan(kSplitTarget, "C:\\joined.zip"), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kInputFileDoesNotExist});
        EXPECT_FALSE(sim.Exists("C:\\joined.zip"));
    }
}

}  // namespace
}  // namespace qzs::test
