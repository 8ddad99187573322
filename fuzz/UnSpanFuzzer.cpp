// Fuzzes UnSpan with an arbitrary set of volumes, as numbered files on a
// fixed drive or as floppies that the host swaps when asked. Every run must
// end cleanly and leave the volumes as they were; a failed join leaves no
// output, and a join that succeeds leaves one ordinary archive whose end
// record is found and whose central directory points at its local headers.
//
// Input: a settings byte (bit 0: floppies; bits 1-3: which volume is given,
// 0 for the last), a byte that gives the number of volumes (1 to 8), a
// 16-bit length for each volume but the last, then the stream of the set,
// which those lengths cut into volumes.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "media/VolumeNaming.h"
#include "zip/Records.h"
#include "zip/Zip64.h"

namespace {

using namespace qzs;
using qzs::fuzz::Bytes;
using qzs::fuzz::Require;

constexpr const char* kOutput = "C:\\out\\joined.zip";
constexpr const char* kFloppyName = "A:\\arch.zip";

std::string NumberedName(std::size_t volume) {
    return "C:\\sets\\arch" + VolumeDigits(static_cast<std::int32_t>(volume)) + ".zip";
}

// The end record of a joined archive: the one, nearest the end, that its
// comment closes.
bool FindClosingEndRecord(const Bytes& file, std::size_t& at) {
    if (file.size() < kEndRecordSize) return false;
    for (std::size_t p = file.size() - kEndRecordSize + 1; p-- > 0;) {
        if (ReadLe32(file.data() + p) != kEndRecordSignature) continue;
        if (p + kEndRecordSize + ReadLe16(file.data() + p + 20) == file.size()) {
            at = p;
            return true;
        }
    }
    return false;
}

void RequireSoundArchive(const Bytes& file) {
    Require(fuzz::LocateByModel(file).found, "the joined archive's end record is found");
    std::size_t endAt = 0;
    Require(FindClosingEndRecord(file, endAt), "an end record with its comment closes the archive");
    const EndRecord end = EndRecord::Decode(file.data() + endAt);
    Require(end.ThisDisk == 0 && end.CentralDirDisk == 0 && end.EntriesOnDisk == end.TotalEntries,
            "the end record describes one volume");
    std::uint64_t entries = end.TotalEntries, directoryOffset = end.CentralDirOffset, directorySize = end.CentralDirSize;
    // Zip64 end records, where the archive has them, describe one volume too.
    std::size_t recordsAt = endAt;
    if (endAt >= kZip64LocatorSize && ReadLe32(file.data() + endAt - kZip64LocatorSize) == kZip64LocatorSignature) {
        const Zip64Locator l = Zip64Locator::Decode(file.data() + endAt - kZip64LocatorSize);
        Require(l.EndRecordDisk == 0 && l.TotalDisks == 1 &&
                    l.EndRecordOffset + kZip64EndRecordSize <= endAt - kZip64LocatorSize &&
                    ReadLe32(file.data() + l.EndRecordOffset) == kZip64EndRecordSignature,
                "the locator finds the Zip64 end record on the one volume");
        recordsAt = static_cast<std::size_t>(l.EndRecordOffset);
        const Zip64EndRecord z = Zip64EndRecord::Decode(file.data() + recordsAt);
        Require(z.ThisDisk == 0 && z.CentralDirDisk == 0 && z.EntriesOnDisk == z.TotalEntries,
                "the Zip64 end record describes one volume");
        entries = z.TotalEntries;
        directoryOffset = z.CentralDirOffset;
        directorySize = z.CentralDirSize;
    }
    std::size_t at = static_cast<std::size_t>(directoryOffset);
    for (std::size_t i = 0; i < entries; ++i) {
        Require(at + kCentralHeaderSize <= recordsAt &&
                    ReadLe32(file.data() + at) == kCentralHeaderSignature,
                "the central headers follow each other");
        const CentralHeader c = CentralHeader::Decode(file.data() + at);
        const std::size_t length =
            kCentralHeaderSize + c.NameLength + c.ExtraLength + c.CommentLength;
        Require(at + length <= recordsAt, "a central header lies before the end records");
        const CentralValues place = WideValuesOf(c, file.data() + at + kCentralHeaderSize + c.NameLength, c.ExtraLength);
        const auto local = static_cast<std::size_t>(place.offset);
        Require(place.disk == 0 && local + kLocalHeaderSize + c.NameLength <= file.size() &&
                    ReadLe32(file.data() + local) == kLocalHeaderSignature,
                "a central header points at a local header");
        const LocalHeader l = LocalHeader::Decode(file.data() + local);
        Require(l.NameLength == c.NameLength &&
                    fuzz::SameNameIgnoringCase(file.data() + local + kLocalHeaderSize,
                                               file.data() + at + kCentralHeaderSize,
                                               c.NameLength),
                "a central header points at a local header of its name");
        at += length;
    }
    Require(at == recordsAt, "the directory ends where the end records begin");
    Require(directorySize == recordsAt - directoryOffset, "the directory's size is its own");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t settings = input.Byte();
    const bool floppy = (settings & 1) != 0;
    const std::size_t count = 1 + input.Byte() % 8;
    std::vector<std::size_t> lengths;
    for (std::size_t v = 0; v + 1 < count; ++v) lengths.push_back(input.Le16());
    const Bytes stream = input.Rest();

    std::vector<Bytes> volumes;
    std::size_t taken = 0;
    for (std::size_t v = 0; v < count; ++v) {
        const std::size_t left = stream.size() - taken;
        const std::size_t length = v + 1 < count ? std::min(lengths[v], left) : left;
        volumes.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(taken),
                             stream.begin() + static_cast<std::ptrdiff_t>(taken + length));
        taken += length;
    }
    const std::size_t hint = (settings >> 1) & 7;
    const std::size_t given = hint == 0 ? count - 1 : (hint - 1) % count;

