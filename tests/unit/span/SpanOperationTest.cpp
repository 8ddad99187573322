// Span from end to end on the simulated machine: the events the host sees,
// the layout of the sets written, and the failures with their clean-up.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "SpanFixture.h"
#include "media/VolumeNaming.h"
#include "zip/Records.h"

namespace qzs::test {
namespace {

using SpanOperationTest = SpanFixture;

// A progress event reduced to the three values the tests compare. Whole lists of these are
// compared at once, so a missing, extra or misplaced event fails the test just as a wrong number
// does.
struct Expected {
    std::int32_t code;
    std::int32_t number;
    std::string text;
};

// Copies the recorded events in the order the host received them, so that they can be compared
// with a literal list.
std::vector<Expected> Progress(const HostRecorder& host) {
    std::vector<Expected> out;
    for (const auto& p : host.progress) out.push_back({p.code, p.number, p.text});
    return out;
}

// Comparing two vectors of Expected needs this operator. It sits in the same namespace as the
// struct because the lookup from inside the standard library goes by the argument's namespace.
bool operator==(const Expected& a, const Expected& b) {
    return a.code == b.code && a.number == b.number && a.text == b.text;
}

// GoogleTest finds this by the argument's namespace and uses it when a comparison fails. Without
// it the failure would show the raw bytes of the struct instead of its values.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{" << e.code << ", " << e.number << ", \"" << e.text << "\"}";
}

// Pins the full event sequence for one small archive. The code-2 numbers are pieces written: 4 for
// the marker, 135 and 85 for the two entries, 102 for the central headers and 22 for the end
// record, 348 bytes in all. The code-5 event announces that same total, the source size plus the
// marker.
TEST_F(SpanOperationTest, TwoEntriesOnAFloppyGiveTheExactEventsAndPlaces) {
    const Bytes archive = TwoEntryArchive();
    PutSource(archive);
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    ExpectCleanEnd();

    const std::int32_t end = static_cast<std::int32_t>(archive.size());
    // Two central headers of 46 fixed bytes, each followed by a five-letter name, make 102. The
    // event for the central directory adds the 22-byte end record and so carries 124.
    const std::int32_t centralSize = 2 * (46 + 5);
    EXPECT_EQ(Progress(host), (std::vector<Expected>{
                                  {4, 2, ""},
                                  {5, end + 4, ""},
                                  {2, 4, ""},
                                  {1, 135, "a.txt"},
                                  {2, 30, ""},
                                  {2, 5, ""},
                                  {2, 100, ""},
                                  {1, 85, "b.txt"},
                                  {2, 30, ""},
                                  {2, 5, ""},
                                  {2, 50, ""},
                                  {1, centralSize + 22, "Central directory"},
                                  {2, 46, ""},
                                  {2, 5, ""},
                                  {2, 46, ""},
                                  {2, 5, ""},
                                  {2, 22, ""},
                                  {3, 0, ""},
                              }));

    const auto volumes = FloppyVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    const auto check = CheckSpanSet(archive, volumes);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    // Places are pairs of zero-based disk and offset on it. The first local header follows the
    // 4-byte marker, and the second follows the first entry's 30 + 5 + 100 bytes, at 4 + 135 =
    // 139.
    EXPECT_EQ(check.layout.centralPointsAt, (std::vector<SpanPlace>{{0, 4}, {0, 139}}));
    EXPECT_EQ(check.layout.thisDisk, 0);
    EXPECT_EQ(check.layout.centralDirectory, (SpanPlace{0, 4 + 135 + 85}));
    EXPECT_EQ(check.layout.entriesOnDisk, 2);  // kept as the source has it
    EXPECT_EQ(host.SumOf(2), TotalBytes(volumes));

    // The disk was asked for once and labelled as the first of the set.
    ASSERT_EQ(host.prompts.size(), 1u);
    // The prompt counts disks from 1, while the records written to the set count them from 0, as
    // the check of thisDisk above shows.
    EXPECT_EQ(host.prompts[0].number, 1);
    EXPECT_EQ(sim.Disk(inserted[0]).label, "PKBACK# 001");
    EXPECT_TRUE(host.Errors().empty());
}

// Checks both the wording of the status texts and their place in the joint log of messages and
// progress events. The entry's forward slash is shown as a backslash.
TEST_F(SpanOperationTest, StatusTextsPrecedeTheirEvents) {
    PutSource(ZipBuilder().Add("docs/readme.txt", "hello").Build());
    sim.RemoveString(msg::kTransferringFile);  // falls back to the built-in default
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);

