// The check of archives and sets: a sound one passes with every entry told
// of, and each kind of damage is found and named by the volumes and the
// entry where it lies: bit rot, swapped volumes, a volume of another set of
// the same layout, local headers that disagree with the directory, bytes
// that belong to no entry, overlapping entries and a deflate bomb. Entries
// that cannot be decompressed are told of but fail nothing.
#include <numeric>
#include <set>

#include "unit/verify/VerifyFixture.h"

namespace qzs::test {
namespace {

// Text that deflates well, of about n bytes.
Bytes Text(std::size_t n, std::uint32_t seed) {
    static const char* const kWords[] = {"volume ", "disk ", "archive ", "entry ", "span ", "join ", "check "};
    Bytes out;
    // A linear congruential generator, wrapping at 32 bits, makes the text the same for the same
    // seed. The word is picked from the upper bits, since the low bits of such a generator repeat
    // after short periods.
    std::uint32_t x = seed;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const std::string word = kWords[(x >> 16) % 7];
        out.insert(out.end(), word.begin(), word.end());
    }
    // The last word may run past n, so the text is cut to exactly n bytes.
    out.resize(n);
    return out;
}

// Some of everything: stored and deflated entries, sizes in a data
// descriptor, an empty entry, a last entry that is stored. Archives of
// another seed have the same names and layout but other data and times.
Bytes MixedArchive(std::uint32_t seed = 1) {
    // Gives every entry a time that follows the seed, so that archives of two seeds differ in
    // their headers as well as in their data: seed 1 gives 0x6001.
    const auto dated = [seed](ZipEntrySpec e) {
        e.modTime = static_cast<std::uint16_t>(0x6000 + seed);
        return e;
    };
    // The damage cases address entries by their place here (0 is a.txt, 2 described.bin, 3 empty,
    // 5 z.txt), so a new entry has to go last or those indexes must follow.
    return ZipBuilder()
        .Add(dated(Stored("a.txt", PatternBytes(5000, seed))))
        .Add(dated(Deflated("deflated/text.txt", Text(40000, seed))))
        .Add(dated(Described("described.bin", PatternBytes(3000, seed + 1), true)))
        .Add(dated(Stored("empty", {})))
        .Add(dated(Deflated("deflated/rand.bin", PatternBytes(20000, seed + 2))))
        .Add(dated(Stored("z.txt", PatternBytes(700, seed + 3))))
        .Build();
}

// Where entry i's bytes lie in the archive (not the stream of a set).
StreamLayout::Entry EntryIn(const Bytes& archive, std::size_t i) {
    // LayoutOf counts positions with the span marker in front, so each is moved back by the
    // marker's size to index the plain archive. An index past the last entry throws.
    StreamLayout::Entry e = LayoutOf(archive).entries.at(i);
    e.header -= kSpanMarkerSize;
    e.data -= kSpanMarkerSize;
    e.end -= kSpanMarkerSize;
    return e;
}
// The same shift as in EntryIn, for the central directory header of entry i.
std::size_t CentralHeaderOf(const Bytes& archive, std::size_t i) {
    return LayoutOf(archive).centralHeaders.at(i) - kSpanMarkerSize;
}

// count bytes inserted at p, with every offset after it moved on.
Bytes Inserted(Bytes archive, std::size_t p, std::size_t count) {
    // The layout is taken and the offsets are patched before the bytes go in, because the
    // insertion makes every later position in the layout stale.
    const StreamLayout layout = LayoutOf(archive);
    for (std::size_t c : layout.centralHeaders) {
        // Offset 42 of a central header holds the 32-bit position of its local header. Zip64
        // offsets are not followed, so the archive must not use them.
        std::uint8_t* offset = &archive[c - kSpanMarkerSize + 42];
        // A header exactly at p moves too, hence >=. With 7 bytes put in before entry 1, entry 0
        // keeps its offset and all later entries gain 7.
        if (ReadLe32(offset) >= p) WriteLe32(offset, static_cast<std::uint32_t>(ReadLe32(offset) + count));
    }
    // Offset 16 of the end record is the start of the central directory. It is moved without a
    // test, so p must not lie after that start.
    std::uint8_t* directory = &archive[layout.endRecord - kSpanMarkerSize + 16];
    WriteLe32(directory, static_cast<std::uint32_t>(ReadLe32(directory) + count));
    archive.insert(archive.begin() + static_cast<std::ptrdiff_t>(p), count, 0x5A);
    return archive;
}

using Seen = VerifyFixture::Seen;

class VerifyTest : public VerifyFixture {
protected:
    // What a host must see of any check: the end event last, nothing left open.
    void ExpectCleanEnd() {
        // A failed ASSERT leaves only this helper, not the test that called it; it keeps back()
        // from being called on an empty list.
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress.back().code, QZS_PROGRESS_END);
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_EQ(spanning.InputFile, kNoFile);
        ASSERT_FALSE(sim.cursorChanges.empty());
        EXPECT_EQ(sim.cursorChanges.back(), Cursor::Default);
    }
    // Forgets what earlier checks recorded and removes numbered volumes 0 to 19, so a shorter set
    // is not followed by leftovers of a longer one. Properties, callbacks and cancelWhen stay as
    // they were.
    void Fresh() {
        host.progress.clear();
        host.messages.clear();
        host.prompts.clear();
        host.findings.clear();
        for (std::int32_t v = 0; v < 20; ++v) sim.DeleteFile(NumberedName(v));
    }
    std::int32_t CheckNumbered(const std::vector<Bytes>& volumes) {
        // Fresh deletes the numbered files, so it has to come before the volumes are put.
        Fresh();
        return Check(PutNumbered(volumes));
    }
    std::int32_t CheckFloppies(const std::vector<Bytes>& volumes) {
        Fresh();
        PutFloppies(volumes);
        return Check("A:\\arch.zip");
    }
};

