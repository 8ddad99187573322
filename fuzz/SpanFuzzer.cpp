// Fuzzes Span with an arbitrary source archive, onto small floppies or onto
// numbered files of a small most volume size. Every run must end cleanly;
// a run that succeeds must have written a sound set: the source's bytes in
// order after the marker, the records that must stay whole each on one
// volume, every central header pointing at a local header of its name, the
// end record closing the last volume and naming the first central header.
//
// Input: four settings bytes (target kind, whether floppies are wiped and
// whether they come with a file on them; volume size; least free space;
// first-disk reserve), then the source's bytes.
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

constexpr const char* kSource = "C:\\source.zip";
constexpr const char* kFloppyTarget = "A:\\backup.zip";
constexpr const char* kNumberedTarget = "D:\\sets\\backup.zip";

// The volumes of a set as one stream, with the volume and offset of each
// byte.
class SetStream {
public:
    explicit SetStream(const std::vector<Bytes>& volumes) {
        for (std::size_t v = 0; v < volumes.size(); ++v) {
            starts_.push_back(bytes_.size());
            bytes_.insert(bytes_.end(), volumes[v].begin(), volumes[v].end());
            for (std::size_t i = 0; i < volumes[v].size(); ++i) volumeOf_.push_back(v);
        }
        starts_.push_back(bytes_.size());
    }
    const Bytes& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t Volumes() const { return starts_.size() - 1; }
    std::size_t VolumeOf(std::size_t position) const { return volumeOf_[position]; }
    // Whether [position, position + length) lies inside one volume.
    bool WholeOnOneVolume(std::size_t position, std::size_t length) const {
        if (length == 0) return true;
        return position + length <= size() &&
               VolumeOf(position) == VolumeOf(position + length - 1);
    }
    // The stream position of an offset within a volume; false when the
    // volume has no such byte.
    bool PositionOf(std::size_t volume, std::size_t offset, std::size_t& position) const {
        if (volume >= Volumes() || starts_[volume] + offset >= starts_[volume + 1]) return false;
        position = starts_[volume] + offset;
        return true;
    }

private:
    Bytes bytes_;
    std::vector<std::size_t> volumeOf_;
    std::vector<std::size_t> starts_;
};