    std::vector<std::string> texts;
    for (const auto& m : host.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Copying: docs\\readme.txt",
                                               "Copying: Central directory"}));
    // Each status text comes right before its kind-0 event.
    for (std::size_t i = 0; i + 1 < host.log.size(); ++i) {
        // The log entry holds a kind and an index into the list of that kind. The loop stops one
        // short of the end because each message is checked together with the entry after it.
        if (host.log[i].kind != LoggedCall::Kind::Message) continue;
        // This must be an ASSERT: the next line uses the index to look into host.progress, which
        // is meaningless if the entry is of another kind.
        ASSERT_EQ(host.log[i + 1].kind, LoggedCall::Kind::Progress);
        EXPECT_EQ(host.progress[host.log[i + 1].index].code, 1);
    }
}

// The table's text is used as it stands, with the name put straight after it, so the space between
// them has to come from the string itself.
TEST_F(SpanOperationTest, StatusTextUsesTheMessageTable) {
    PutSource(ZipBuilder().Add("x", "1").Build());
    sim.SetString(msg::kTransferringFile, "Transfering file: ");
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages[0].text, "Transfering file: x");
}

// Runs the same archive with the host raising its flag at different events. Flag 1 ends the run at
// codes 5, 1 and 2 but has no effect at code 4, and flag 2 has no effect at any event.
TEST_F(SpanOperationTest, CancelFlagsAreHonouredOnlyWhereTheyCount) {
    struct Case {
        const char* name;
        // Code 0 in this table stands for every event; the lambda below treats it so.
        std::int32_t code;       // event at which the host sets the flag
        std::uint8_t flag;
        std::int32_t result;
        // Whether the first volume exists after the run. A cancel at the total-bytes event comes
        // before the volume is made, whereas a cancel at an entry or piece leaves the started file
        // behind.
        bool volumeAsked;
    } cases[] = {
        {"total bytes", 5, 1, QZS_RESULT_FAILED, false},
        {"entry", 1, 1, QZS_RESULT_FAILED, true},
        {"piece", 2, 1, QZS_RESULT_FAILED, true},
        {"entry count", 4, 1, QZS_RESULT_OK, true},
        {"flag 2 at every event", 0, 2, QZS_RESULT_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder and the machine are shared by all cases, so what the last run recorded is
        // cleared first. Otherwise an earlier cancel message would be counted against a later case
        // that should succeed.
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
        host.log.clear();
        sim.cursorChanges.clear();
        PutSource(TwoEntryArchive());
        // Captures the case by reference, which holds because the function is replaced on the next
        // turn of the loop, before another run starts.
        host.cancelWhen = [&](const ProgressEvent& e) {
            return static_cast<std::uint8_t>(c.code == 0 || e.code == c.code ? c.flag : 0);
        };
        EXPECT_EQ(SpanTo(kNumberedTarget), c.result);
        if (c.result == QZS_RESULT_OK) {
            EXPECT_TRUE(host.Errors().empty());
        } else {
            EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
        }
        EXPECT_EQ(sim.Exists("D:\\sets\\backup001.zip"), c.volumeAsked);
        ExpectCleanEnd();
        // The next case checks whether this file exists, so a volume left from this one would give
        // a false answer.
        sim.DeleteFile("D:\\sets\\backup001.zip");
    }
}

// The floppy counterpart of the total-bytes case above: the user must not be asked to insert a
// disk for a set that has already been cancelled.
TEST_F(SpanOperationTest, CancelAtTotalBytesAsksForNoDisk) {
    PutSource(TwoEntryArchive());
    host.cancelWhen = [](const ProgressEvent& e) { return static_cast<std::uint8_t>(e.code == 5); };
    EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
    EXPECT_TRUE(host.prompts.empty());
    ExpectCleanEnd();
}

// Each case prepares a source that cannot be spanned and expects a failed result, one message, a
// final code-3 event and all handles closed. The cases differ in how far the run gets before it
// notices.
TEST_F(SpanOperationTest, SourceFailures) {
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> setUp;
        std::int32_t code;
        // True when the fault shows only after the first volume was begun. That volume then holds
        // the marker and nothing else.
        bool markerWritten;
    } cases[] = {
        {"missing", [](sim::SimPlatform&) {}, msg::kInputFileDoesNotExist, false},
        {"a directory", [](sim::SimPlatform& s) { s.MakeDirectory(kSource); },
         msg::kInputFileDoesNotExist, false},
        {"no end record", [](sim::SimPlatform& s) { s.PutFile(kSource, ToBytes(std::string(300, 't'))); },
         msg::kNotAValidZip, false},
        {"a stub before the archive",
         [](sim::SimPlatform& s) {
             // The stub is 2 + 98 = 100 bytes. The end record is still found at the tail, but
             // every offset in the archive is now 100 too low, so the bytes at offset 0, where the
             // first local header is expected, are the stub's.
             Bytes stubbed = ToBytes("MZ" + std::string(98, '\0'));
             const Bytes archive = TwoEntryArchive();
             stubbed.insert(stubbed.end(), archive.begin(), archive.end());
             s.PutFile(kSource, stubbed);
         },
         msg::kLocalHeaderSignature, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that files, open handles and the state of the spanning
        // object cannot carry over from the case before.
        sim::SimPlatform fresh;
        fresh.AddDrive('C', kDriveFixed);
        fresh.AddDrive('D', kDriveFixed);
        fresh.MakeDirectory("D:\\sets");
        TSpanning other(fresh);
        HostRecorder recorder(other);
        c.setUp(fresh);
        EXPECT_EQ(other.Span(kSource, kNumberedTarget), QZS_RESULT_FAILED);
        // Exactly one report, the failure itself.
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0].code, c.code);
        // The closing event is sent on failure as well, so a host can rely on it to end its
        // display.
        EXPECT_EQ(recorder.progress.back().code, 3);
        const auto volume = fresh.FileContent("D:\\sets\\backup001.zip");
        if (c.markerWritten) {
            ASSERT_TRUE(volume.has_value());
            const auto marker = SpanMarkerBytes();
            EXPECT_EQ(*volume, Bytes(marker.begin(), marker.end()));
        } else {
            EXPECT_FALSE(volume.has_value());
        }
        EXPECT_EQ(fresh.OpenHandleCount(), 0u);
        EXPECT_FALSE(other.SpanActive);
    }
}