// Checks each archive in three forms: whole, as numbered files and on floppies. The expected
// counts and sizes come from the archive's own records, so they hold for all three.
TEST_F(VerifyTest, SoundArchivesAndSetsPassWithEveryEntryToldOf) {
    std::vector<NamedArchive> archives = VariedArchives();
    archives.push_back({"stored and deflated", MixedArchive()});

    for (const NamedArchive& a : archives) {
        SCOPED_TRACE(a.name);
        const EndRecord end = EndRecord::Decode(&a.bytes[LayoutOf(a.bytes).endRecord - kSpanMarkerSize]);
        // The sum of the compressed sizes in the central directory. Both the announced total and
        // the bytes reported along the way must come to it.
        std::uint64_t compressed = 0;
        for (std::size_t c : LayoutOf(a.bytes).centralHeaders) {
            compressed += CentralHeader::Decode(&a.bytes[c - kSpanMarkerSize]).CompressedSize;
        }
        const std::vector<Bytes> volumes = CutEvery(a.bytes, 7000);
        for (const char* form : {"archive", "numbered files", "floppies"}) {
            SCOPED_TRACE(form);
            std::int32_t result = 0;
            // The first letter of the form's name picks the branch: a for the whole archive, n for
            // numbered files, anything else for floppies.
            if (form[0] == 'a') {
                Fresh();
                sim.PutFile("C:\\sets\\whole.zip", a.bytes);
                result = Check("C:\\sets\\whole.zip");
            } else {
                result = form[0] == 'n' ? CheckNumbered(volumes) : CheckFloppies(volumes);
            }
            EXPECT_EQ(result, QZS_RESULT_OK);
            EXPECT_TRUE(host.findings.empty()) << host.findings.front().text;
            EXPECT_TRUE(host.Errors().empty()) << host.Errors().front().text;
            const std::vector<std::int32_t> codes = host.ProgressCodes();
            EXPECT_EQ(std::count(codes.begin(), codes.end(), QZS_PROGRESS_ENTRY), end.TotalEntries);
            EXPECT_EQ(host.SumOf(QZS_PROGRESS_BYTES), static_cast<std::int64_t>(compressed));
            EXPECT_EQ(host.SumOf(QZS_PROGRESS_TOTAL_BYTES), static_cast<std::int64_t>(compressed));
            ExpectCleanEnd();
        }
        // Each disk is asked for once, in order, after the one that holds
        // the start of the central directory.
        std::vector<std::int32_t> asked;
        // The floppy form ran last and Fresh cleared the prompts before it, so only its prompts
        // are listed here. The search for 1 skips those made while looking for the directory.
        for (const PromptEvent& p : host.prompts) asked.push_back(p.number);
        const auto first = std::find(asked.begin(), asked.end(), 1);
        std::vector<std::int32_t> inOrder(asked.end() - first);
        std::iota(inOrder.begin(), inOrder.end(), 1);
        if (volumes.size() > 1) {
            EXPECT_EQ(std::vector<std::int32_t>(first, asked.end()), inOrder);
        }
    }
}

