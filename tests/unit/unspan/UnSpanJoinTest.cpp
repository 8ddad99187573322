// Joining sets back into one archive: archives of every shape, cut into
// volumes in the places that matter, on numbered files and on floppies.
#include <functional>

#include "UnSpanFixture.h"

namespace qzs::test {
namespace {

class UnSpanJoinTest : public UnSpanFixture {
protected:
    Bytes JoinedNumbered(const std::vector<Bytes>& volumes) {
        const std::string last = PutNumbered(volumes);
        EXPECT_EQ(Join(last, "C:\\out\\joined.zip"), QZS_RESULT_OK);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{});
        EXPECT_EQ(sim.FileTime("C:\\out\\joined.zip"), kLastVolumeTime);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        return sim.FileContent("C:\\out\\joined.zip").value_or(Bytes{});
    }
};

TEST_F(UnSpanJoinTest, VariedArchivesComeBackByteForByte) {
    for (const auto& archive : VariedArchives()) {
        for (std::size_t size : {std::size_t{0}, std::size_t{1500}, std::size_t{9000}}) {
            SCOPED_TRACE(std::string(archive.name) + ", volume size " + std::to_string(size));
            const std::vector<Bytes> volumes =
                size == 0 ? CutAt(archive.bytes, {}) : CutEvery(archive.bytes, size);
            EXPECT_EQ(JoinedNumbered(volumes), archive.bytes);
        }
    }
}

// Sets cut exactly where the reading changes course.
TEST_F(UnSpanJoinTest, CutsAtTheAwkwardPlacesJoinCleanly) {
    const Bytes five = ZipBuilder()
                           .Add(Stored("one.bin", PatternBytes(12000, 1)))
                           .Add(Described("two.bin", PatternBytes(300, 2), true))
                           .Add("three.txt", "3")
                           .Add(Stored("four.bin", PatternBytes(9000, 4)))
                           .Add("five.txt", "5")
                           .Comment("the comment")
                           .Build();
    const StreamLayout at = LayoutOf(five);
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"directory starts mid-volume before the end record's volume and crosses volumes",
         {at.entries[3].header, at.centralHeaders[1], at.centralHeaders[3], at.endRecord}},
        {"directory starts at a volume start", {at.centralHeaders[0]}},
        {"end record begins the last volume", {at.endRecord}},
        {"data begins at a volume start", {at.entries[0].data, at.entries[3].data}},
        {"local header begins a volume", {at.entries[1].header, at.entries[2].header}},
        {"descriptor begins a volume", {at.entries[1].end - kDataDescriptorSize}},
        {"volumes shorter than a piece inside the data",
         {at.entries[0].data + 100, at.entries[0].data + 150, at.entries[0].data + 151}},
        {"descriptor cut in the middle", {at.entries[1].end - 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JoinedNumbered(CutAt(five, c.cuts)), five);
    }
}

// Some writers record a directory that begins a volume as lying at the very
// end of the volume before: the reading goes on at the next volume's start.
TEST_F(UnSpanJoinTest, DirectoryRecordedAtTheEndOfThePreviousVolumeIsFound) {
    const Bytes archive = StoredArchive();
    const StreamLayout at = LayoutOf(archive);
    std::vector<Bytes> volumes = CutAt(archive, {at.entries[1].data + 100, at.centralHeaders[0]});
    Bytes& last = volumes.back();
    std::uint8_t* end = &last[last.size() - kEndRecordSize];
    ASSERT_EQ(ReadLe16(end + 6), 2);
    ASSERT_EQ(ReadLe32(end + 16), 0u);
    WriteLe16(end + 6, 1);
    WriteLe32(end + 16, static_cast<std::uint32_t>(volumes[1].size()));
    EXPECT_EQ(JoinedNumbered(volumes), archive);
}

TEST_F(UnSpanJoinTest, NamesLongerThanTheCopyBufferAreCarried) {
    const std::string longName = "deep/" + std::string(9000, 'n') + ".txt";
    const Bytes archive =
        ZipBuilder().Add("short.txt", "s").Add(longName, "long-named data").Build();
    const StreamLayout at = LayoutOf(archive);
    EXPECT_EQ(JoinedNumbered(CutAt(archive, {at.entries[1].header, at.centralHeaders[1]})), archive);
}

