// Joins of damaged and hostile sets: volumes cut inside every record, cut
// short at every byte, fields holding extreme values, volumes missing,
// doubled, swapped or renamed, disks that are not the ones asked for. Every
// join must end with the message its damage calls for, or at least with a
// clear error, leaving nothing behind; a join that succeeds must give back
// exactly the archive the set holds.
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "unit/robustness/HostileInputs.h"
#include "unit/unspan/UnSpanFixture.h"

namespace qzs::test {
namespace {

using namespace hostile;

// What a join may end with when a set is damaged in a way no message names
// exactly: some reading or layout failure of the join.
const std::set<std::int32_t> kJoinFailures = {
    msg::kInputFileDoesNotExist, msg::kSeekError,           msg::kReadLocalHeader,
    msg::kReadCentralHeader,     msg::kLocalHeaderSignature, msg::kCentralHeaderSignature,
    msg::kReadLocalFileName,     msg::kReadCentralFileName,  msg::kReadLocalExtraField,
    msg::kReadCentralExtraField, msg::kDataDescriptor,       msg::kReadZippedData,
    msg::kReadFileComment,       msg::kReadArchiveComment,   msg::kLocalHeaderNotFound,
    msg::kExtendedLocalSignature, msg::kFirstDiskInSet,      msg::kNthDiskInSet,
    msg::kNotAValidZip};

// What a join must give: exactly this archive, exactly these reports of a
// failure, or (where the damage leaves the message open) either this
// archive or a failure from kJoinFailures.
struct Expect {
    std::optional<Bytes> output;
    std::vector<std::int32_t> errors;
    bool eitherWay = false;
};
Expect Joined(Bytes archive) { return {std::move(archive), {}, false}; }
Expect Fails(std::vector<std::int32_t> errors) { return {std::nullopt, std::move(errors), false}; }
Expect JoinedOrFails(Bytes archive) { return {std::move(archive), {}, true}; }
Expect AnyFailure() { return {std::nullopt, {}, true}; }

// An archive with a bit of everything: an extra field and an entry comment,
// sizes that follow in a data descriptor, an empty entry, an archive
// comment. Its bytes hold no stray signature.
Bytes RichArchive() {
    ZipEntrySpec a = Stored("a.txt", Bytes(40, 'a'));
    a.extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
    a.comment = "first";
    return ZipBuilder()
        .Add(a)
        .Add(Described("b.bin", Bytes(30, 'b'), true))
        .Add(Stored("c", {}))
        .Comment("note")
        .Build();
}

// Without any comment, so that cuts inside the end record are seen alone.
Bytes PlainArchive() {
    return ZipBuilder().Add(Stored("x.txt", Bytes(20, 'x'))).Add(Stored("y/", {})).Build();
}

class HostileSetTest : public UnSpanFixture {
protected:
    static constexpr const char* kOut = "C:\\out\\joined.zip";

    // Forgets the files and the calls of the join before.
    void Fresh() {
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
        sim.cursorChanges.clear();
        for (std::int32_t v = 0; v < 8; ++v) sim.DeleteFile(NumberedName(v));
        sim.DeleteFile(kOut);
    }

    // Joins numbered volumes, the source being volume `given` (default: the
    // last), and says what was wrong with the outcome ("" when nothing).
    std::string JoinNumbered(const std::vector<Bytes>& volumes, const Expect& expect, int given = -1) {
        Fresh();
        PutNumbered(volumes);
        const std::int32_t v = given < 0 ? static_cast<std::int32_t>(volumes.size()) - 1 : given;
        return Judge(Join(NumberedName(v), kOut), expect);
    }

    // The same with the volumes on floppies, the last one in the drive; the
    // host gives up after a dozen questions, as a user would, so a question
    // asked again and again ends as 347.
    std::string JoinFloppies(const std::vector<Bytes>& volumes, const Expect& expect) {
        Fresh();
        PutFloppies(volumes);
        int asked = 0;
        host.answer = [&](const PromptEvent& e) { return ++asked > 12 ? kAnswerCancel : SwapDisk(e); };
        floppies_ = true;
        const std::string problem = Judge(Join("A:\\arch.zip", kOut), expect);
        floppies_ = false;
        host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
        return problem;
    }