TEST_F(VerifyTest, Zip64RecordsAreReadWhereverTheyStand) {
    // Zip64 records everywhere they can be, though nothing needs them.
    ZipEntrySpec wide = Described("wide.bin", PatternBytes(9000, 8), false);
    // The flags put sizes, offsets and disk numbers into Zip64 fields in different mixes, since a
    // reader must take from the extra field just those values that the header marks as moved
    // there.
    wide.zip64Local = true;
    wide.centralUncompressed64 = wide.centralCompressed64 = wide.centralOffset64 = true;
    ZipEntrySpec wideStored = Stored("wide-stored.bin", PatternBytes(3000, 9));
    wideStored.zip64Local = true;
    wideStored.centralOffset64 = wideStored.centralDisk64 = true;
    Zip64EndSpec ends;
    ends.markOffset = ends.markSize = ends.markCounts = true;
    Bytes archive = ZipBuilder().Add(wide).Add(wideStored).Add(Stored("plain", PatternBytes(10, 1))).Zip64End(ends).Build();
    sim.PutFile("C:\\sets\\wide.zip", archive);
    EXPECT_EQ(Check("C:\\sets\\wide.zip"), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors()[0].text);
    EXPECT_TRUE(host.findings.empty());
    const std::vector<std::int32_t> codes = host.ProgressCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), QZS_PROGRESS_ENTRY), 3);

    // The first entry's data follows its header, name and Zip64 field.
    archive[kLocalHeaderSize + 8 + 20 + 4000] ^= 0x10;
    sim.PutFile("C:\\sets\\wide.zip", archive);
    Fresh();
    EXPECT_EQ(Check("C:\\sets\\wide.zip"), QZS_RESULT_FAILED);
    // The flipped bit lies 4000 bytes into the data and touches no header, so the CRC is the one
    // thing that can disagree.
    EXPECT_EQ(Findings(), (std::vector<Seen>{{msg::kCrcDiffers, 1, "wide.bin"}}));
}

