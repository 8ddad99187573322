/*
 * Turns a finished archive into the volumes of a set, working on one joined stream in which the
 * marker stands before the archive's bytes. LayoutOf finds the end record, walks the central
 * directory from there and gives back stream positions, so offsets read from the archive are
 * raised by the marker's size. CutEvery chooses cuts from that layout and a volume size and hands
 * them to CutAt. CutAt works out the layout again, patches the disk and offset fields in its own
 * copy of the stream, and slices that copy only when the patching is done.
 */
#include "SetCutter.h"

#include <algorithm>
#include <stdexcept>

#include "zip/Records.h"
#include "zip/Zip64.h"

namespace qzs::test {

namespace {
constexpr std::size_t kMarker = kSpanMarkerSize;

// Searches from the back and takes a signature only when the comment length at byte 20 reaches
// exactly to the archive's end. Signature bytes inside a comment are passed over unless that sum
// fits for them too.
std::size_t FindEndRecord(const Bytes& archive) {
    for (std::size_t p = archive.size() - kEndRecordSize + 1; p-- > 0;) {
        if (ReadLe32(&archive[p]) == kEndRecordSignature &&
            p + kEndRecordSize + ReadLe16(&archive[p + 20]) == archive.size()) {
            return p;
        }
    }
    throw std::invalid_argument("archive without an end record");
}

struct Unit {
    std::size_t start, length;
};

// The stretches of the stream that must lie whole on one volume.
std::vector<Unit> WholeUnits(const Bytes& stream, const StreamLayout& layout) {
    // A local header's unit stops at the first data byte, so file data may be cut anywhere. The
    // end record's unit runs to the end of the stream and so takes in the comment.
    std::vector<Unit> units;
    for (const auto& e : layout.entries) units.push_back({e.header, e.data - e.header});
    for (std::size_t c : layout.centralHeaders) {
        const CentralHeader h = CentralHeader::Decode(&stream[c]);
        units.push_back({c, kCentralHeaderSize + h.NameLength + h.ExtraLength + h.CommentLength});
    }
    units.push_back({layout.endRecord, layout.size - layout.endRecord});
    return units;
}
}  // namespace

StreamLayout LayoutOf(const Bytes& archive) {
    StreamLayout layout;
    layout.size = archive.size() + kMarker;
    const std::size_t endAt = FindEndRecord(archive);
    layout.endRecord = endAt + kMarker;
    const EndRecord end = EndRecord::Decode(&archive[endAt]);
    layout.centralSize = end.CentralDirSize;
    std::size_t c = end.CentralDirOffset;
    for (std::uint16_t i = 0; i < end.TotalEntries; ++i) {
        const CentralHeader h = CentralHeader::Decode(&archive[c]);
        layout.centralHeaders.push_back(c + kMarker);
        const LocalHeader l = LocalHeader::Decode(&archive[h.LocalHeaderOffset]);
        StreamLayout::Entry e;
        e.header = h.LocalHeaderOffset + kMarker;
        e.data = e.header + kLocalHeaderSize + l.NameLength + l.ExtraLength;
        // A local header may hold a zero size when the real one follows in a data descriptor; the
        // central header's size is used then.
        const std::size_t length = l.CompressedSize != 0 ? l.CompressedSize : h.CompressedSize;
        e.end = e.data + length + (l.HasDataDescriptor() ? kDataDescriptorSize : 0);
        layout.entries.push_back(e);
        c += kCentralHeaderSize + h.NameLength + h.ExtraLength + h.CommentLength;
    }
    // The directory may list entries in another order than their data lies in, while the layout
    // promises stream order.
    std::sort(layout.entries.begin(), layout.entries.end(),
              [](const auto& a, const auto& b) { return a.header < b.header; });
    return layout;
}

std::vector<Bytes> CutAt(const Bytes& archive, const std::vector<std::size_t>& cuts,
                         EntriesOnDisk entries) {
    const StreamLayout layout = LayoutOf(archive);
    Bytes stream(kMarker);
    WriteLe32(stream.data(), kSpanMarker);
    stream.insert(stream.end(), archive.begin(), archive.end());

    std::vector<std::size_t> starts{0};
    for (std::size_t cut : cuts) {
        // Each cut is held against the start before it, the first against 0, so a repeated or
        // descending cut is refused and no volume comes out empty.
        if (cut <= starts.back() || cut >= stream.size()) throw std::invalid_argument("bad cut");
        starts.push_back(cut);
    }
    // Counts the starts not beyond p, less one. With starts 0, 100 and 200, position 99 lies on
    // volume 0 and position 100 on volume 1 at offset 0.
    auto volumeOf = [&](std::size_t p) {
        return static_cast<std::uint16_t>(std::upper_bound(starts.begin(), starts.end(), p) -
                                          starts.begin() - 1);
    };
    auto offsetOf = [&](std::size_t p) { return static_cast<std::uint32_t>(p - starts[volumeOf(p)]); };

    std::uint16_t onLast = 0;
    const std::uint16_t lastVolume = volumeOf(layout.endRecord);
    for (std::size_t c : layout.centralHeaders) {
        // Read before the same field is overwritten below. The stored offset counts from the
        // archive's start, hence the marker added.
        const std::size_t local = ReadLe32(&stream[c + 42]) + kMarker;
        WriteLe16(&stream[c + 34], volumeOf(local));
        WriteLe32(&stream[c + 42], offsetOf(local));
        if (volumeOf(c) == lastVolume) ++onLast;
    }
    const std::size_t e = layout.endRecord;
    const std::size_t directory =
        layout.centralHeaders.empty() ? layout.endRecord : layout.centralHeaders.front();
    WriteLe16(&stream[e + 4], lastVolume);
    WriteLe16(&stream[e + 6], volumeOf(directory));
    if (entries == EntriesOnDisk::OnLastVolume) WriteLe16(&stream[e + 8], onLast);
    // The marker value means that the real offset stands in the Zip64 end record, so it must stay
    // as it is.
    if (ReadLe32(&stream[e + 16]) != kZip64Marker) WriteLe32(&stream[e + 16], offsetOf(directory));
    // Zip64 end records before the end record name the same places, and
    // the locator the volume and offset of the Zip64 end record.
    if (e >= kMarker + kZip64LocatorSize && ReadLe32(&stream[e - kZip64LocatorSize]) == kZip64LocatorSignature) {
        const std::size_t l = e - kZip64LocatorSize;
        // Taken from the locator before its offset field is rewritten, and used only if a Zip64
        // end record lies there, wholly before the locator.
        const std::size_t z = static_cast<std::size_t>(ReadLe64(&stream[l + 8])) + kMarker;
        if (z + kZip64EndRecordSize <= l && ReadLe32(&stream[z]) == kZip64EndRecordSignature) {
            WriteLe32(&stream[z + 16], lastVolume);
            WriteLe32(&stream[z + 20], volumeOf(directory));
            if (entries == EntriesOnDisk::OnLastVolume) WriteLe64(&stream[z + 24], onLast);
            WriteLe64(&stream[z + 48], offsetOf(directory));
            WriteLe32(&stream[l + 4], volumeOf(z));
            WriteLe64(&stream[l + 8], offsetOf(z));
            WriteLe32(&stream[l + 16], static_cast<std::uint32_t>(lastVolume) + 1);
        }
    }

    std::vector<Bytes> volumes;
    // A closing bound, so that the last volume is sliced like the others.
    starts.push_back(stream.size());
    for (std::size_t v = 0; v + 1 < starts.size(); ++v) {
        volumes.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[v]),
                             stream.begin() + static_cast<std::ptrdiff_t>(starts[v + 1]));
    }
    return volumes;
}

