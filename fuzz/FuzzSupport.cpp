/*
 * Turns raw fuzz bytes into a set of ZIP volumes on a simulated machine and judges what an
 * operation left behind. PlaceSet cuts the input into volumes, stores them and scripts the host's
 * answers; after the operation, RequireCleanEnd and RequireSetUnchanged check events, handles and
 * volumes, and a broken condition aborts through Require. Apart from the machine, LocateByModel
 * scans a byte vector backwards for the end record, with ChecksOut to prefer one candidate over
 * another and ModelAt to describe the one chosen.
 */
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "media/VolumeNaming.h"

namespace qzs::fuzz {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "unsound outcome: %s\n", what);
    std::abort();
}

Machine::Machine() {
    sim.AddDrive('A', kDriveRemovable);
    sim.AddDrive('C', kDriveFixed);
    sim.AddDrive('D', kDriveFixed);
    sim.MakeDirectory("C:\\sets");
    sim.MakeDirectory("C:\\out");
    sim.MakeDirectory("D:\\sets");
    const std::uint8_t no = 0;
    spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
}

void RequireCleanEnd(const Machine& machine, std::int32_t result) {
    Require(result == QZS_RESULT_OK || result == QZS_RESULT_FAILED ||
                result == QZS_RESULT_OUT_OF_MEMORY,
            "the result is 0, -7 or -8 (-9 means an exception nobody expected)");
    Require(!machine.host.progress.empty() &&
                machine.host.progress.back().code == kProgressEnd + 1,
            "the end event comes last");
    Require(machine.spanning.InputFile == kNoFile && machine.spanning.OutputFile == kNoFile,
            "the input and output fields are closed");
    Require(machine.sim.OpenHandleCount() == 0, "no file stays open");
    Require(!machine.sim.cursorChanges.empty() &&
                machine.sim.cursorChanges.back() == Cursor::Default,
            "the cursor is reset");
    Require(result == QZS_RESULT_OK || !machine.host.Errors().empty(),
            "a failure is reported to the host");
}

namespace {

constexpr const char* kFloppyName = "A:\\arch.zip";

std::string NumberedName(std::size_t volume) {
    return "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(volume)) + ".zip";
}

}  // namespace

PlacedSet PlaceSet(Machine& m, InputReader& input) {
    PlacedSet set;
    const std::uint8_t settings = input.Byte();
    set.floppy = (settings & 1) != 0;
    // The modulo wraps: a byte of 7 gives 8 volumes, a byte of 8 gives 1 again.
    const std::size_t count = 1 + input.Byte() % 8;
    std::vector<std::size_t> lengths;
    for (std::size_t v = 0; v + 1 < count; ++v) lengths.push_back(input.Le16());
    const Bytes stream = input.Rest();
    std::size_t taken = 0;
    for (std::size_t v = 0; v < count; ++v) {
        const std::size_t left = stream.size() - taken;
        // A length may ask for more than is left, so it is clipped: lengths 100 and 60000 over a
        // stream of 150 bytes give volumes of 100, 50 and 0 bytes. Empty volumes are therefore
        // possible.
        const std::size_t length = v + 1 < count ? std::min(lengths[v], left) : left;
        set.volumes.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(taken),
                                 stream.begin() + static_cast<std::ptrdiff_t>(taken + length));
        taken += length;
    }
    const std::size_t hint = (settings >> 1) & 7;
    // A hint above 0 counts volumes from 1 and wraps, so the index stays in range: hint 3 with 2
    // volumes gives (3 - 1) % 2 = 0, the first.
    const std::size_t given = hint == 0 ? count - 1 : (hint - 1) % count;

    if (set.floppy) {
        for (std::size_t v = 0; v < count; ++v) {
            set.disks.push_back(m.sim.NewDisk(sim::kFloppyBytes, VolumeLabelFor(static_cast<std::int32_t>(v))));
            // All floppies use the same file name, so each disk must be in the drive before its
            // volume is written.
            m.sim.Insert('A', set.disks.back());
            m.sim.PutFile(kFloppyName, set.volumes[v]);
        }
        m.sim.Insert('A', set.disks[given]);
        set.source = kFloppyName;
    } else {
        for (std::size_t v = 0; v < count; ++v) m.sim.PutFile(NumberedName(v), set.volumes[v]);
        set.source = NumberedName(given);
    }

    // The answer outlives this call, so it keeps its own copy of the disk ids and a counter on the
    // heap, which copies of the function object share. It refers to m itself, which must stay
    // where it is.
    const std::vector<sim::DiskId> disks = set.disks;
    auto questions = std::make_shared<std::size_t>(0);
    m.host.answer = [&m, disks, questions](const test::PromptEvent& e) -> std::int32_t {
        // The count runs over the life of this answer, not per operation: question 301 and later
        // are cancelled. A numbered set has no disks, so its questions are cancelled from the
        // first.
        if (++*questions > kMostQuestions || disks.empty()) return kAnswerCancel;
        if (e.kind == kPromptInsertLastDisk) {
            m.sim.Insert('A', disks.back());
            return kAnswerOk;
        }
        // Volumes count from 1 and disks from 0. The sign is tested before the cast, which would
        // turn a negative number into a huge index.
        if (e.kind == kPromptInsertVolumeOf && e.number >= 1 && static_cast<std::size_t>(e.number) <= disks.size()) {
            m.sim.Insert('A', disks[static_cast<std::size_t>(e.number - 1)]);
            return kAnswerOk;
        }
        return kAnswerCancel;
    };
    return set;
}