    fuzz::Machine m;
    std::vector<sim::DiskId> disks;
    std::string source;
    if (floppy) {
        for (std::size_t v = 0; v < count; ++v) {
            disks.push_back(m.sim.NewDisk(sim::kFloppyBytes,
                                          VolumeLabelFor(static_cast<std::int32_t>(v))));
            m.sim.Insert('A', disks.back());
            m.sim.PutFile(kFloppyName, volumes[v]);
        }
        m.sim.Insert('A', disks[given]);
        source = kFloppyName;
    } else {
        for (std::size_t v = 0; v < count; ++v) m.sim.PutFile(NumberedName(v), volumes[v]);
        source = NumberedName(given);
    }

    std::size_t questions = 0;
    m.host.answer = [&](const test::PromptEvent& e) -> std::int32_t {
        if (++questions > fuzz::kMostQuestions || disks.empty()) return kAnswerCancel;
        if (e.kind == kPromptInsertLastDisk) {
            m.sim.Insert('A', disks.back());
            return kAnswerOk;
        }
        if (e.kind == kPromptInsertVolumeOf && e.number >= 1 &&
            static_cast<std::size_t>(e.number) <= disks.size()) {
            m.sim.Insert('A', disks[static_cast<std::size_t>(e.number - 1)]);
            return kAnswerOk;
        }
        return kAnswerCancel;
    };

    const std::int32_t result = m.spanning.UnSpan(source.c_str(), kOutput);
    fuzz::RequireCleanEnd(m, result);

    // The set itself is never changed.
    for (std::size_t v = 0; v < count; ++v) {
        if (floppy) m.sim.Insert('A', disks[v]);
        const auto content = m.sim.FileContent(floppy ? std::string(kFloppyName) : NumberedName(v));
        Require(content.has_value() && *content == volumes[v], "the volumes stay as they were");
    }

    const auto output = m.sim.FileContent(kOutput);
    if (result != QZS_RESULT_OK) {
        Require(!output.has_value(), "a failed join leaves no output");
        return 0;
    }
    Require(output.has_value(), "a join that succeeds leaves its output");
    RequireSoundArchive(*output);
    Require(m.spanning.IsLast(kOutput), "IsLast finds the joined archive's end");
    return 0;
}