// The source is checked before a disk is asked for, so the user sees the message and no insert
// prompt.
TEST_F(SpanOperationTest, MissingSourceReportsItsText) {
    EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].code, msg::kInputFileDoesNotExist);
    EXPECT_EQ(host.messages[0].text, "Input file does not exist");
    EXPECT_TRUE(host.prompts.empty());
    ExpectCleanEnd();
}

// Volume size limits on D: that put the cut exactly where a test wants it.
struct LayoutCase {
    const char* name;
    Bytes archive;
    std::int64_t maxVolumeSize;
    std::vector<SpanPlace> localHeaders;
    SpanPlace centralDirectory;
    // The zero-based disk number kept in the end record. As that record is written last, the
    // number of volumes is this value plus one.
    std::uint16_t thisDisk;
};

// Records are not split: one that does not fit in the space left starts the next volume. Entry
// data, in contrast, is cut at the limit. Each case picks a volume size that puts the boundary at
// one particular record.
TEST_F(SpanOperationTest, RecordsMoveToTheNextVolumeWhenTheyDoNotFit) {
    const Bytes one = ZipBuilder().Add("a.txt", std::string(100, 'a')).Build();
    const Bytes commented = ZipBuilder().Add("a.txt", std::string(100, 'a')).Comment("set note").Build();
    // In the first case volume 1 holds b.txt (85) and one central header (51), 136 of 159 bytes;
    // the second header needs 51 and moves on, so the end record is on disk 2. In the last case
    // the 100 data bytes fall as 21, 60 and 19 on volumes 0 to 2, the central header takes 51 of
    // 60 bytes on volume 3, and the 22-byte end record goes to volume 4.
    const LayoutCase cases[] = {
        // a.txt ends at 139; 20 bytes left cannot take b.txt's 35-byte header.
        {"local header moved", TwoEntryArchive(), 159, {{0, 4}, {1, 0}}, {1, 85}, 2},
        // The central header (51 bytes) ends at 190; 10 bytes left.
        {"end record moved", one, 200, {{0, 4}}, {0, 139}, 1},
        {"end record with comment moved", commented, 200, {{0, 4}}, {0, 139}, 1},
        // Exactly room for the end record: it stays.
        {"end record exactly fits", one, 212, {{0, 4}}, {0, 139}, 0},
        // Entry data cut at each volume's last byte; the header's place is
        // that of its volume. The data ends at offset 19 of volume 2, where
        // the 51-byte central header no longer fits.
        {"data crosses volumes", one, 60, {{0, 4}}, {3, 0}, 4},
    };
    for (const LayoutCase& c : cases) {
        // The same cuts on numbered files and on floppies swapped in turn.
        for (const bool floppies : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (floppies ? " on floppies" : " on numbered files"));
            sim::SimPlatform fresh;
            fresh.AddDrive('A', kDriveRemovable);
            fresh.AddDrive('C', kDriveFixed);
            fresh.AddDrive('D', kDriveFixed);
            fresh.MakeDirectory("D:\\sets");
            TSpanning other(fresh);
            HostRecorder recorder(other);
            other.UseMessageBoxes = false;
            other.MaxVolumeSize = c.maxVolumeSize;
            std::vector<sim::DiskId> disks;
            // Puts a new disk in the drive at each insert prompt and keeps its id, so that
            // disks[v] is volume v. Prompts of other kinds get -1.
            recorder.answer = [&](const PromptEvent& e) {
                if (e.kind != kPromptInsertVolume && e.kind != kPromptInsertVolumeOf) return -1;
                disks.push_back(fresh.NewDisk());
                fresh.Insert('A', disks.back());
                return kAnswerOk;
            };
            fresh.PutFile(kSource, c.archive);
            ASSERT_EQ(other.Span(kSource, floppies ? kFloppyTarget : kNumberedTarget), QZS_RESULT_OK);

            std::vector<Bytes> volumes;
            if (floppies) {
                // The volumes on floppies share one path, so each disk has to go back into the
                // drive before it can be read. A disk without the file counts as an empty volume
                // here, which leaves the judgement to the checks below.
                for (std::size_t v = 0; v < disks.size(); ++v) {
                    fresh.Insert('A', disks[v]);
                    volumes.push_back(fresh.FileContent(kFloppyTarget).value_or(Bytes{}));
                    EXPECT_EQ(fresh.Disk(disks[v]).label, VolumeLabelFor(static_cast<std::int32_t>(v)));
                }
            } else {
                // Reads numbered files until one is missing. The fixed "00" prefix works for
                // volumes 1 to 9, and the largest case here makes five.
                for (int v = 1; auto content = fresh.FileContent("D:\\sets\\backup00" + std::to_string(v) + ".zip"); ++v) {
                    volumes.push_back(*content);
                }
            }
            const auto check = CheckSpanSet(c.archive, volumes, c.maxVolumeSize);
            EXPECT_EQ(check.problems, std::vector<std::string>{});
            EXPECT_EQ(check.layout.localHeaders, c.localHeaders);
            EXPECT_EQ(check.layout.centralDirectory, c.centralDirectory);
            EXPECT_EQ(check.layout.thisDisk, c.thisDisk);
            EXPECT_EQ(recorder.SumOf(2), TotalBytes(volumes));
        }
    }
}