// Most cases patch a copy of one sound archive in a single place; the rest build their own. All
// are checked as a single file, which is why every finding names volume 1.
TEST_F(VerifyTest, DamageIsFoundAndNamed) {
    const Bytes base = MixedArchive();
    const auto at = [&](std::size_t i) { return EntryIn(base, i); };
    const auto central = [&](std::size_t i) { return CentralHeaderOf(base, i); };
    // Overwrites four bytes without changing the length, so positions taken from base stay valid
    // in the copy.
    const auto patched32 = [&](std::size_t p, std::uint32_t value) {
        Bytes b = base;
        WriteLe32(&b[p], value);
        return b;
    };
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<Seen> found;
    };
    Bytes rotted = base;
    // Bytes 2000 to 2015 of the 5000 stored in a.txt. The headers and the length stay right, so
    // nothing but the CRC can tell.
    for (std::size_t i = 0; i < 16; ++i) rotted[at(0).data + 2000 + i] ^= 0x5A;
    Bytes renamed = base;
    // Changes the first letter of the name in the local header only. The finding still says
    // described.bin, the name in the central directory.
    renamed[at(2).header + kLocalHeaderSize] = 'D';
    Bytes retimed = base;
    // Offset 10 of a local header is the modification time; the central header keeps 0x6001.
    WriteLe16(&retimed[at(0).header + 10], 0x1234);
    ZipEntrySpec bomb;
    bomb.name = "bomb";
    bomb.method = 8;
    // The stream really inflates to 16 MiB of zeros while its headers claim 1000 bytes, so the
    // check must stop at the claimed size instead of trusting the stream to end.
    bomb.packed = RawDeflate(Bytes(16u << 20, 0), 9);
    bomb.data = Bytes(1000, 0);  // what its headers claim
    ZipEntrySpec encrypted = Stored("secret", PatternBytes(100, 3));
    // Bit 0 of the flags marks an entry as encrypted. The data itself is plain, so the flag alone
    // must decide.
    encrypted.flags = 1;
    ZipEntrySpec bzip2 = Stored("other", PatternBytes(100, 4));
    // Method 12 is bzip2. The bytes are no bzip2 stream, which does not matter as long as the
    // check leaves them alone.
    bzip2.method = 12;
    bzip2.packed = bzip2.data;
    // Two central headers for one local header: the local header of the
    // second is then no entry's.
    Bytes doubled = base;
    // The entry named empty now points at the header of described.bin and so overlaps it. Its own
    // local header is claimed by nobody, which gives the second finding.
    WriteLe32(&doubled[central(3) + 42], static_cast<std::uint32_t>(at(2).header));
    // The last entry claims 100 bytes more than lie before the directory.
    Bytes tooLong = base;
    // These are the compressed and uncompressed sizes in the local header (18, 22) and the central
    // one (20, 24). All four must change together, or the headers would disagree first. z.txt has
    // 700 bytes, so 800 reaches 100 into the directory.
    for (std::size_t p : {at(5).header + 18, at(5).header + 22, central(5) + 20, central(5) + 24}) {
        WriteLe32(&tooLong[p], 800);
    }
    // Findings are compared in order, so each list is also the order in which they must be told. A
    // wrong central CRC gives two: it disagrees with the local header, then with the data. The
    // descriptor case patches the CRC, which begins 12 bytes before the entry's end.
    const std::vector<Case> cases = {
        {"16 bytes of bit rot in stored data", rotted, {{msg::kCrcDiffers, 1, "a.txt"}}},
        {"a local header that names another entry", renamed,
         {{msg::kLocalHeaderOfOther, 1, "described.bin"}}},
        {"a local header of another time", retimed, {{msg::kLocalHeaderDisagrees, 1, "a.txt"}}},
        {"a central CRC that is not the data's", patched32(central(0) + 16, 0x12345678),
         {{msg::kLocalHeaderDisagrees, 1, "a.txt"}, {msg::kCrcDiffers, 1, "a.txt"}}},
        {"a data descriptor that disagrees", patched32(at(2).end - 12, 0x12345678),
         {{msg::kDescriptorDisagrees, 1, "described.bin"}}},
        {"a deflate bomb", ZipBuilder().Add(bomb).Add(Stored("after", PatternBytes(10, 1))).Build(),
         {{msg::kInflatesPastSize, 1, "bomb"}}},
        {"bytes between two entries", Inserted(base, at(1).header, 7), {{msg::kBelongsToNoEntry, 1, "-"}}},
        {"two central headers for one local header", doubled,
         {{msg::kOverlapsEntryBefore, 1, "empty"}, {msg::kBelongsToNoEntry, 1, "-"}}},
        {"an entry that runs into the central directory", tooLong,
         {{msg::kRunsIntoCentralDirectory, 1, "z.txt"}}},
        {"a central header that points at no local header",
         patched32(central(5) + 42, static_cast<std::uint32_t>(at(5).header + 2)),
         {{msg::kBelongsToNoEntry, 1, "-"}, {msg::kNoLocalHeader, 1, "z.txt"}}},
        {"stored sizes that differ", patched32(central(0) + 24, 4999),
         {{msg::kLocalHeaderDisagrees, 1, "a.txt"}, {msg::kSizeDiffers, 1, "a.txt"}}},
        {"an encrypted entry and one of another method", ZipBuilder().Add(encrypted).Add(bzip2).Build(),
         {{msg::kEncryptedNotChecked, 1, "secret"}, {msg::kMethodNotChecked, 1, "other"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        sim.PutFile("C:\\sets\\damaged.zip", c.archive);
        const std::int32_t result = Check("C:\\sets\\damaged.zip");
        EXPECT_EQ(Findings(), c.found);
        // Entries that could not be decompressed fail nothing.
        const bool problems = c.found.front().code != msg::kEncryptedNotChecked;
        EXPECT_EQ(result, problems ? QZS_RESULT_FAILED : QZS_RESULT_OK);
        if (problems) {
            // The findings went to the verification callback, so the closing message is the only
            // error left.
            EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kVerificationFailed});
        }
        ExpectCleanEnd();
    }
}

