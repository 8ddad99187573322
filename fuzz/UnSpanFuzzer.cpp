// Fuzzes UnSpan with an arbitrary set of volumes, as numbered files on a
// fixed drive or as floppies that the host swaps when asked. Every run must
// end cleanly and leave the volumes as they were; a failed join leaves no
// output, and a join that succeeds leaves one ordinary archive whose end
// record is found and whose central directory points at its local headers.
//
// Input: a set, as fuzz::PlaceSet reads it.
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

void RequireSoundArchive(const Bytes& file) {
    // The end record taken is the nearest whose directory checks out, as
    // the source's was: a comment may hold copies of end records, and one
    // of them may end where the archive ends too.
    const fuzz::EndRecordModel model = fuzz::LocateByModel(file);
    Require(model.found, "the joined archive's end record is found");
    const auto endAt = static_cast<std::size_t>(model.at);
    Require(endAt + kEndRecordSize + ReadLe16(file.data() + endAt + 20) == file.size(),
            "the end record with its comment closes the archive");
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
    fuzz::Machine m;
    const fuzz::PlacedSet set = fuzz::PlaceSet(m, input);

    const std::int32_t result = m.spanning.UnSpan(set.source.c_str(), kOutput);
    fuzz::RequireCleanEnd(m, result);
    fuzz::RequireSetUnchanged(m, set);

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
