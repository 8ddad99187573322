// Span and IsLast given damaged and hostile archives: cut short at every
// byte, cut inside every record with the end record kept, extreme values in
// every field, signatures inside the archive comment, records between the
// central directory and the end record, names around the size of the copy
// buffer. Every run must end with the message its damage calls for, or at
// least with a clear error, leaving every file closed; a run that succeeds
// must have written a sound set of exactly the archive it was given.
#include <optional>
#include <set>

#include "support/SpanSetCheck.h"
#include "unit/robustness/HostileInputs.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

using namespace hostile;

// What Span may end with when a source is damaged in a way no message
// names exactly: a reading or layout failure, or a record larger than any
// volume (350).
const std::set<std::int32_t> kSpanFailures = {
    msg::kSeekError,           msg::kWriteError,           msg::kReadCentralDirectory,
    msg::kReadLocalHeader,     msg::kReadCentralHeader,    msg::kLocalHeaderSignature,
    msg::kCentralHeaderSignature, msg::kReadLocalFileName, msg::kReadCentralFileName,
    msg::kReadLocalExtraField, msg::kReadCentralExtraField, msg::kDataDescriptor,
    msg::kReadZippedData,      msg::kReadFileComment,      msg::kReadArchiveComment,
    msg::kLocalHeaderNotFound, msg::kNotAValidZip};

// The volume limit of the numbered sets written here: every small archive
// below spreads over a few volumes.
constexpr std::int32_t kVolumeLimit = 150;

// What a Span run must give: a sound set of `source` (the archive the set
// must hold, which may differ from the file given when part of it is not
// taken), exactly these reports of a failure, or (where the damage leaves
// the message open) either.
struct Expect {
    std::optional<Bytes> source;
    std::vector<std::int32_t> errors;  // the reports, of a success too
    bool eitherWay = false;
};
Expect Spanned(Bytes source, std::vector<std::int32_t> reports = {}) {
    return {std::move(source), std::move(reports), false};
}
Expect Fails(std::vector<std::int32_t> errors) { return {std::nullopt, std::move(errors), false}; }
Expect SpannedOrFails(Bytes source) { return {std::move(source), {}, true}; }
Expect AnyFailure() { return {std::nullopt, {}, true}; }

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An extra field and an entry comment, sizes in a data descriptor, an empty
// entry and an archive comment; no stray signature in any of it.
Bytes RichArchive() {
    ZipEntrySpec a;
    a.name = "a.txt";
    a.data = Bytes(40, 'a');
    a.extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
    a.comment = "first";
    ZipEntrySpec b;
    b.name = "b.bin";
    b.data = Bytes(30, 'b');
    b.dataDescriptor = true;
    b.zeroLocalSizes = true;
    return ZipBuilder().Add(a).Add(b).Add("c", "").Comment("note").Build();
}