// Spans archives with unusual but valid records, all onto a single volume, and lets CheckSpanSet
// compare the result with the source. The code-2 pieces and the announced total must both equal
// the size of the volume.
TEST_F(SpanOperationTest, ArchivesOfEveryShapeGiveSoundSets) {
    ZipEntrySpec described;
    described.name = "piped.bin";
    described.data = PatternBytes(3000);
    described.dataDescriptor = true;
    ZipEntrySpec piped = described;  // as archives written to a pipe: 0 in the local sizes
    piped.zeroLocalSizes = true;
    ZipEntrySpec rich;
    rich.name = "dir/rich.txt";
    rich.data = ToBytes("payload");
    // The length is given because the literal contains zero bytes; without it the string would end
    // after three bytes. The field is a 2-byte id, a 2-byte length of 5 and five data bytes, 9 in
    // all.
    rich.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    rich.comment = "entry comment";
    ZipEntrySpec longName;
    longName.name = std::string(9000, 'n');
    longName.data = ToBytes("x");
    ZipEntrySpec longestName;
    // The longest name the record's 16-bit length field can express.
    longestName.name = std::string(65535, 'm');

    // As archives of data read from a pipe: the local sizes defer to a Zip64
    // extra field, the central header has them.
    Bytes deferred = ZipBuilder().Add("streamed.txt", std::string(5000, 's')).Add("after", "z").Build();
    // Offsets 18 and 22 of a local header hold the compressed and uncompressed sizes, and all ones
    // there means that the Zip64 field has them. Only the first entry's local header, at the start
    // of the archive, is changed; its central header still says 5000.
    WriteLe32(deferred.data() + 18, 0xFFFFFFFFu);
    WriteLe32(deferred.data() + 22, 0xFFFFFFFFu);

    struct Case {
        const char* name;
        Bytes archive;
    } cases[] = {
        {"empty archive", ZipBuilder().Build()},
        {"local sizes in a Zip64 field", deferred},
        {"empty archive with comment", ZipBuilder().Comment("nothing here").Build()},
        {"data descriptor", ZipBuilder().Add(described).Add("after", "z").Build()},
        {"descriptor with zero local sizes", ZipBuilder().Add(piped).Add("after", "z").Build()},
        {"extra field and comments", ZipBuilder().Add(rich).Comment("archive comment").Build()},
        {"name longer than the transfer buffer", ZipBuilder().Add(longName).Build()},
        {"longest name", ZipBuilder().Add(longestName).Build()},
        {"case duplicates", ZipBuilder().Add("DIR/A.TXT", "first").Add("dir/a.txt", "second").Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform fresh;
        fresh.AddDrive('C', kDriveFixed);
        fresh.AddDrive('D', kDriveFixed);
        fresh.MakeDirectory("D:\\sets");
        TSpanning other(fresh);
        HostRecorder recorder(other);
        fresh.PutFile(kSource, c.archive);
        ASSERT_EQ(other.Span(kSource, kNumberedTarget), QZS_RESULT_OK);
        const auto volume = fresh.FileContent("D:\\sets\\backup001.zip");
        ASSERT_TRUE(volume.has_value());
        const auto check = CheckSpanSet(c.archive, {*volume});
        EXPECT_EQ(check.problems, std::vector<std::string>{});
        EXPECT_EQ(recorder.SumOf(2), static_cast<std::int64_t>(volume->size()));
        // Every byte announced is written.
        EXPECT_EQ(recorder.progress[1].number, static_cast<std::int32_t>(volume->size()));
    }
}

TEST_F(SpanOperationTest, EntryProgressCountsTheDescriptorAndTheEmptyArchivePointsAtOffsetZero) {
    ZipEntrySpec e;
    e.name = "d.bin";
    e.data = PatternBytes(40);
    e.dataDescriptor = true;
    e.zeroLocalSizes = true;
    PutSource(ZipBuilder().Add(e).Build());
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    ASSERT_GE(host.progress.size(), 4u);
    EXPECT_EQ(host.progress[3].code, 1);
    // The entry's count covers header, name, data and the 16-byte descriptor, 91 in all, although
    // the local header gives its sizes as zero. Index 3 is the first entry's event, after those
    // for the entry count, the total and the marker.
    EXPECT_EQ(host.progress[3].number, 30 + 5 + 40 + 16);

    // The second run writes to the same name, so the first set is removed before the volumes are
    // read back.
    sim.DeleteFile("D:\\sets\\backup001.zip");
    const Bytes empty = ZipBuilder().Build();
    PutSource(empty);
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    const auto check = CheckSpanSet(empty, NumberedVolumes());
    // 7-Zip and unzip refuse an empty set whose directory offset counts the marker.
    EXPECT_EQ(check.layout.centralDirectory, (SpanPlace{0, 0}));
    // The end record itself does come after the 4-byte marker; only the directory offset stored in
    // it stays 0.
    EXPECT_EQ(check.layout.endRecord, (SpanPlace{0, 4}));
}

TEST_F(SpanOperationTest, NamesEqualButForCaseEachKeepTheirOwnEntry) {
    // Pointing both central headers at the first entry would lose the second
    // entry's data (README and readme side by side are common).
    struct Case {
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{"DIR/A.TXT", "dir/a.txt"}, Case{"same.txt", "same.txt"}}) {
        SCOPED_TRACE(c.second);
        const Bytes archive = ZipBuilder().Add(c.first, "first").Add(c.second, "second").Build();
        PutSource(archive);
        sim.DeleteFile("D:\\sets\\backup001.zip");
        host.progress.clear();
        ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
        const auto check = CheckSpanSet(archive, NumberedVolumes());
        // The second entry starts after the marker, the first header, the first name and the five
        // bytes of "first". That is 4 + 30 + 9 + 5 = 48 for DIR/A.TXT and 47 for same.txt.
        const auto second = static_cast<std::uint32_t>(4 + 30 + std::string(c.first).size() + 5);
        EXPECT_EQ(check.layout.centralPointsAt, (std::vector<SpanPlace>{{0, 4}, {0, second}}));
    }
    // The events were cleared at the start of each turn, so these are from the last pair of names.
    EXPECT_EQ(host.progress[3].text, "same.txt");
}