// Two entries whose names differ only in case each keep their own data:
// matching both to the first name found would point both central headers at
// one local header and lose the other entry.
TEST_F(UnSpanJoinTest, NamesDifferingOnlyInCaseKeepTheirOwnEntries) {
    const Bytes archive = ZipBuilder()
                              .Add("Makefile", "upper")
                              .Add("makefile", "lower")
                              .Add("MAKEFILE", "shouting")
                              .Build();
    EXPECT_EQ(JoinedNumbered(CutEvery(archive, 120)), archive);
}

TEST_F(UnSpanJoinTest, EndRecordDescribesOneVolumeEvenWhenTheSetCountsPerVolume) {
    const Bytes archive = StoredArchive();
    const StreamLayout at = LayoutOf(archive);
    const std::vector<Bytes> volumes =
        CutAt(archive, {at.entries[1].data + 9000, at.centralHeaders[1]}, EntriesOnDisk::OnLastVolume);
    const Bytes& last = volumes.back();
    const EndRecord setEnd = EndRecord::Decode(&last[last.size() - kEndRecordSize]);
    ASSERT_NE(setEnd.EntriesOnDisk, setEnd.TotalEntries);  // the set counts its last volume only

    const Bytes joined = JoinedNumbered(volumes);
    EXPECT_EQ(joined, archive);
    const EndRecord end = EndRecord::Decode(&joined[joined.size() - kEndRecordSize]);
    EXPECT_EQ(end.ThisDisk, 0);
    EXPECT_EQ(end.CentralDirDisk, 0);
    EXPECT_EQ(end.EntriesOnDisk, end.TotalEntries);
}

// The directory's size in the output is the size of what was written, so a
// set whose end record misstates it still joins into a sound archive.
TEST_F(UnSpanJoinTest, EndRecordGivesTheDirectorySizeWritten) {
    const Bytes archive = StoredArchive();
    std::vector<Bytes> volumes = CutEvery(archive, 9000);
    Bytes& last = volumes.back();
    std::uint8_t* size = &last[last.size() - kEndRecordSize + 12];
    WriteLe32(size, ReadLe32(size) + 7);
    EXPECT_EQ(JoinedNumbered(volumes), archive);
}

TEST_F(UnSpanJoinTest, ProgressAndStatusFollowTheEntries) {
    const Bytes archive = ZipBuilder()
                              .Add(Stored("dir/a.bin", PatternBytes(20000, 1)))
                              .Add(Described("b.bin", PatternBytes(100, 2), true))
                              .Add("dir/c.txt", "")
                              .Build();
    const std::vector<Bytes> volumes = CutEvery(archive, 7000);
    // One data block begins exactly at a volume start.
    const StreamLayout at = LayoutOf(archive);
    const std::vector<Bytes> withEmptyPiece = CutAt(archive, {at.entries[0].data});
    for (const auto* set : {&volumes, &withEmptyPiece}) {
        host.progress.clear();
        host.messages.clear();
        host.log.clear();
        ASSERT_EQ(JoinedNumbered(*set), archive);

        const auto& p = host.progress;
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(p.front().code, QZS_PROGRESS_ENTRY_COUNT);
        EXPECT_EQ(p.front().number, 3);
        EXPECT_EQ(p[1].code, QZS_PROGRESS_TOTAL_BYTES);
        EXPECT_EQ(p[1].number, 20100);
        EXPECT_EQ(p.back().code, QZS_PROGRESS_END);
        EXPECT_EQ(p.back().number, 0);
        EXPECT_EQ(host.SumOf(QZS_PROGRESS_BYTES), 20100);

        std::vector<std::pair<std::string, std::int32_t>> entries;
        for (const auto& e : p) {
            if (e.code == QZS_PROGRESS_ENTRY) entries.emplace_back(e.text, e.number);
        }
        // The local header's size as read: 0 when a descriptor carries it.
        EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::int32_t>>{
                               {"dir\\a.bin", 20000}, {"b.bin", 0}, {"dir\\c.txt", 0}}));
        // Each entry's status text comes just before its event.
        std::vector<std::string> statuses;
        for (std::size_t i = 0; i + 1 < host.log.size(); ++i) {
            const auto& call = host.log[i];
            if (call.kind != LoggedCall::Kind::Message) continue;
            const auto& next = host.log[i + 1];
            ASSERT_EQ(next.kind, LoggedCall::Kind::Progress);
            EXPECT_EQ(p[next.index].code, QZS_PROGRESS_ENTRY);
            statuses.push_back(host.messages[call.index].text);
        }
        EXPECT_EQ(statuses, (std::vector<std::string>{"Transfering file: dir\\a.bin",
                                                      "Transfering file: b.bin",
                                                      "Transfering file: dir\\c.txt"}));
    }
    // The set whose data begins a volume reports an empty piece there.
    bool emptyPiece = false;
    for (const auto& e : host.progress) emptyPiece |= e.code == QZS_PROGRESS_BYTES && e.number == 0;
    EXPECT_TRUE(emptyPiece);
}

