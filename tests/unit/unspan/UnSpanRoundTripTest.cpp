// Span then UnSpan: the set that a spanning run writes joins back into a file
// byte-identical to the source archive, on numbered files and on floppies.
#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

constexpr std::uint32_t kSourceTime = (0x5A10u << 16) | 0x1234u;

// Many small entries: a central directory longer than a volume, so that it
// begins on an earlier volume than the end record and crosses volumes.
Bytes ManyEntries(int count) {
    ZipBuilder builder;
    for (int i = 0; i < count; ++i) {
        builder.Add("folder/entry-number-" + std::to_string(i) + ".txt", std::string(i % 7, 'q'));
    }
    return builder.Build();
}

class UnSpanRoundTripTest : public UnSpanFixture {
public:
    UnSpanRoundTripTest() {
        sim.MakeDirectory("C:\\src");
        spanning.MinFreeSpace = 0;
    }

    void SpanSource(const Bytes& archive, const std::string& target) {
        sim.PutFile("C:\\src\\archive.zip", archive, kSourceTime);
        host.answer = [this](const PromptEvent& e) { return BlankDisk(e); };
        ASSERT_EQ(spanning.Span("C:\\src\\archive.zip", target.c_str()), QZS_RESULT_OK)
            << (host.Errors().empty() ? "" : host.Errors().front().text);
        host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
    }

    void ExpectJoinedFrom(const std::string& source, const Bytes& archive) {
        ASSERT_EQ(Join(source, "C:\\out\\joined.zip"), QZS_RESULT_OK)
            << (host.Errors().empty() ? "" : host.Errors().front().text);
        EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), archive);
        EXPECT_EQ(sim.FileTime("C:\\out\\joined.zip"), kSourceTime);
        EXPECT_EQ(host.SumOf(QZS_PROGRESS_BYTES), host.SumOf(QZS_PROGRESS_TOTAL_BYTES));
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }
};

TEST_F(UnSpanRoundTripTest, NumberedFilesComeBackByteForByte) {
    std::vector<NamedArchive> archives = VariedArchives();
    archives.push_back({"central directory over several volumes", ManyEntries(1500)});
    spanning.MaxVolumeSize = 65536;
    for (const auto& archive : archives) {
        SCOPED_TRACE(archive.name);
        for (std::int32_t v = 0; sim.Exists(NumberedName(v, "rt")); ++v) sim.DeleteFile(NumberedName(v, "rt"));
        SpanSource(archive.bytes, "C:\\sets\\rt.zip");
        std::int32_t last = 0;
        while (sim.Exists(NumberedName(last + 1, "rt"))) ++last;
        ExpectJoinedFrom(NumberedName(last, "rt"), archive.bytes);
    }
    // The long directory did lie on more than one volume.
    std::int32_t volumes = 0;
    while (sim.Exists(NumberedName(volumes, "rt"))) ++volumes;
    const Bytes tail = sim.FileContent(NumberedName(volumes - 1, "rt")).value();
    const EndRecord end = EndRecord::Decode(&tail[tail.size() - kEndRecordSize]);
    EXPECT_LT(end.CentralDirDisk + 1, end.ThisDisk);
}

constexpr const char* kFloppyComment = "four floppies and a bit";

TEST_F(UnSpanRoundTripTest, EveryArchiveShapeComesBackFromFloppies) {
    for (const auto& archive : VariedArchives()) {
        SCOPED_TRACE(archive.name);
        disks.clear();  // a fresh blank disk for every set
        SpanSource(archive.bytes, "A:\\arch.zip");
        ExpectJoinedFrom("A:\\arch.zip", archive.bytes);
    }
}

// Fillers, an entry with a data descriptor, then many small entries whose
// central directory (about 110 KB) begins some 55 KB before the end of the
// third disk, sized by a last filler.
Bytes FloppyArchive(std::size_t lastFiller) {
    ZipBuilder builder;
    for (int i = 0; i < 2; ++i) {
        builder.Add(Stored("disk-filler-" + std::to_string(i) + ".bin",
                           PatternBytes(1100000, static_cast<std::uint32_t>(i + 20))));
    }
    builder.Add(Stored("disk-filler-2.bin", PatternBytes(lastFiller, 22)));
    builder.Add(Described("piped.bin", PatternBytes(200000, 5), true));
    for (int i = 0; i < 1500; ++i) {
        builder.Add("folder/entry-number-" + std::to_string(i) + ".txt", std::string(i % 7, 'q'));
    }
    builder.Comment(kFloppyComment);
    return builder.Build();
}

TEST_F(UnSpanRoundTripTest, FloppiesComeBackByteForByte) {
    const std::size_t directoryStart = LayoutOf(FloppyArchive(0)).centralHeaders.front();
    const Bytes archive = FloppyArchive(3 * sim::kFloppyBytes - 55000 - directoryStart);

    SpanSource(archive, "A:\\arch.zip");
    ASSERT_GE(disks.size(), 4u);
    // The central directory begins on an earlier disk than the end record
    // and runs on over the end of that disk.
    sim.Insert('A', disks.back());
    const Bytes tail = sim.FileContent("A:\\arch.zip").value();
    const EndRecord end = EndRecord::Decode(
        &tail[tail.size() - kEndRecordSize - std::string(kFloppyComment).size()]);
    ASSERT_LT(end.CentralDirDisk, end.ThisDisk);
    sim.Insert('A', disks[end.CentralDirDisk]);
    ASSERT_GT(end.CentralDirOffset + end.CentralDirSize, sim.FileContent("A:\\arch.zip").value().size());
    sim.Insert('A', disks.back());

    ExpectJoinedFrom("A:\\arch.zip", archive);
    // Every disk request named a volume of the whole set.
    for (const auto& p : host.prompts) {
        EXPECT_EQ(p.kind, kPromptInsertVolumeOf);
        EXPECT_EQ(p.total, static_cast<std::int32_t>(disks.size()));
    }
}

}  // namespace
}  // namespace qzs::test