TEST_F(SpanOperationTest, ReorderedCaseDuplicatesFallBackToTheFirstEntryOfThatName) {
    // A central directory in another order than the entries is matched by
    // name, letters compared without regard to case.
    Bytes archive = ZipBuilder().Add("DIR/A.TXT", "first").Add("dir/a.txt", "second").Build();
    // The end record can be taken from the last bytes because this archive has no comment after
    // it.
    const EndRecord end = EndRecord::Decode(archive.data() + archive.size() - kEndRecordSize);
    // Despite its name, this is the offset of the first central header's name, just past the 46
    // fixed bytes.
    const std::size_t header = end.CentralDirOffset + kCentralHeaderSize;
    // Swaps the two names in the central directory and leaves the local headers alone. Both names
    // are 9 bytes, so no length field changes, and the second name lies 46 + 9 = 55 bytes after
    // the first.
    std::swap_ranges(archive.begin() + static_cast<std::ptrdiff_t>(header),
                     archive.begin() + static_cast<std::ptrdiff_t>(header + 9),
                     archive.begin() + static_cast<std::ptrdiff_t>(header + kCentralHeaderSize + 9));
    PutSource(archive);
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    const auto check = CheckSpanSet(archive, NumberedVolumes());
    // Both headers point at offset 4, the first entry, as either name matches it once case is
    // ignored.
    EXPECT_EQ(check.layout.centralPointsAt, (std::vector<SpanPlace>{{0, 4}, {0, 4}}));
}

