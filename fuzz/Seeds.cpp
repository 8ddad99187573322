/*
 * Builds the inputs that fuzzing and replay start from, one list for each target name that
 * SeedsFor knows. Archives supplies small ZIP files with differing features, and each list puts
 * the settings bytes its target reads in front of them, or of volumes cut from them. The byte
 * layouts must agree with the readers: UnSpanInput writes what PlaceSet takes apart, and the
 * verify seeds reuse that form.
 */
#include "Seeds.h"

#include "support/Deflate.h"
#include "support/SetCutter.h"
#include "support/ZipBuilder.h"

namespace qzs::fuzz {

namespace {

using test::ZipBuilder;
using test::ZipEntrySpec;

ZipEntrySpec Entry(const std::string& name, Bytes data, bool descriptor = false,
                   bool zeroLocalSizes = false) {
    ZipEntrySpec e;
    e.name = name;
    e.data = std::move(data);
    e.dataDescriptor = descriptor;
    e.zeroLocalSizes = zeroLocalSizes;
    return e;
}

struct Archive {
    const char* name;
    Bytes bytes;
};

// The order matters: other functions take the two-entry archive as [0] and the larger one as [6],
// so new archives belong at the end.
std::vector<Archive> Archives() {
    ZipEntrySpec noted = Entry("notes.txt", test::PatternBytes(700, 4));
    noted.extra = std::string(40, 'x');
    noted.comment = "entry comment";
    return {
        {"two-entries", ZipBuilder().Add("a.txt", std::string(100, 'a')).Add("b.txt", "bbbbb").Build()},
        {"empty", ZipBuilder().Build()},
        {"comment", ZipBuilder().Add("only.txt", "just this").Comment("an archive comment").Build()},
        {"descriptors", ZipBuilder()
                            .Add(Entry("piped.bin", test::PatternBytes(900, 3), true, true))
                            .Add(Entry("sized.txt", test::ToBytes("sizes known"), true, false))
                            .Build()},
        {"extra-and-comments", ZipBuilder().Add(noted).Add("dir/", "").Comment("z").Build()},
        {"case-twins", ZipBuilder().Add("Name.txt", "upper").Add("name.txt", "lower").Build()},
        {"larger", ZipBuilder().Add(Entry("big.bin", test::PatternBytes(5000, 9))).Build()},
    };
}

Bytes WithSettings(std::initializer_list<std::uint8_t> settings, const Bytes& rest) {
    Bytes out(settings);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<Seed> LocateSeeds() {
    std::vector<Seed> seeds;
    for (const auto& a : Archives()) {
        // A settings byte of 0 means no raising and the empty disk label.
        seeds.push_back({std::string("archive-") + a.name, WithSettings({0}, a.bytes)});
    }
    const Bytes plain = Archives()[0].bytes;
    // Zero padding up to a sector boundary, and data that is not padding.
    Bytes padded = plain;
    // Adds at least one zero: 300 bytes grow to 512, and a size already on a boundary gains a
    // whole sector.
    padded.resize((padded.size() / 512 + 1) * 512, 0);
    seeds.push_back({"sector-padding", WithSettings({0}, padded)});
    Bytes surplus = plain;
    surplus.insert(surplus.end(), 30, 'j');
    seeds.push_back({"surplus", WithSettings({1}, surplus)});
    // The volumes of a set, looked at with a label in the drive.
    const auto volumes = test::CutAt(Archives()[6].bytes, {2000});
    // The settings byte is 3: bit 0 raises on a miss, and the bits above it pick label 1, PKBACK#
    // 001. The next seed picks label 2 in the same way.
    seeds.push_back({"first-volume-labelled", WithSettings({1 | (1 << 1)}, volumes[0])});
    seeds.push_back({"last-volume", WithSettings({1 | (2 << 1)}, volumes[1])});
    // Only the four signature bytes, too short for a whole end record, so the model finds none.
    seeds.push_back({"tiny", WithSettings({1}, test::ToBytes("PK\x05\x06"))});
    return seeds;
}

std::vector<Seed> SpanSeeds() {
    std::vector<Seed> seeds;
    for (const auto& a : Archives()) {
        // Numbered files of 32 * (1 + 20) bytes; floppies of 512 * (1 + 3).
        seeds.push_back({std::string("numbered-") + a.name, WithSettings({0, 20, 0, 0}, a.bytes)});
        seeds.push_back({std::string("floppy-") + a.name, WithSettings({1, 3, 1, 2}, a.bytes)});
        seeds.push_back({std::string("wiped-floppy-") + a.name, WithSettings({1 | 2 | 4, 3, 1, 2}, a.bytes)});
    }
    return seeds;
}

// The unspan input of a set: settings, volume count, the lengths of all
// volumes but the last, then the volumes one after another.
Bytes UnSpanInput(std::uint8_t settings, const std::vector<Bytes>& volumes) {
    // The count is stored less one because PlaceSet adds one after its modulo. The list must hold
    // 1 to 8 volumes; 9 would be written as 8 and read back as a single volume.
    Bytes out{settings, static_cast<std::uint8_t>(volumes.size() - 1)};
    for (std::size_t v = 0; v + 1 < volumes.size(); ++v) {
        // Low byte first, as InputReader::Le16 reads it: 672 is written as 0xA0, 0x02. Only 16
        // bits are kept, so each volume before the last must stay below 65536 bytes.
        out.push_back(static_cast<std::uint8_t>(volumes[v].size()));
        out.push_back(static_cast<std::uint8_t>(volumes[v].size() >> 8));
    }
    for (const auto& v : volumes) out.insert(out.end(), v.begin(), v.end());
    return out;
}

std::vector<Seed> UnSpanSeeds() {
    std::vector<Seed> seeds;
    for (const auto& a : Archives()) {
        // A third of the archive and a little more keeps the set to a few volumes: 900 bytes are
        // cut every 380.
        const std::size_t volumeSize = a.bytes.size() / 3 + 80;
        const auto volumes = test::CutEvery(a.bytes, volumeSize);
        // A larger set does not fit the count that PlaceSet reads, so it gets no seed.
        if (volumes.size() > 8) continue;
        seeds.push_back({std::string("numbered-") + a.name, UnSpanInput(0, volumes)});
        seeds.push_back({std::string("floppy-") + a.name, UnSpanInput(1, volumes)});
    }
    // Records cut anywhere, and the entry count of the last volume only.
    const Bytes two = Archives()[0].bytes;
    seeds.push_back({"cut-in-records", UnSpanInput(0, test::CutAt(two, {10, 40, 150, 200}))});
    seeds.push_back({"per-volume-count",
                     UnSpanInput(1, test::CutEvery(two, 120, test::EntriesOnDisk::OnLastVolume))});
    // The first volume given instead of the last.
    seeds.push_back({"first-given", UnSpanInput(1 << 1, test::CutAt(two, {100}))});
    return seeds;
}

// The verify input is a set in the unspan form; one volume is a single
// archive. Deflated entries, entries not decompressed and a small bomb
// besides.
std::vector<Seed> VerifySeeds() {
    std::vector<Seed> seeds = UnSpanSeeds();
    // A single volume has no lengths to write, so the archive follows the two leading bytes
    // directly.
    for (const auto& a : Archives()) seeds.push_back({std::string("archive-") + a.name, UnSpanInput(0, {a.bytes})});
    ZipEntrySpec encrypted = Entry("secret", test::PatternBytes(200, 5));
    // Bit 0 of a ZIP entry's flags marks it as encrypted.
    encrypted.flags = 1;
    ZipEntrySpec bomb = test::Deflated("bomb", Bytes(1000, 0));
    // The entry is made from 1000 zero bytes, then its packed data is replaced by a stream that
    // inflates to 1048576, about a thousand times as many.
    bomb.packed = test::RawDeflate(Bytes(1 << 20, 0), 9);
    const Bytes deflated = ZipBuilder()
                               .Add(test::Deflated("text.txt", test::ToBytes(std::string(3000, 'w') + "ords")))
                               .Add(test::Deflated("random.bin", test::PatternBytes(2000, 6)))
                               .Add(encrypted)
                               .Build();
    seeds.push_back({"archive-deflated", UnSpanInput(0, {deflated})});
    seeds.push_back({"set-deflated", UnSpanInput(1, test::CutEvery(deflated, deflated.size() / 3 + 80))});
    seeds.push_back({"archive-bomb", UnSpanInput(0, {ZipBuilder().Add(bomb).Build()})});
    return seeds;
}

}  // namespace

// An unknown name gives an empty list rather than an error, so a replay asked for it runs no seeds
// and goes on.
std::vector<Seed> SeedsFor(const std::string& target) {
    if (target == "locate") return LocateSeeds();
    if (target == "span") return SpanSeeds();
    if (target == "unspan") return UnSpanSeeds();
    if (target == "verify") return VerifySeeds();
    return {};
}

}  // namespace qzs::fuzz