void RequireSoundSet(const Bytes& source, const std::vector<Bytes>& volumes) {
    const fuzz::EndRecordModel model = fuzz::LocateByModel(source);
    Require(model.found, "a spanned source has an end record");
    const EndRecord sourceEnd = EndRecord::Decode(source.data() + model.at);
    const auto sourceAt = static_cast<std::size_t>(model.at);

    Require(!volumes.empty(), "a set was written");
    const SetStream set(volumes);
    const Bytes& j = set.bytes();
    Require(j.size() >= kSpanMarkerSize && ReadLe32(j.data()) == kSpanMarker,
            "volume 0 begins with the marker");
    // The end record and comment close the last volume.
    Require(j.size() >= kSpanMarkerSize + kEndRecordSize + sourceEnd.CommentLength,
            "the set holds an end record and its comment");
    const std::size_t endAt = j.size() - kEndRecordSize - sourceEnd.CommentLength;
    Require(ReadLe32(j.data() + endAt) == kEndRecordSignature, "the end record closes the set");
    Require(set.VolumeOf(endAt) + 1 == set.Volumes(), "the end record lies on the last volume");
    Require(set.WholeOnOneVolume(endAt, kEndRecordSize + sourceEnd.CommentLength),
            "the end record and its comment lie whole on one volume");
    const EndRecord end = EndRecord::Decode(j.data() + endAt);
    std::vector<bool> rewritten(j.size(), false);
    for (std::size_t k = 4; k < 8; ++k) rewritten[endAt + k] = true;
    for (std::size_t k = 16; k < 20; ++k) rewritten[endAt + k] = true;

    // A source's Zip64 end record is kept, with its locator, before the end
    // record; their values then count.
    std::uint64_t thisDisk = end.ThisDisk, directoryDisk = end.CentralDirDisk, entries = end.TotalEntries;
    std::uint64_t directoryOffset = end.CentralDirOffset;
    std::size_t recordsAt = endAt;
    const bool zip64 = endAt >= kSpanMarkerSize + kZip64LocatorSize &&
                       ReadLe32(j.data() + endAt - kZip64LocatorSize) == kZip64LocatorSignature;
    Require(zip64 == (model.zip64At >= 0), "the set has Zip64 end records exactly when the source has");
    if (zip64) {
        const std::size_t locatorAt = endAt - kZip64LocatorSize;
        const Zip64Locator locator = Zip64Locator::Decode(j.data() + locatorAt);
        Require(locator.TotalDisks == set.Volumes() && locator.EndRecordDisk + 1 == set.Volumes(),
                "the locator counts the volumes and names the last");
        Require(set.PositionOf(locator.EndRecordDisk, static_cast<std::size_t>(locator.EndRecordOffset), recordsAt) &&
                    recordsAt + kZip64EndRecordSize <= locatorAt &&
                    ReadLe32(j.data() + recordsAt) == kZip64EndRecordSignature,
                "the locator finds the Zip64 end record");
        Require(set.WholeOnOneVolume(recordsAt, j.size() - recordsAt), "the end records lie whole on one volume");
        const Zip64EndRecord z = Zip64EndRecord::Decode(j.data() + recordsAt);
        thisDisk = z.ThisDisk;
        directoryDisk = z.CentralDirDisk;
        entries = z.TotalEntries;
        directoryOffset = z.CentralDirOffset;
        // Its fixed part and extensible data are the source's, but for the
        // place of the directory and the records.
        const auto sourceZip64 = static_cast<std::size_t>(model.zip64At);
        const std::size_t length = locatorAt - recordsAt;
        Require(sourceZip64 + length + kZip64LocatorSize == sourceAt, "the extensible data is the source's");
        for (std::size_t k = 0; k < length; ++k) {
            const bool placed = (k >= 16 && k < 24) || (k >= 48 && k < 56);
            if (!placed) Require(j[recordsAt + k] == source[sourceZip64 + k], "the Zip64 end record is the source's");
        }
        for (std::size_t k = recordsAt; k < endAt; ++k) rewritten[k] = true;
    }
    Require(thisDisk == set.Volumes() - 1, "ThisDisk names the last volume");

    // The central directory, from the place the end record names up to the
    // records after it.
    if (entries == 0) {
        Require(directoryDisk == thisDisk && directoryOffset == 0,
                "an empty directory is recorded at the start of the end record's volume");
    } else {
        std::size_t at = 0;
        Require(set.PositionOf(static_cast<std::size_t>(directoryDisk), static_cast<std::size_t>(directoryOffset), at),
                "the directory's place lies in the set");
        for (std::size_t i = 0; i < entries; ++i) {
            Require(at + kCentralHeaderSize <= recordsAt &&
                        ReadLe32(j.data() + at) == kCentralHeaderSignature,
                    "a central header stands where the one before ends");
            const CentralHeader c = CentralHeader::Decode(j.data() + at);
            const std::size_t length = kCentralHeaderSize + c.NameLength + c.ExtraLength +
                                       c.CommentLength;
            Require(at + length <= recordsAt && set.WholeOnOneVolume(at, length),
                    "a central header lies whole on one volume");
            const CentralValues place = WideValuesOf(c, j.data() + at + kCentralHeaderSize + c.NameLength, c.ExtraLength);
            std::size_t local = 0;
            Require(set.PositionOf(place.disk, static_cast<std::size_t>(place.offset), local) &&
                        local + kLocalHeaderSize <= j.size() &&
                        ReadLe32(j.data() + local) == kLocalHeaderSignature,
                    "a central header points at a local header");
            const LocalHeader l = LocalHeader::Decode(j.data() + local);
            Require(set.WholeOnOneVolume(local, kLocalHeaderSize + l.NameLength + l.ExtraLength),
                    "a local header lies whole on one volume");
            Require(l.NameLength == c.NameLength &&
                        fuzz::SameNameIgnoringCase(j.data() + local + kLocalHeaderSize,
                                                   j.data() + at + kCentralHeaderSize,
                                                   c.NameLength),
                    "a central header points at a local header of its name");
            for (std::size_t k = 34; k < 36; ++k) rewritten[at + k] = true;
            for (std::size_t k = 42; k < 46; ++k) rewritten[at + k] = true;
            if (DeferredBy(c).offset || DeferredBy(c).disk) {
                // The place in the Zip64 field is rewritten too.
                for (std::size_t k = kCentralHeaderSize + c.NameLength; k < kCentralHeaderSize + c.NameLength + c.ExtraLength; ++k) {
                    rewritten[at + k] = true;
                }
            }
            at += length;
        }
        Require(at == recordsAt, "the directory ends where the records after it begin");
    }

    // Apart from the rewritten places, the set is the source's records byte
    // for byte, read in order from its start up to the end of its central
    // directory (a sound source has its end record there; bytes between
    // the directory and the record belong to no record), then the end
    // record as found and the comment that follows it in the source.
    const std::size_t directoryEnd = recordsAt - kSpanMarkerSize;
    Require(directoryEnd <= source.size(), "the set holds no more than the source");
    for (std::size_t k = kSpanMarkerSize; k < recordsAt; ++k) {
        if (!rewritten[k]) Require(j[k] == source[k - kSpanMarkerSize], "the source's records are copied");
    }
    Require(sourceAt + kEndRecordSize + sourceEnd.CommentLength <= source.size(),
            "a source whose comment runs past its end is refused");
    for (std::size_t k = 0; k < kEndRecordSize + sourceEnd.CommentLength; ++k) {
        if (!rewritten[endAt + k]) {
            Require(j[endAt + k] == source[sourceAt + k],
                    "the end record and the archive comment are the source's");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::uint8_t kind = input.Byte();
    const bool floppy = (kind & 1) != 0;
    const std::uint8_t eraseDisks = (kind >> 1) & 1;
    const bool usedDisks = (kind & 4) != 0;
    const std::uint8_t volumeSetting = input.Byte();
    const std::int32_t minFreeSpace = input.Byte() * 64;
    const std::int32_t firstDiskReserve = input.Byte() * 16;
    const Bytes source = input.Rest();

    fuzz::Machine m;
    m.sim.PutFile(kSource, source);
    m.spanning.SetProperty(QZS_PROPERTY_MIN_FREE_SPACE, &minFreeSpace);
    m.spanning.SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE, &firstDiskReserve);
    m.spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &eraseDisks);
    // Floppies of 512 bytes to 128 KiB, or numbered files of 32 bytes to 8 KiB.
    const std::uint64_t floppyCapacity = 512u * (1u + volumeSetting);
    const std::int32_t maxVolumeSize = 32 * (1 + volumeSetting);
    if (!floppy) m.spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &maxVolumeSize);

    std::vector<sim::DiskId> inserted;
    std::size_t questions = 0;
    m.host.answer = [&](const test::PromptEvent& e) -> std::int32_t {
        if (++questions > fuzz::kMostQuestions) return kAnswerCancel;
        switch (e.kind) {
            case kPromptInsertVolumeOf:
            case kPromptInsertVolume:
                inserted.push_back(m.sim.NewDisk(floppyCapacity));
                m.sim.Insert('A', inserted.back());
                if (usedDisks) m.sim.PutFile("A:\\old\\notes.txt", Bytes(100, 'n'));
                return kAnswerOk;
            case kPromptOverwritePreviousDisk:
            case kPromptOverwriteFile:
                return kAnswerYes;
            default:
                return kAnswerCancel;
        }
    };

    const std::int32_t result =
        m.spanning.Span(kSource, floppy ? kFloppyTarget : kNumberedTarget);
    fuzz::RequireCleanEnd(m, result);
    if (result != QZS_RESULT_OK) return 0;

    std::vector<Bytes> volumes;
    if (floppy) {
        for (sim::DiskId disk : inserted) {
            m.sim.Insert('A', disk);
            const auto content = m.sim.FileContent(kFloppyTarget);
            Require(content.has_value(), "every disk asked for holds a volume");
            Require(content->size() <= floppyCapacity, "a volume fits its disk");
            if (eraseDisks != 0) {
                Require(m.sim.ListDisk(disk) == std::vector<std::string>{kFloppyTarget},
                        "a wiped disk holds nothing but its volume");
            }
            volumes.push_back(*content);
        }
    } else {
        for (std::int32_t v = 0; v < 999; ++v) {
            const auto content =
                m.sim.FileContent("D:\\sets\\backup" + VolumeDigits(v) + ".zip");
            if (!content) break;
            Require(static_cast<std::int64_t>(content->size()) <= maxVolumeSize,
                    "a volume keeps the most volume size");
            volumes.push_back(*content);
        }
    }
    RequireSoundSet(source, volumes);
    return 0;
}