TEST_F(SpanOperationTest, CentralHeaderWithoutItsLocalHeaderFails) {
    Bytes archive = TwoEntryArchive();
    // Rename b.txt in the central directory only.
    const std::size_t central = 4 + 135 + 85 - 4;
    // Skips the first central header with its name (51) and the fixed part of the second (46), and
    // so reaches the first letter of b.txt at 317. No local header is named c.txt, so the lookup
    // must fail.
    archive[central + 46 + 51 + 0] = 'c';
    PutSource(archive);
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kLocalHeaderNotFound}));
    ExpectCleanEnd();
}

// Throws from inside a simulated write and expects each exception to come back as a result code
// with one message, not to leave Span. Clean-up has to work whether the write comes at the end or
// in the middle of copying.
TEST_F(SpanOperationTest, ExceptionsOfOtherKindsBecomeTheirResults) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::int32_t result;
        std::int32_t code;
        const char* text;
    } cases[] = {
        {"allocation", [] { throw std::bad_alloc(); }, QZS_RESULT_OUT_OF_MEMORY,
         msg::kNotEnoughMemoryReport, "Not enough memory"},
        {"other", [] { throw std::runtime_error("boom"); }, QZS_RESULT_UNKNOWN_ERROR,
         msg::kUnknownError, "Unknown error"},
    };
    // The first write is the whole set's, made at the end, or that of a
    // first batch written while the copy goes on.
    ZipEntrySpec large;
    large.name = "large.bin";
    large.data = PatternBytes(1500000, 3);
    const Bytes sources[] = {TwoEntryArchive(), ZipBuilder().Add(large).Build()};
    for (const Case& c : cases) {
        for (const Bytes& source : sources) {
            SCOPED_TRACE(std::string(c.name) + ", source of " + std::to_string(source.size()) + " bytes");
            host.messages.clear();
            host.progress.clear();
            sim.cursorChanges.clear();
            PutSource(source);
            int writes = 0;
            // Only the first write throws. Later ones go through, so that the clean-up can still
            // write. The counter moves on for "Write" calls alone, because the name is tested
            // first.
            sim.onCall = [&](const std::string& call) {
                if (call == "Write" && ++writes == 1) c.thrower();
            };
            EXPECT_EQ(SpanTo(kNumberedTarget), c.result);
            // The hook refers to locals of this turn of the loop, so it must not outlive it.
            sim.onCall = nullptr;
            ASSERT_EQ(host.Errors().size(), 1u);
            EXPECT_EQ(host.Errors()[0].code, c.code);
            EXPECT_EQ(host.Errors()[0].text, c.text);
            ExpectCleanEnd();
            // The volume in progress is dated and closed with what it received.
            EXPECT_EQ(sim.FileTime("D:\\sets\\backup001.zip"), kSourceTime);
        }
    }
}