TEST_F(VerifyTest, RottedSwappedAndForeignVolumesNameTheirEntries) {
    const Bytes archive = SetArchive(1);
    const Bytes other = SetArchive(50);  // the same names and layout, other data and times
    std::vector<Bytes> volumes = CutEvery(archive, 12000);
    const std::vector<Bytes> foreign = CutEvery(other, 12000);
    ASSERT_GE(volumes.size(), 6u);
    ASSERT_EQ(LayoutOf(archive).entries.size(), LayoutOf(other).entries.size());
    // A foreign volume can stand in for one of the set without moving any offset only if both are
    // of the same size.
    for (std::size_t v = 0; v < volumes.size(); ++v) ASSERT_EQ(volumes[v].size(), foreign[v].size());

    // The entries whose bytes touch the given volumes, by name.
    const StreamLayout layout = LayoutOf(archive);
    // Lists the entries with at least one byte, header included, on a damaged volume. The end is
    // exclusive, hence end - 1; otherwise an entry that ends exactly at a cut would count for the
    // next volume too.
    const auto touching = [&](std::set<std::int32_t> damaged) {
        std::set<std::string> names;
        for (std::size_t i = 0; i < layout.entries.size(); ++i) {
            const StreamLayout::Entry& e = layout.entries[i];
            for (std::int32_t v = VolumeAt(volumes, e.header); v <= VolumeAt(volumes, e.end - 1); ++v) {
                if (damaged.count(v) != 0) names.insert("part" + std::to_string(i));
            }
        }
        return names;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> volumes;
        std::set<std::string> reported;
    };
    std::vector<Bytes> swapped = volumes;
    // Both are full volumes of 12000 bytes, so the swap moves no other volume's bytes.
    std::swap(swapped[2], swapped[3]);
    std::vector<Bytes> mixed = volumes;
    mixed[2] = foreign[2];
    std::vector<Bytes> rotted = volumes;
    const StreamLayout::Entry& e5 = layout.entries[4];  // a stored entry
    // The middle of the data is thousands of bytes away from any header, so only the CRC of this
    // entry can fail.
    Rot(rotted, (e5.data + e5.end) / 2, 16);
    const std::vector<Case> cases = {
        {"volumes 3 and 4 swapped", swapped, touching({2, 3})},
        {"volume 3 of another set", mixed, touching({2})},
        {"16 bytes of bit rot", rotted, {"part4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool floppies : {false, true}) {
            SCOPED_TRACE(floppies ? "floppies" : "numbered files");
            const std::int32_t result = floppies ? CheckFloppies(c.volumes) : CheckNumbered(c.volumes);
            EXPECT_EQ(result, QZS_RESULT_FAILED);
            // A set, because one entry may have several findings; what matters is which entries
            // are named.
            std::set<std::string> reported;
            for (const FindingEvent& f : host.findings) {
                ASSERT_TRUE(f.entry.has_value()) << f.text;
                reported.insert(*f.entry);
                // The text begins with the volumes, counted from 1.
                EXPECT_EQ(f.text.rfind("Volume", 0), 0u) << f.text;
            }
            EXPECT_EQ(reported, c.reported);
            ExpectCleanEnd();
        }
    }
    // Bit rot is named by the volume it lies on.
    CheckNumbered(rotted);
    ASSERT_EQ(host.findings.size(), 1u);
    EXPECT_EQ(host.findings[0].code, msg::kCrcDiffers);
    // VolumeAt counts volumes from 0 and a finding counts them from 1.
    EXPECT_EQ(host.findings[0].volume, VolumeAt(volumes, (e5.data + e5.end) / 2) + 1);
}

TEST_F(VerifyTest, ASplitSetIsCheckedWhicheverNamingTheHostChose) {
    // arch.z01, arch.z02, ... and arch.zip last.
    std::vector<Bytes> volumes = CutEvery(SetArchive(1), 12000);
    const auto put = [&] {
        Fresh();
        // Stops before the last volume, which gets the .zip name. Index 0 becomes .z01, 8 becomes
        // .z09 and 9 becomes .z10.
        for (std::size_t v = 0; v + 1 < volumes.size(); ++v) {
            sim.PutFile("C:\\sets\\arch.z" + std::string(v < 9 ? "0" : "") + std::to_string(v + 1), volumes[v]);
        }
        sim.PutFile("C:\\sets\\arch.zip", volumes.back());
    };
    for (std::int32_t naming : {QZS_NAMING_SPLIT, QZS_NAMING_NUMBERED}) {
        SCOPED_TRACE(naming);
        spanning.SetProperty(QZS_PROPERTY_VOLUME_NAMING, &naming);
        put();
        EXPECT_EQ(Check("C:\\sets\\arch.zip"), QZS_RESULT_OK) << (host.Errors().empty() ? "" : host.Errors()[0].text);
        EXPECT_TRUE(host.findings.empty());
        ExpectCleanEnd();
    }
    // put works on volumes by reference, so the next call writes the rotted bytes. The naming is
    // still the loop's last one, numbered.
    Rot(volumes, LayoutOf(SetArchive(1)).entries[4].data + 100, 16);
    put();
    EXPECT_EQ(Check("C:\\sets\\arch.zip"), QZS_RESULT_FAILED);
    ASSERT_EQ(host.findings.size(), 1u);
    EXPECT_EQ(host.findings[0].code, msg::kCrcDiffers);
    EXPECT_EQ(host.findings[0].entry, "part4");
}

TEST_F(VerifyTest, WithoutTheVerificationCallbackFindingsComeAsMessages) {
    spanning.SetCallback(QZS_CALLBACK_VERIFY, nullptr);
    ZipEntrySpec encrypted = Stored("secret", PatternBytes(100, 3));
    encrypted.flags = 1;
    Bytes archive = ZipBuilder().Add(encrypted).Add(Stored("plain", PatternBytes(100, 4))).Build();
    // One bit of the second entry's data, so that there is one real problem beside the encrypted
    // entry.
    archive[EntryIn(archive, 1).data] ^= 1;
    sim.PutFile("C:\\sets\\damaged.zip", archive);
    EXPECT_EQ(Check("C:\\sets\\damaged.zip"), QZS_RESULT_FAILED);
    EXPECT_TRUE(host.findings.empty());
    // The encrypted entry is missing here and from the count of problems below, since it fails
    // nothing.
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kCrcDiffers, msg::kVerificationFailed}));
    EXPECT_EQ(host.Errors()[0].text,
              "Volume 1, entry plain: the data does not match its CRC-32 (damaged, or from another set)");
    EXPECT_EQ(host.Errors()[1].text, "The archive failed verification: problems found: 1");
    // The entry not decompressed is a status text.
    const auto note = std::find_if(host.messages.begin(), host.messages.end(), [](const MessageEvent& m) {
        return m.code == 0 && m.text.find("encrypted") != std::string::npos;
    });
    EXPECT_NE(note, host.messages.end());
}