std::vector<Bytes> CutEvery(const Bytes& archive, std::size_t volumeSize, EntriesOnDisk entries) {
    const StreamLayout layout = LayoutOf(archive);
    // The marker's bytes only hold the room here, to keep positions equal to the layout's; CutAt
    // writes the real marker into its own stream.
    Bytes stream(kMarker);
    stream.insert(stream.end(), archive.begin(), archive.end());
    const std::vector<Unit> units = WholeUnits(stream, layout);

    std::vector<std::size_t> cuts;
    std::size_t start = 0;
    while (start + volumeSize < layout.size) {
        std::size_t cut = start + volumeSize;
        // A cut strictly inside a unit moves back to its start. With volumes of 100 bytes and a
        // header at 80 to 120, the cut at 100 becomes 80 and the next is tried at 180. One pass is
        // enough while units do not overlap, since a cut on a unit's edge is not inside it.
        for (const Unit& u : units) {
            if (u.start < cut && cut < u.start + u.length) cut = u.start;
        }
        // A unit that begins the volume and does not fit pulls the cut back to start; without this
        // the loop would never advance. A volume size of 0 ends here too.
        if (cut <= start) throw std::invalid_argument("a record is larger than a volume");
        cuts.push_back(cut);
        start = cut;
    }
    return CutAt(archive, cuts, entries);
}

}  // namespace qzs::test