class HostileArchiveTest : public SpanFixture {
protected:
    HostileArchiveTest() { SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, kVolumeLimit); }

    void Fresh() {
        // The label a run on floppies leaves behind would choose the message
        // for a source without an end record on C:.
        spanning.VolumeLabel.clear();
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
        sim.cursorChanges.clear();
        for (int v = 0; v < 40; ++v) {
            char digits[4];
            std::snprintf(digits, sizeof digits, "%03d", v + 1);
            sim.DeleteFile(std::string("D:\\sets\\backup") + digits + ".zip");
        }
    }

    // Spans `source` to numbered volumes and says what was wrong with the
    // outcome ("" when nothing).
    std::string SpanAndJudge(const Bytes& source, const Expect& expect, bool floppies = false) {
        Fresh();
        PutSource(source);
        inserted.clear();
        // A writer that asked for disk after disk would never end with the
        // fixture's host, which always has a fresh one.
        int asked = 0;
        host.answer = [&](const PromptEvent& e) { return ++asked > 30 ? kAnswerCancel : Answer(e); };
        if (floppies) {
            floppyCapacity = kVolumeLimit;
            SetInt(QZS_PROPERTY_MIN_FREE_SPACE, 0);
        }
        const std::int32_t result = SpanTo(floppies ? kFloppyTarget : kNumberedTarget);
        const std::vector<Bytes> volumes = floppies ? FloppyVolumes() : NumberedVolumes();
        floppyCapacity = sim::kFloppyBytes;
        SetInt(QZS_PROPERTY_MIN_FREE_SPACE, 65535);
        host.answer = [this](const PromptEvent& e) { return Answer(e); };
        std::string problem;
        const auto fail = [&](const std::string& what) { problem += (problem.empty() ? "" : "; ") + what; };
        const std::vector<std::int32_t> errors = ErrorCodes();
        if (host.progress.empty() || host.progress.back().code != QZS_PROGRESS_END) fail("no final progress event");
        if (sim.OpenHandleCount() != 0) fail("files left open");
        if (spanning.InputFile != kNoFile || spanning.OutputFile != kNoFile) fail("file fields not reset");
        if (spanning.SpanActive) fail("still active");
        if (sim.cursorChanges.empty() || sim.cursorChanges.back() != Cursor::Default) fail("cursor not reset");

        if (result == QZS_RESULT_OK) {
            if (!expect.source) return problem + "succeeded, expected " + Codes(expect.errors);
            for (const std::string& p : CheckSpanSet(*expect.source, volumes, kVolumeLimit).problems) {
                fail("unsound set: " + p);
            }
            for (std::int32_t e : errors) {
                if (e != msg::kIncorrectDataAtEnd) fail("success reported " + std::to_string(e));
            }
            if (!expect.eitherWay && errors != expect.errors) fail("reported " + Codes(errors));
            return problem;
        }
        if (result != QZS_RESULT_FAILED) fail("result " + std::to_string(result));
        if (!expect.eitherWay) {
            if (expect.source || errors != expect.errors) {
                fail("reported " + Codes(errors) + ", expected " +
                     (expect.source ? std::string("success") : Codes(expect.errors)));
            }
            return problem;
        }
        if (errors.empty() || kSpanFailures.count(errors.back()) == 0) fail("ended with " + Codes(errors));
        for (std::size_t i = 0; i + 1 < errors.size(); ++i) {
            if (errors[i] != msg::kIncorrectDataAtEnd) fail("reported " + Codes(errors));
        }
        return problem;
    }

    // IsLast on `file`, with the reports it must make.
    std::string IsLastJudge(const Bytes& file, bool expected, const std::vector<std::int32_t>& reports) {
        Fresh();
        sim.PutFile("C:\\probe.zip", file);
        const bool answer = spanning.IsLast("C:\\probe.zip");
        std::string problem;
        if (answer != expected) problem += std::string("IsLast answered ") + (answer ? "true" : "false");
        if (ErrorCodes() != reports) problem += " reported " + Codes(ErrorCodes());
        if (sim.OpenHandleCount() != 0 || spanning.InputFile != kNoFile) problem += " file left open";
        return problem;
    }
};