TEST_F(SpanOperationTest, SourceTooLargeForTheRecordsIsRefusedBeforeAnythingIsWritten) {
    Bytes archive = TwoEntryArchive();
    // A compressed size that no source within the 32-bit limits can hold.
    WriteLe32(archive.data() + 18, 0xFFFFFFF0u);
    PutSource(archive);
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kReadZippedData}));
    const auto marker = SpanMarkerBytes();
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup001.zip"), Bytes(marker.begin(), marker.end()));
    ExpectCleanEnd();
}

// Reads of the source that come up short once copying has begun, as if the
// source ended just before byte failAt: a read never gets past it.
class ShortReadingSim : public sim::SimPlatform {
public:
    // Source offset at which reads stop; a negative value turns the short reads off.
    std::int64_t failAt = -1;

    // Remembers which handle is the source and goes back to full reads. A run that opens the
    // source again thus starts afresh, and the object can serve many runs.
    FileHandle OpenRead(const std::string& path) override {
        const FileHandle file = sim::SimPlatform::OpenRead(path);
        if (path == kSource) {
            source_ = file;
            copying_ = false;
        }
        return file;
    }
    FileHandle CreateReadWrite(const std::string& path) override {
        copying_ = true;  // the first volume is made: the end-record search is over
        return sim::SimPlatform::CreateReadWrite(path);
    }
    // Seeking by 0 from the current position gives the offset without moving it. With failAt 30, a
    // read of 30 bytes at 0 is complete, because it ends just before the limit, but the next read
    // of 5 at 30 returns 0 bytes. A larger read that spans the limit returns the bytes before it.
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override {
        const std::int64_t at = Seek(file, 0, SeekOrigin::Current);
        if (copying_ && file == source_ && failAt >= 0 && at <= failAt && failAt < at + count) {
            return sim::SimPlatform::Read(file, buffer, static_cast<std::int32_t>(failAt - at));
        }
        return sim::SimPlatform::Read(file, buffer, count);
    }

private:
    FileHandle source_ = kNoFile;
    bool copying_ = false;
};