TEST_F(UnSpanJoinTest, StatusTextFallsBackToItsBuiltInDefault) {
    sim.RemoveString(msg::kTransferringFile);
    JoinedNumbered(CutAt(ZipBuilder().Add("x/y.txt", "y").Build(), {}));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.front().text, "Copying: x\\y.txt");
}

TEST_F(UnSpanJoinTest, FloppiesAreAskedForInTheOrderTheSetIsRead) {
    const Bytes archive = ZipBuilder()
                              .Add(Stored("one.bin", PatternBytes(12000, 1)))
                              .Add("two.txt", "2")
                              .Add("three.txt", "3")
                              .Add("four.txt", "4")
                              .Comment("floppy set")
                              .Build();
    const StreamLayout at = LayoutOf(archive);
    // Volume 1 holds the end of the data and the start of the directory,
    // volume 2 the rest of it, volume 3 the end record.
    PutFloppies(CutAt(archive, {at.entries[0].data + 5000, at.centralHeaders[2], at.endRecord}));
    ASSERT_EQ(Join("A:\\arch.zip", "C:\\out\\joined.zip"), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), archive);
    EXPECT_EQ(sim.FileTime("C:\\out\\joined.zip"), kLastVolumeTime);

    std::vector<std::int32_t> asked;
    for (const auto& p : host.prompts) {
        EXPECT_EQ(p.kind, kPromptInsertVolumeOf);
        EXPECT_EQ(p.total, 4);
        EXPECT_EQ(p.text, std::optional<std::string>("A"));
        asked.push_back(p.number);
    }
    // The last disk was in the drive; then the directory's volumes, then
    // every volume from the first, the last again for the archive comment.
    EXPECT_EQ(asked, (std::vector<std::int32_t>{2, 3, 1, 2, 3, 4}));
}

TEST_F(UnSpanJoinTest, FloppySetStartedWithTheFirstDiskAsksForTheLast) {
    const Bytes archive = StoredArchive();
    PutFloppies(CutEvery(archive, 12000), 0);
    ASSERT_EQ(Join("A:\\arch.zip", "C:\\out\\joined.zip"), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), archive);
    ASSERT_FALSE(host.prompts.empty());
    EXPECT_EQ(host.prompts.front().kind, kPromptInsertLastDisk);
    EXPECT_EQ(host.prompts.front().number, 0);
}

TEST_F(UnSpanJoinTest, OneVolumeSetIsReadAgainFromItsStart) {
    const Bytes archive = StoredArchive();
    PutFloppies(CutAt(archive, {}));
    ASSERT_EQ(Join("A:\\arch.zip", "C:\\out\\joined.zip"), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), archive);
    // The disk in the drive is asked for again as volume 1 of 1.
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].kind, kPromptInsertVolumeOf);
    EXPECT_EQ(host.prompts[0].number, 1);
    EXPECT_EQ(host.prompts[0].total, 1);
}

}  // namespace
}  // namespace qzs::test