void RequireSetUnchanged(Machine& m, const PlacedSet& set) {
    for (std::size_t v = 0; v < set.volumes.size(); ++v) {
        // Each disk has to be inserted to be read, so the last one is left in the drive
        // afterwards.
        if (set.floppy) m.sim.Insert('A', set.disks[v]);
        const auto content = m.sim.FileContent(set.floppy ? std::string(kFloppyName) : NumberedName(v));
        Require(content.has_value() && *content == set.volumes[v], "the volumes stay as they were");
    }
}

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kEndRecordSize);
constexpr std::int64_t kLongestTail = kRecord + 65535;

bool SignatureAt(const Bytes& file, std::int64_t p) {
    return p >= 0 && p + 4 <= static_cast<std::int64_t>(file.size()) &&
           ReadLe32(file.data() + p) == kEndRecordSignature;
}

}  // namespace

namespace {

// Checks no bounds: the caller must know that 8 bytes stand at p.
std::uint64_t Le64(const Bytes& file, std::int64_t p) {
    return ReadLe32(file.data() + p) | (static_cast<std::uint64_t>(ReadLe32(file.data() + p + 4)) << 32);
}

// Whether the end record at p describes a central directory that can be
// there: one that ends where the records after it begin (the Zip64 end
// record, where a locator before the end record finds one in this file),
// or that began on an earlier volume, is no shorter than what stands before
// them here, and has a central header begin the volume where anything
// stands; with room for a central header per entry.
bool ChecksOut(const Bytes& file, std::int64_t p) {
    // The fixed fields are read unchecked; LocateByModel only passes a p with kRecord bytes from
    // there to the end of the file.
    std::uint64_t thisDisk = ReadLe16(file.data() + p + 4);
    std::uint64_t directoryDisk = ReadLe16(file.data() + p + 6);
    std::uint64_t entries = ReadLe16(file.data() + p + 10);
    std::uint64_t size = ReadLe32(file.data() + p + 12);
    std::uint64_t offset = ReadLe32(file.data() + p + 16);
    std::int64_t recordsAt = p;
    const std::int64_t locator = p - 20;
    if (locator >= 0 && ReadLe32(file.data() + locator) == 0x07064B50) {
        const std::uint64_t zip64Disk = ReadLe32(file.data() + locator + 4);
        const std::uint64_t zip64At = Le64(file, locator + 8);
        const std::uint64_t disks = ReadLe32(file.data() + locator + 16);
        // 0xFFFF means that the 16-bit field could not hold the disk number. The locator's disk
        // count gives it instead: 70000 disks make this one 69999.
        if (thisDisk == 0xFFFF && disks > 0) thisDisk = disks - 1;
        // A Zip64 record on another volume cannot be examined here. An earlier volume is plausible
        // and accepted; a later one is not.
        if (zip64Disk != thisDisk) return zip64Disk < thisDisk;
        if (locator < 56 || zip64At > static_cast<std::uint64_t>(locator - 56)) return false;
        const auto z = static_cast<std::int64_t>(zip64At);
        if (ReadLe32(file.data() + z) != 0x06064B50) return false;
        // The size field leaves out the record's first 12 bytes: a record at 100 with its locator
        // at 156 must say 44.
        if (Le64(file, z + 4) != static_cast<std::uint64_t>(locator - z - 12)) return false;
        thisDisk = ReadLe32(file.data() + z + 16);
        directoryDisk = ReadLe32(file.data() + z + 20);
        entries = Le64(file, z + 32);
        size = Le64(file, z + 40);
        offset = Le64(file, z + 48);
        recordsAt = z;
    }
    // A central header takes at least 46 bytes. Dividing the size, rather than multiplying the
    // entries, cannot overflow: 91 bytes have room for 1 entry, so a claim of 2 fails.
    if (directoryDisk > thisDisk || entries > size / 46) return false;
    const auto end = static_cast<std::uint64_t>(recordsAt);
    // What this volume holds of a directory begun earlier begins it.
    if (directoryDisk < thisDisk) {
        return size >= end && (end == 0 || (file.size() >= 4 && ReadLe32(file.data()) == kCentralHeaderSignature));
    }
    // The first test keeps the unsigned subtraction from wrapping. With the records at 600, an
    // offset of 500 needs a size of 100; an empty archive passes with all three at 0.
    return offset <= end && size == end - offset;
}

// Where the Zip64 end record that a locator before the record at p finds
// in this file begins, or -1.
std::int64_t Zip64At(const Bytes& file, std::int64_t p) {
    const std::int64_t locator = p - 20;
    if (locator < 0 || ReadLe32(file.data() + locator) != 0x07064B50) return -1;
    std::uint64_t thisDisk = ReadLe16(file.data() + p + 4);
    const std::uint64_t disks = ReadLe32(file.data() + locator + 16);
    if (thisDisk == 0xFFFF && disks > 0) thisDisk = disks - 1;
    // A record on another volume has no offset in this file, even where ChecksOut accepts the end
    // record because of it.
    if (ReadLe32(file.data() + locator + 4) != thisDisk) return -1;
    const std::uint64_t at = Le64(file, locator + 8);
    if (locator < 56 || at > static_cast<std::uint64_t>(locator - 56)) return -1;
    const auto z = static_cast<std::int64_t>(at);
    return ReadLe32(file.data() + z) == 0x06064B50 ? z : -1;
}

EndRecordModel ModelAt(const Bytes& file, std::int64_t p) {
    const auto size = static_cast<std::int64_t>(file.size());
    EndRecordModel e;
    e.found = true;
    e.at = p;
    e.zip64At = Zip64At(file, p);
    if (p == size - kRecord) {
        // At the very end it ends the archive, whatever comment it claims.
        e.archiveEnd = size;
        return e;
    }
    e.archiveEnd = p + kRecord + ReadLe16(file.data() + p + 20);
    e.suspect = e.archiveEnd != size;
    // Zeros that fill the file up to a 512-byte sector are harmless: an archive of 300 bytes in a
    // file of 512 is suspect only if one of the last 212 bytes is not zero.
    if (e.archiveEnd < size && size - e.archiveEnd < 512 && size % 512 == 0) {
        e.suspect = std::any_of(file.begin() + e.archiveEnd, file.end(), [](std::uint8_t b) { return b != 0; });
    }
    return e;
}

}  // namespace

EndRecordModel LocateByModel(const Bytes& file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < kRecord) return EndRecordModel{};
    // The nearest record that checks out, else the nearest.
    std::int64_t nearest = -1;
    // The lower bound never falls below 0: a file of 100 bytes is scanned whole, a longer one only
    // as far back as a full comment can reach.
    for (std::int64_t p = size - kRecord; p >= size - std::min(size, kLongestTail); --p) {
        if (!SignatureAt(file, p)) continue;
        if (ChecksOut(file, p)) return ModelAt(file, p);
        // Kept only as a fallback: a signature inside an archive comment lies nearer the end, yet
        // loses to a real record further back.
        if (nearest < 0) nearest = p;
    }
    return nearest < 0 ? EndRecordModel{} : ModelAt(file, nearest);
}

bool SameNameIgnoringCase(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) {
    const auto fold = [](std::uint8_t c) -> std::uint8_t {
        return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < length; ++i) {
        // Bytes after the NUL are not compared, so names that differ only there are the same.
        if (a[i] == 0 || b[i] == 0) return a[i] == b[i];  // a name ends at a NUL
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace qzs::fuzz