// The usual fixture built on the short-reading machine, which gives the tests access to
// sim.failAt.
class ShortReadTest : public SpanMachine<ShortReadingSim> {};

// Cuts the source at the start of each record part in turn and expects the message for exactly
// that part. It also checks how much had reached the volume by then.
TEST_F(ShortReadTest, EachRecordOfTheSourceFailsWithTheMessageThatNamesIt) {
    ZipEntrySpec e;
    e.name = "e.txt";
    e.data = PatternBytes(100);
    e.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    e.comment = "entry comment";
    e.dataDescriptor = true;
    const Bytes archive = ZipBuilder().Add(e).Comment("archive comment").Build();
    // Where each part of the source begins.
    const std::int64_t name = 30, extra = name + 5, data = extra + 9, descriptor = data + 100;
    const std::int64_t central = descriptor + 16, centralName = central + 46,
                       centralExtra = centralName + 5, entryComment = centralExtra + 9;
    const std::int64_t archiveComment = entryComment + 13 + 22;
    ASSERT_EQ(ReadLe32(archive.data() + central), kCentralHeaderSignature);
    ASSERT_EQ(static_cast<std::size_t>(archiveComment + 15), archive.size());

    struct Case {
        const char* name;
        std::int64_t failAt;
        MessageId expected;
        // A failure in a name leaves its fixed header uncopied: cut at 30, nothing of the local
        // header is there, and cut at 206, the copy ends at 160. For the other parts everything
        // before the cut has been copied.
        std::int64_t copied;  // source bytes on the volume by then (a header waits for its name)
    } cases[] = {
        {"local header", 0, msg::kReadLocalHeader, 0},
        {"local name", name, msg::kReadLocalFileName, 0},
        {"local extra field", extra, msg::kReadLocalExtraField, extra},
        {"data", data, msg::kReadZippedData, data},
        {"data descriptor", descriptor, msg::kDataDescriptor, descriptor},
        {"central header", central, msg::kReadCentralHeader, central},
        {"central name", centralName, msg::kReadCentralFileName, central},
        {"central extra field", centralExtra, msg::kReadCentralExtraField, centralExtra},
        {"entry comment", entryComment, msg::kReadFileComment, entryComment},
        {"archive comment", archiveComment, msg::kReadArchiveComment, archiveComment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.cursorChanges.clear();
        host.progress.clear();
        host.messages.clear();
        // Removes the last case's volume so that the size checked below can only come from this
        // run.
        sim.DeleteFile("D:\\sets\\backup001.zip");
        sim.failAt = c.failAt;
        PutSource(archive);
        EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{c.expected}));
        // What came before the failing read is on the volume, dated and closed.
        const auto volume = sim.FileContent("D:\\sets\\backup001.zip");
        ASSERT_TRUE(volume.has_value());
        // The marker comes on top of the source bytes: a cut at the central extra field, for
        // example, leaves 4 + 211 = 215.
        EXPECT_EQ(volume->size(), static_cast<std::size_t>(4 + c.copied));
        EXPECT_EQ(sim.FileTime("D:\\sets\\backup001.zip"), kSourceTime);
        ExpectCleanEnd();
    }

    // A central header that does not carry its signature.
    host.messages.clear();
    // Full reads again, so the failure that follows can only come from the changed signature.
    sim.failAt = -1;
    Bytes wrong = archive;
    wrong[static_cast<std::size_t>(central)] = 'X';
    PutSource(wrong);
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kCentralHeaderSignature}));
    ExpectCleanEnd();
}

}  // namespace
}  // namespace qzs::test