TEST_F(HostileArchiveTest, ASourceCutShortAtEveryByteIsRefusedByTheMessageOfWhatIsMissing) {
    const Bytes archive = RichArchive();
    const std::size_t end = RecordsOf(archive).back().at;
    const std::size_t whole = end + kEndRecordSize;  // the end record, without its comment
    Problems problems;
    for (std::size_t p = 0; p < archive.size(); ++p) {
        const Bytes cut = Slice(archive, 0, p);
        const std::string input = "cut at " + std::to_string(p);
        if (p < whole) {
            // No end record: nothing is written.
            problems.Add(input, SpanAndJudge(cut, Fails({msg::kNotAValidZip})));
            problems.Add(input, IsLastJudge(cut, false, {}));
        } else if (p == whole) {
            // A record at the very end is taken as it is; its comment is missing.
            problems.Add(input, SpanAndJudge(cut, Fails({msg::kReadArchiveComment})));
            problems.Add(input, IsLastJudge(cut, true, {}));
        } else {
            // Found by the search, with a comment that runs past the end.
            problems.Add(input, SpanAndJudge(cut, Fails({msg::kIncorrectDataAtEnd, msg::kReadArchiveComment})));
            problems.Add(input, IsLastJudge(cut, true, {msg::kIncorrectDataAtEnd}));
        }
    }
    problems.Add("whole", SpanAndJudge(archive, Spanned(archive)));
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileArchiveTest, ASourceCutInsideEveryRecordWithItsEndRecordKeptFailsCleanly) {
    const Bytes archive = RichArchive();
    const std::size_t end = RecordsOf(archive).back().at;
    const Bytes tail = Slice(archive, end, archive.size());
    Problems problems;
    for (std::size_t p = 0; p < end; ++p) {
        const Bytes source = Concat(Slice(archive, 0, p), tail);
        problems.Add("body cut at " + std::to_string(p), SpanAndJudge(source, AnyFailure()));
        problems.Add("body cut at " + std::to_string(p), IsLastJudge(source, true, {}));
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileArchiveTest, ExtremeValuesInEveryFieldFailCleanlyOrGiveASoundSet) {
    const Bytes archive = RichArchive();
    Problems problems;
    for (const RecordPlace& r : RecordsOf(archive)) {
        for (const Field& f : Fields()) {
            if (f.kind != r.kind) continue;
            Bytes source = archive;
            std::uint8_t* at = &source[r.at + f.offset];
            for (std::uint32_t value : HostileValues(f.width, ReadField(at, f.width), archive.size())) {
                WriteField(at, f.width, value);
                // Fields that Span rewrites must not reach the set; the others
                // are copied as they are.
                Expect expect = SpannedOrFails(f.spanRewrites ? archive : source);
                if (f.join == JoinUse::CommentLength) {
                    // A shorter comment leaves the rest of it behind.
                    expect = AnyFailure();
                    if (value <= r.rest) {
                        Bytes taken = Slice(source, 0, r.at + kEndRecordSize + value);
                        expect = SpannedOrFails(taken);
                    }
                }
                const std::string input = std::string(f.name) + " at " + std::to_string(r.at) + " = " + Hex(value);
                problems.Add(input, SpanAndJudge(source, expect));
                problems.Add(input + " on floppies", SpanAndJudge(source, expect, true));
            }
        }
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileArchiveTest, WhatFollowsTheCentralDirectoryDecidesNothingButTheEndRecordTaken) {
    const Bytes archive = RichArchive();
    const std::size_t end = RecordsOf(archive).back().at;
    const EndRecord record = EndRecord::Decode(&archive[end]);
    const Bytes body = Slice(archive, 0, end);
    const Bytes endRecord = Slice(archive, end, end + kEndRecordSize);

    // An end record whose comment holds a second one, with a comment that
    // ends exactly where the file does: the one nearest the end is taken,
    // its comment is what follows it.
    Bytes inner = endRecord;
    WriteLe16(&inner[20], 6);
    const Bytes innerComment = ToBytes("inside");
    Bytes outer = endRecord;
    WriteLe16(&outer[20], static_cast<std::uint16_t>(inner.size() + innerComment.size()));
    const Bytes nested = Concat(Concat(Concat(body, outer), inner), innerComment);

    // A comment holding the signature and little else.
    Bytes stray = Concat(body, endRecord);
    const Bytes strayComment = Concat(ToBytes("ab"), Concat(Bytes{0x50, 0x4B, 0x05, 0x06}, Bytes(30, 'z')));
    WriteLe16(&stray[end + 20], static_cast<std::uint16_t>(strayComment.size()));
    stray = Concat(stray, strayComment);

    const Bytes zip64 = Concat(Concat(body, Zip64EndRecords(record.CentralDirOffset, record.CentralDirSize,
                                                            record.TotalEntries, end)),
                               Slice(archive, end, archive.size()));

    struct Case {
        const char* name;
        Bytes source;
        Expect expect;
    } cases[] = {
        // The record inside names a directory that would end where it
        // begins, which it does not: the outer one is the archive's end.
        {"an end record inside the comment", nested, Spanned(nested)},
        // Its counts are letters: far more entries than the directory holds.
        {"a signature inside the comment", stray, Spanned(stray)},
        // Copied, and the comment is still the one after the end record.
        {"Zip64 end records before the end record", zip64, Spanned(zip64)},
    };
    Problems problems;
    for (const Case& c : cases) problems.Add(c.name, SpanAndJudge(c.source, c.expect));
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

// The volumes of a set given to Span as its source: the first volume
// alone is recognised by its marker, a one-volume set is found but does not
// begin with a local header, any other volume is no archive.
TEST_F(HostileArchiveTest, VolumesOfASetAsTheSource) {
    const Bytes archive = RichArchive();
    const StreamLayout at = LayoutOf(archive);
    const std::vector<Bytes> set = CutAt(archive, {at.entries[1].header, at.centralHeaders[1]});
    const std::vector<Bytes> whole = CutAt(archive, {});
    struct Case {
        const char* name;
        Bytes source;
        std::vector<std::int32_t> errors;
    } cases[] = {
        {"first volume", set[0], {msg::kFirstFileInSet}},
        {"middle volume", set[1], {msg::kNotAValidZip}},
        {"last volume", set[2], {msg::kLocalHeaderSignature}},
        {"a set of one volume", whole[0], {msg::kLocalHeaderSignature}},
    };
    Problems problems;
    for (const Case& c : cases) problems.Add(c.name, SpanAndJudge(c.source, Fails(c.errors)));
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

// Central headers are paired with local headers by name; a name with no
// local header fails, and two central headers of one name both point at
// the first local header of it, the rule the format's readers follow too.
TEST_F(HostileArchiveTest, CentralNamesThatDoNotPairUp) {
    struct Case {
        const char* name;
        NameEdit edit;
        bool spans;  // else 366
    };
    const Case cases[] = {
        {"two local headers of one name", {{"a.txt", "a.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {0, 1, 2}}, false},
        {"a central name of another entry's local header",
         {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "c.txt", "c.txt"}, {0, 1, 2}}, true},
        {"the directory in another order than the entries",
         {{"a.txt", "b.txt", "c.txt"}, {"a.txt", "b.txt", "c.txt"}, {2, 0, 1}}, true},
        {"the directory in another order, two entries of one name",
         {{"a.txt", "a.txt", "c.txt"}, {"a.txt", "a.txt", "c.txt"}, {1, 2, 0}}, true},
    };
    Problems problems;
    for (const Case& c : cases) {
        const Bytes archive = ArchiveWithNames(c.edit);
        problems.Add(c.name, SpanAndJudge(archive, c.spans ? Spanned(archive) : Fails({msg::kLocalHeaderNotFound})));
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

TEST_F(HostileArchiveTest, NamesAroundTheCopyBufferSizeAreSpannedWhole) {
    Problems problems;
    for (std::size_t length : {8191u, 8192u, 8193u}) {
        ZipEntrySpec e;
        e.name = std::string(length, 'n');
        e.data = Bytes(100, 'd');
        e.comment = "c";
        const Bytes archive = ZipBuilder().Add("before.txt", "b").Add(e).Add("after.txt", "a").Build();
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 0);
        problems.Add("numbered, name of " + std::to_string(length), SpanAndJudge(archive, Spanned(archive)));
        // On floppies that hold little more than the name: every header with
        // its name begins a new disk.
        inserted.clear();
        host.messages.clear();
        floppyCapacity = 20000;
        SetInt(QZS_PROPERTY_MIN_FREE_SPACE, 0);
        PutSource(archive);
        const std::int32_t result = SpanTo(kFloppyTarget);
        std::string problem = result == QZS_RESULT_OK ? "" : "floppies failed with " + Codes(ErrorCodes());
        for (const std::string& p : CheckSpanSet(archive, FloppyVolumes(), 0).problems) problem += "; " + p;
        problems.Add("floppies, name of " + std::to_string(length), problem);
        floppyCapacity = sim::kFloppyBytes;
        SetInt(QZS_PROPERTY_MIN_FREE_SPACE, 65535);
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, kVolumeLimit);
    }
    EXPECT_TRUE(problems.Empty()) << problems.Report();
}

}  // namespace
}  // namespace qzs::test