TEST_F(VerifyTest, AVerifyFromInsideACallbackIsRefused) {
    // A host that starts a check from inside one of its callbacks gets a
    // clear refusal, and the operation in progress goes on.
    const std::vector<Bytes> volumes = CutEvery(SetArchive(1), 12000);
    const std::string last = PutNumbered(volumes);
    std::int32_t inner = 0;
    host.cancelWhen = [&](const ProgressEvent& e) -> std::uint8_t {
        // The refusal returns a value other than 0, so inner also keeps later entries from trying
        // again and exactly one error is recorded.
        if (e.code == QZS_PROGRESS_ENTRY && inner == 0) inner = spanning.Verify(last.c_str());
        return 0;
    };
    EXPECT_EQ(Check(last), QZS_RESULT_OK);
    EXPECT_EQ(inner, QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kOperationInProgress});
    EXPECT_TRUE(host.findings.empty());
    ExpectCleanEnd();
}

TEST_F(VerifyTest, ACancelOrAMissingVolumeEndsTheCheckCleanly) {
    const std::vector<Bytes> volumes = CutEvery(SetArchive(1), 12000);
    host.cancelWhen = [](const ProgressEvent& e) { return e.code == QZS_PROGRESS_ENTRY ? 1 : 0; };
    EXPECT_EQ(CheckNumbered(volumes), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kUserCanceled});
    ExpectCleanEnd();
    // Fresh does not reset this, and the next check would be canceled as well.
    host.cancelWhen = nullptr;

    const std::string last = PutNumbered(volumes);
    sim.DeleteFile(NumberedName(2));
    Fresh();
    PutNumbered(volumes);
    // The third volume, in the middle of the set: the last one is there, so the check can start
    // and fails only when it needs this one.
    sim.DeleteFile(NumberedName(2));
    EXPECT_EQ(Check(last), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{msg::kInputFileDoesNotExist});
    ExpectCleanEnd();
}

}  // namespace
}  // namespace qzs::test