    bool floppies_ = false;

    std::string Judge(std::int32_t result, const Expect& expect) { return Judge(result, expect, ErrorCodes()); }

    // The same, with the reports the host received as the caller sums them up.
    std::string Judge(std::int32_t result, const Expect& expect, const std::vector<std::int32_t>& errors) {
        std::string problem;
        const auto fail = [&](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
        const std::optional<Bytes> output = sim.FileContent(kOut);
        if (host.progress.empty() || host.progress.back().code != QZS_PROGRESS_END) fail("no final progress event");
        if (sim.OpenHandleCount() != 0) fail("files left open");
        if (spanning.InputFile != kNoFile || spanning.OutputFile != kNoFile) fail("file fields not reset");
        if (sim.cursorChanges.empty() || sim.cursorChanges.back() != Cursor::Default) fail("cursor not reset");

        if (result == QZS_RESULT_OK) {
            if (!expect.output) {
                fail("succeeded, expected " + Codes(expect.errors));
            } else if (!output || *output != *expect.output) {
                fail("succeeded with wrong output");
            }
            for (std::int32_t e : errors) {
                if (e != msg::kIncorrectDataAtEnd) fail("success reported " + std::to_string(e));
            }
            return problem;
        }
        if (result != QZS_RESULT_FAILED) fail("result " + std::to_string(result));
        if (output) fail("partial output left");
        if (!expect.eitherWay) {
            if (errors != expect.errors) {
                fail("reported " + Codes(errors) + ", expected " +
                     (expect.output ? std::string("success") : Codes(expect.errors)));
            }
            return problem;
        }
        // Reports before the failure itself may only be the locator's.
        // On floppies a set that names a disk nobody has ends when the user
        // gives up.
        const bool gaveUp = floppies_ && !errors.empty() && errors.back() == msg::kUserCanceled;
        if (errors.empty() || (kJoinFailures.count(errors.back()) == 0 && !gaveUp)) fail("ended with " + Codes(errors));
        for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
            if (errors[i] != msg::kIncorrectDataAtEnd && errors[i] != msg::kInputFileDoesNotExist) {
                fail("reported " + Codes(errors));
            }
        }
        return problem;
    }
};

// What joining a set cut in two at stream position p must give. A local
// extra field, entry data, a data descriptor may cross a volume end; a
// header, its name, a central header's extra field and comment, and the end
// record with its comment may not.
Expect AtCut(const Bytes& archive, std::size_t p) {
    if (p < kSpanMarkerSize) return Fails({msg::kExtendedLocalSignature});
    for (const RecordPlace& r : RecordsOf(archive)) {
        const std::size_t at = r.at + kSpanMarkerSize;
        if (p <= at || p >= at + r.fixed + r.name + r.rest) continue;
        if (r.kind == RecordKind::End) return Fails({msg::kNthDiskInSet});  // the last volume holds no end record
        const bool local = r.kind == RecordKind::Local;
        if (p < at + r.fixed) return Fails({local ? msg::kReadLocalHeader : msg::kReadCentralHeader});
        if (p < at + r.fixed + r.name) return Fails({local ? msg::kReadLocalFileName : msg::kReadCentralFileName});
        if (!local) return Fails({msg::kSeekError});
    }
    return Joined(archive);
}

TEST_F(HostileSetTest, ASetCutInTwoAtEveryByteJoinsOrNamesTheRecordCut) {
    Problems problems;
    for (const Bytes& archive : {RichArchive(), PlainArchive()}) {
        const std::size_t stream = archive.size() + kSpanMarkerSize;
        for (std::size_t p = 1; p < stream; ++p) {
            const std::vector<Bytes> set = CutAt(archive, {p});
            const Expect expect = AtCut(archive, p);
            const std::string input = "cut at " + std::to_string(p) + " of " + std::to_string(stream);
            problems.Add(input, JoinNumbered(set, expect));
            // On floppies the disk without an end record is not the last
            // one: the user is asked for the last disk until giving up.
            const bool noEnd = expect.errors == std::vector<std::int32_t>{msg::kNthDiskInSet};
            problems.Add(input + " on floppies", JoinFloppies(set, noEnd ? Fails({msg::kUserCanceled}) : expect));
        }
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileSetTest, EveryVolumeCutShortAtEveryByteFailsCleanly) {
    const Bytes archive = RichArchive();
    const StreamLayout at = LayoutOf(archive);
    // The entries on volumes 0 and 1, the directory across volumes 1 and 2.
    const std::vector<std::size_t> starts = {0, at.entries[1].header, at.centralHeaders[1]};
    const std::vector<Bytes> set = CutAt(archive, {starts[1], starts[2]});
    const std::size_t endInLast = at.endRecord - starts[2];

    Problems problems;
    for (std::size_t v = 0; v < set.size(); ++v) {
        for (std::size_t q = 0; q < set[v].size(); ++q) {
            std::vector<Bytes> cut = set;
            cut[v].resize(q);
            Expect expect = AnyFailure();
            if (v == 0 && q < kSpanMarkerSize) expect = Fails({msg::kExtendedLocalSignature});
            if (v == 2) {
                // Found only while the end record is whole; its comment is
                // then short. A record right at the end is taken as it is,
                // anything else after it is reported first.
                if (q < endInLast + kEndRecordSize) {
                    expect = Fails({msg::kNthDiskInSet});
                } else if (q == endInLast + kEndRecordSize) {
                    expect = Fails({msg::kReadArchiveComment});
                } else {
                    expect = Fails({msg::kIncorrectDataAtEnd, msg::kReadArchiveComment});
                }
            }
            const std::string input = "volume " + std::to_string(v) + " cut at " + std::to_string(q);
            problems.Add(input, JoinNumbered(cut, expect));
            const bool noEnd = expect.errors == std::vector<std::int32_t>{msg::kNthDiskInSet};
            problems.Add(input + " on floppies", JoinFloppies(cut, noEnd ? Fails({msg::kUserCanceled}) : expect));
        }
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileSetTest, ExtremeValuesInEveryFieldFailCleanlyOrJoinToWhatTheSetHolds) {
    Problems problems;
    for (const Bytes& archive : {RichArchive(), PlainArchive()}) {
        const StreamLayout at = LayoutOf(archive);
        const std::vector<Bytes> set = CutAt(archive, {at.entries[1].header, at.centralHeaders[1]});
        for (const RecordPlace& r : RecordsOf(archive)) {
            for (const Field& f : Fields()) {
                if (f.kind != r.kind) continue;
                std::vector<Bytes> volumes = set;
                const std::size_t streamAt = r.at + kSpanMarkerSize + f.offset;
                const std::uint32_t original = ReadField(AtStream(volumes, streamAt), f.width);
                for (std::uint32_t value : HostileValues(f.width, original, archive.size())) {
                    WriteStreamField(volumes, streamAt, f.width, value);
                    Bytes expected = archive;
                    if (f.join == JoinUse::Copied) WriteField(&expected[r.at + f.offset], f.width, value);
                    Expect expect = JoinedOrFails(expected);
                    if (f.join == JoinUse::CommentLength) {
                        // A shorter comment leaves the rest behind as surplus data.
                        expect = AnyFailure();
                        if (value <= r.rest) {
                            expected.resize(r.at + kEndRecordSize + value);
                            WriteField(&expected[r.at + f.offset], f.width, value);
                            expect = JoinedOrFails(expected);
                        }
                    }
                    const std::string input = std::string(f.name) + " at " + std::to_string(r.at) + " = " + Hex(value);
                    problems.Add(input, JoinNumbered(volumes, expect));
                    problems.Add(input + " on floppies", JoinFloppies(volumes, expect));
                }
            }
        }
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

// `archive` with Zip64 end records put between its central directory and
// its end record, as writers that always write them do.
Bytes WithZip64(const Bytes& archive) {
    const std::size_t end = RecordsOf(archive).back().at;
    const EndRecord record = EndRecord::Decode(&archive[end]);
    Bytes out(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(end));
    const Bytes zip64 = Zip64EndRecords(record.CentralDirOffset, record.CentralDirSize, record.TotalEntries, end);
    out.insert(out.end(), zip64.begin(), zip64.end());
    out.insert(out.end(), archive.begin() + static_cast<std::ptrdiff_t>(end), archive.end());
    return out;
}

// Its set, cut after the first entry.
std::vector<Bytes> WithZip64EndRecords(const Bytes& archive) {
    const Bytes out = WithZip64(archive);
    const StreamLayout at = LayoutOf(out);
    return CutAt(out, {at.entries[1].header});
}

// What may follow the central directory on the last volume: the end record
// found must be the one there.
TEST_F(HostileSetTest, TheEndRecordFoundMustBeTheOneAfterTheCentralDirectory) {
    // The set of an archive whose comment is `comment`, cut after the first
    // entry and before the end record.
    const auto archiveWithComment = [](const Bytes& comment) {
        return ZipBuilder()
            .Add(Stored("x.txt", Bytes(20, 'x')))
            .Add(Stored("y/", {}))
            .Comment(std::string(comment.begin(), comment.end()))
            .Build();
    };
    const auto setWithComment = [&](const Bytes& comment) {
        const Bytes archive = archiveWithComment(comment);
        const StreamLayout at = LayoutOf(archive);
        return CutAt(archive, {at.entries[1].header, at.endRecord});
    };

    // An end record whose comment holds a copy of it with a comment of its
    // own that ends where the volume does.
    std::vector<Bytes> nested = setWithComment(Bytes(kEndRecordSize + 6, 'q'));
    {
        Bytes& last = nested.back();
        Bytes inner(last.begin(), last.begin() + kEndRecordSize);
        WriteLe16(&inner[20], 6);
        std::copy(inner.begin(), inner.end(), last.begin() + kEndRecordSize);
        const Bytes text = ToBytes("inside");
        std::copy(text.begin(), text.end(), last.begin() + 2 * kEndRecordSize);
    }
    // A comment holding the signature, followed by letters read as counts
    // and offsets far outside the set.
    Bytes stray = ToBytes("ab");
    stray.insert(stray.end(), {0x50, 0x4B, 0x05, 0x06});
    stray.insert(stray.end(), 30, 'z');


    struct Case {
        const char* name;
        std::vector<Bytes> volumes;
        Expect expect;
    };
    const Case cases[] = {
        // The copy names a directory that would end on this volume, where
        // the volume begins with the end record: the end record before it
        // is the set's, and the copy part of its comment.
        {"an end record inside the comment", nested,
         Joined(archiveWithComment(Bytes(nested.back().begin() + kEndRecordSize, nested.back().end())))},
        // Its fields, letters, name no directory that is there: the end
        // record before it is the set's.
        {"a signature inside the comment", setWithComment(stray), Joined(archiveWithComment(stray))},
        // Kept, as the set has them, and describing one volume.
        {"Zip64 end records", WithZip64EndRecords(PlainArchive()), Joined(WithZip64(PlainArchive()))},
        {"Zip64 end records and a comment", WithZip64EndRecords(RichArchive()), Joined(WithZip64(RichArchive()))},
    };
    Problems problems;
    for (const Case& c : cases) problems.Add(c.name, JoinNumbered(c.volumes, c.expect));
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

// Sets that Span writes from an archive of data read from a pipe join again.
TEST_F(HostileSetTest, LocalSizesInAZip64FieldAreTakenFromTheCentralHeader) {
    // An archive of data read from a pipe, as zip writes it: 0xFFFFFFFF in
    // the local sizes with the real ones in a Zip64 extra field, the sizes
    // also in the central header, Zip64 end records before the end record.
    Bytes piped;
    {
        ZipEntrySpec e = Stored("-", Bytes(3000, 's'));
        e.extra = std::string("\x01\x00\x10\x00", 4) + std::string("\xB8\x0B\0\0\0\0\0\0", 8) +
                  std::string("\xB8\x0B\0\0\0\0\0\0", 8);
        piped = ZipBuilder().Add(e).Add(Stored("after", ToBytes("z"))).Build();
        WriteLe32(&piped[18], 0xFFFFFFFFu);
        WriteLe32(&piped[22], 0xFFFFFFFFu);
    }

    EXPECT_EQ(JoinNumbered(WithZip64EndRecords(piped), Joined(WithZip64(piped))), "");
    // Its set as Span writes it.
    Fresh();
    sim.PutFile("C:\\piped.zip", piped);
    ASSERT_EQ(spanning.Span("C:\\piped.zip", "C:\\sets\\arch.zip"), QZS_RESULT_OK);
    host.progress.clear();
    sim.cursorChanges.clear();
    EXPECT_EQ(Judge(Join(NumberedName(0), kOut), Joined(piped)), "");
}

// Local and central headers are paired by name; names that do not pair up
// must never leave an entry out of the archive or point at another's data.
TEST_F(HostileSetTest, NamesThatDoNotPairUp) {
    struct Case {
        const char* name;
        NameEdit edit;
        bool joins;  // else 366
    };
    const Case cases[] = {
        {"a central name that no local header carries", {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txu", "c.txt"}, {0, 1, 2}},
         false},
        {"two central headers of one name", {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "a.txt", "c.txt"}, {0, 1, 2}}, false},
        {"two local headers of one name", {{"a.txt", "a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {0, 1, 2}}, false},
        {"the directory in another order than the entries",
         {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {2, 0, 1}}, true},
        {"the directory in another order, two entries of one name",
         {{"a.txt", "a.txt", "c.txt"}, {"a.txt", "a.txt", "c.txt"}, {1, 2, 0}}, true},
    };
    Problems problems;
    for (const Case& c : cases) {
        const Bytes archive = ArchiveWithNames(c.edit);
        const StreamLayout at = LayoutOf(archive);
        problems.Add(c.name, JoinNumbered(CutAt(archive, {at.entries[1].header, at.centralHeaders[1]}),
                                          c.joins ? Joined(archive) : Fails({msg::kLocalHeaderNotFound})));
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileSetTest, VolumesMissingDoubledSwappedOrRenamed) {
    const Bytes archive = RichArchive();
    const StreamLayout at = LayoutOf(archive);
    const std::vector<Bytes> set = CutAt(archive, {at.entries[1].header, at.centralHeaders[1]});
    struct Case {
        const char* name;
        std::function<void(HostileSetTest&)> damage;  // run on the files of the set
        Expect expect;
    };
    auto put = [](std::int32_t v, Bytes bytes) {
        return [v, bytes](HostileSetTest& t) { t.sim.PutFile(t.NumberedName(v), bytes); };
    };
    auto remove = [](std::int32_t v) {
        return [v](HostileSetTest& t) { t.sim.DeleteFile(t.NumberedName(v)); };
    };
    auto rename = [](std::int32_t v, std::string to) {
        return [v, to](HostileSetTest& t) {
            const Bytes bytes = *t.sim.FileContent(t.NumberedName(v));
            t.sim.DeleteFile(t.NumberedName(v));
            t.sim.PutFile(to, bytes);
        };
    };
    Bytes wrongMarker = set[0];
    WriteLe32(wrongMarker.data(), kLocalHeaderSignature);
    Bytes markerOnly(set[0].begin(), set[0].begin() + kSpanMarkerSize);
    Bytes twoMarkers = set[0];
    twoMarkers.insert(twoMarkers.begin() + kSpanMarkerSize, set[0].begin(), set[0].begin() + kSpanMarkerSize);

    const Case cases[] = {
        {"first volume missing", remove(0), Fails({msg::kInputFileDoesNotExist})},
        {"volume where the directory begins missing", remove(1), Fails({msg::kInputFileDoesNotExist})},
        {"first volume in place of the second", put(1, set[0]), AnyFailure()},
        {"last volume in place of the second", put(1, set[2]), AnyFailure()},
        {"second volume in place of the first", put(0, set[1]), Fails({msg::kExtendedLocalSignature})},
        {"first and second swapped",
         [&](HostileSetTest& t) {
             put(0, set[1])(t);
             put(1, set[0])(t);
         },
         AnyFailure()},
        // The file given as the last one holds no end record.
        {"second and last swapped",
         [&](HostileSetTest& t) {
             put(1, set[2])(t);
             put(2, set[1])(t);
         },
         Fails({msg::kNthDiskInSet})},
        {"second volume under another stem", rename(1, "C:\\sets\\other002.zip"),
         Fails({msg::kInputFileDoesNotExist})},
        {"second volume under another extension", rename(1, "C:\\sets\\arch002.z02"),
         Fails({msg::kInputFileDoesNotExist})},
        {"second volume empty", put(1, {}), AnyFailure()},
        {"a plain archive as the first volume", put(0, archive), Fails({msg::kExtendedLocalSignature})},
        {"first volume begins with a local header", put(0, wrongMarker), Fails({msg::kExtendedLocalSignature})},
        {"first volume holds the marker only", put(0, markerOnly), AnyFailure()},
        {"marker written twice", put(0, twoMarkers), Fails({msg::kLocalHeaderSignature})},
        // Files named like volumes after the last are never read.
        {"a further volume after the last",
         [&](HostileSetTest& t) {
             put(3, set[0])(t);
             put(4, archive)(t);
         },
         Joined(archive)},
    };
    Problems problems;
    for (const Case& c : cases) {
        Fresh();
        PutNumbered(set);
        c.damage(*this);
        problems.Add(c.name, Judge(Join(NumberedName(2), kOut), c.expect));
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

// On swapped disks the library knows a volume by its label (volume 0 also
// by the bytes it begins with) and keeps asking until the wanted one is in
// the drive; the host here gives up after a number of questions, as a user
// would.
TEST_F(HostileSetTest, DisksThatAreNotTheOnesAskedForAreNeverTaken) {
    const Bytes archive = RichArchive();
    const StreamLayout at = LayoutOf(archive);
    const std::vector<Bytes> set = CutAt(archive, {at.entries[1].header, at.centralHeaders[1]});
    struct Disk {
        std::string label;
        std::string file;  // the name the volume is stored under
        Bytes bytes;
    };
    struct Case {
        const char* name;
        std::vector<Disk> disks;             // offered for volume 1, 2, 3 in that order
        std::vector<std::int32_t> errors;    // reports (341 repeats as often as it is met)
        bool joined;
    };
    const auto label = [](std::int32_t v) { return VolumeLabelFor(v); };
    const std::string file = "A:\\arch.zip";
    const Case cases[] = {
        {"the set as it should be", {{label(0), file, set[0]}, {label(1), file, set[1]}, {label(2), file, set[2]}},
         {}, true},
        {"first disk without a label", {{"", file, set[0]}, {label(1), file, set[1]}, {label(2), file, set[2]}},
         {}, true},
        {"second disk labelled as the first",
         {{label(0), file, set[0]}, {label(0), file, set[1]}, {label(2), file, set[2]}},
         {msg::kUserCanceled}, false},
        {"second disk without a label", {{label(0), file, set[0]}, {"", file, set[1]}, {label(2), file, set[2]}},
         {msg::kUserCanceled}, false},
        {"second disk holds the volume under another name",
         {{label(0), file, set[0]}, {label(1), "A:\\other.zip", set[1]}, {label(2), file, set[2]}},
         {msg::kInputFileDoesNotExist}, false},
        {"second disk holds the first volume",
         {{label(0), file, set[0]}, {label(1), file, set[0]}, {label(2), file, set[2]}}, {}, false},
        {"contents of the second and last disks swapped",
         {{label(0), file, set[0]}, {label(1), file, set[2]}, {label(2), file, set[1]}}, {msg::kUserCanceled}, false},
        {"contents of the first and second disks swapped",
         {{label(0), file, set[1]}, {label(1), file, set[0]}, {label(2), file, set[2]}}, {}, false},
        {"first disk without a label holds no marker",
         {{"", file, set[1]}, {label(1), file, set[1]}, {label(2), file, set[2]}}, {msg::kUserCanceled}, false},
    };
    Problems problems;
    for (const Case& c : cases) {
        host.progress.clear();
        host.messages.clear();
        sim.cursorChanges.clear();
        sim.DeleteFile(kOut);
        std::vector<sim::DiskId> ids;
        for (const Disk& d : c.disks) {
            ids.push_back(sim.NewDisk(sim::kFloppyBytes, d.label));
            sim.Insert('A', ids.back());
            sim.PutFile(d.file, d.bytes);
        }
        int asked = 0;
        host.answer = [&](const PromptEvent& e) {
            if (++asked > 12) return kAnswerCancel;
            const std::size_t wanted = e.kind == kPromptInsertLastDisk ? ids.size() : static_cast<std::size_t>(e.number);
            if (wanted < 1 || wanted > ids.size()) return kAnswerCancel;
            sim.Insert('A', ids[wanted - 1]);
            return kAnswerOk;
        };
        sim.Insert('A', ids.back());
        const std::int32_t result = Join(file, kOut);
        std::vector<std::int32_t> errors = ErrorCodes();
        // Asking again after a disk without the file is the design; how
        // often depends on the host.
        if (c.errors == std::vector<std::int32_t>{msg::kInputFileDoesNotExist}) {
            bool asked = errors.size() > 1 && errors.back() == msg::kUserCanceled;
            for (std::size_t i = 0; i + 1 < errors.size(); ++i) asked &= errors[i] == msg::kInputFileDoesNotExist;
            if (asked) errors = {msg::kUserCanceled};
            problems.Add(c.name, asked ? Judge(result, Fails(errors), errors) : "reported " + Codes(errors));
        } else if (c.joined) {
            problems.Add(c.name, Judge(result, Joined(archive)));
        } else if (c.errors.empty()) {
            problems.Add(c.name, Judge(result, AnyFailure()));
        } else {
            problems.Add(c.name, Judge(result, Fails(c.errors)));
        }
    }
    host.answer = [this](const PromptEvent& e) { return SwapDisk(e); };
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileSetTest, NamesOfEightKilobytesToTheLongestJoinWhole) {
    Problems problems;
    for (std::size_t length : {8191u, 8192u, 8193u, 65535u}) {
        std::string name(length, 'n');
        name.front() = 'L';
        ZipEntrySpec longest = Stored(name, Bytes(100, 'd'));
        longest.extra = std::string(1000, 'e');
        longest.comment = "c";
        const Bytes archive = ZipBuilder().Add("before.txt", "b").Add(longest).Add("after.txt", "a").Build();
        const StreamLayout at = LayoutOf(archive);
        // The long header begins a volume, the long central header another.
        const std::vector<Bytes> set = CutAt(archive, {at.entries[1].header, at.centralHeaders[1]});
        problems.Add("name of " + std::to_string(length), JoinNumbered(set, Joined(archive)));
        // Its name cut short by the end of its volume.
        problems.Add("name of " + std::to_string(length) + " cut",
                     JoinNumbered(CutAt(archive, {at.entries[1].header + kLocalHeaderSize + length / 2}),
                                  Fails({msg::kReadLocalFileName})));
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

}  // namespace
}  // namespace qzs::test
