/*
 * Compares the volumes of a set with the source archive they were made from and gathers the
 * differences as text. CheckSpanSet joins the volumes and keeps the volume and offset of each
 * joined byte; the helpers above it read the source's own records, whose positions are then looked
 * up in that table. Bytes outside the rewritten fields must equal the source, and the rewritten
 * places must agree with the table. A finding that would make later lookups meaningless ends the
 * check at once; the others add up, and the layout is filled in along the way.
 */
#include "SpanSetCheck.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>

#include "zip/Records.h"
#include "zip/Zip64.h"

namespace qzs::test {

namespace {

// A record of the source, by its position and length there.
struct SourceRecord {
    std::size_t position;
    std::size_t length;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may give for bytes above 127.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The source's end as Span takes it: the end record nearest the end whose
// central directory ends where the records after it begin, else the
// nearest; with its Zip64 records, where it has them.
struct SourceEnd {
    std::size_t at = 0;
    EndRecord record;
    std::optional<std::size_t> locatorAt;
    std::optional<std::size_t> zip64At;
    Zip64EndRecord zip64;
    std::uint64_t entries = 0;
    std::uint64_t directoryOffset = 0;
    std::uint64_t directorySize = 0;
    // Where the closing records begin: the Zip64 end record if one was found, else the end record.
    // A directory that fits its end record stops exactly here.
    std::size_t RecordsAt() const { return zip64At ? *zip64At : at; }
};

// Reads the candidate at one position, or gives nullopt when no signature stands there. The
// comment length is not tested; FindSourceEnd judges the candidate by its directory instead. The
// caller must leave room for a whole end record from at on.
std::optional<SourceEnd> EndAt(const Bytes& source, std::size_t at) {
    if (ReadLe32(source.data() + at) != kEndRecordSignature) return std::nullopt;
    SourceEnd end;
    end.at = at;
    end.record = EndRecord::Decode(source.data() + at);
    end.entries = end.record.TotalEntries;
    end.directoryOffset = end.record.CentralDirOffset;
    end.directorySize = end.record.CentralDirSize;
    // A Zip64 locator stands directly before the end record, so this one place is enough to look
    // at.
    if (at >= kZip64LocatorSize && ReadLe32(source.data() + at - kZip64LocatorSize) == kZip64LocatorSignature) {
        end.locatorAt = at - kZip64LocatorSize;
        const Zip64Locator locator = Zip64Locator::Decode(source.data() + *end.locatorAt);
        // The Zip64 end record must lie wholly before the locator and carry its signature. If not,
        // zip64At stays empty and the values of the plain end record stand, even though locatorAt
        // is set.
        if (locator.EndRecordOffset + kZip64EndRecordSize <= *end.locatorAt &&
            ReadLe32(source.data() + locator.EndRecordOffset) == kZip64EndRecordSignature) {
            end.zip64At = static_cast<std::size_t>(locator.EndRecordOffset);
            end.zip64 = Zip64EndRecord::Decode(source.data() + *end.zip64At);
            // Once a Zip64 end record is found its three values replace the narrow ones, whether
            // or not those were at their limit.
            end.entries = end.zip64.TotalEntries;
            end.directoryOffset = end.zip64.CentralDirOffset;
            end.directorySize = end.zip64.CentralDirSize;
        }
    }
    return end;
}

std::optional<SourceEnd> FindSourceEnd(const Bytes& source) {
    std::optional<SourceEnd> nearest;
    for (std::size_t at = source.size() - kEndRecordSize + 1; at-- > 0;) {
        const std::optional<SourceEnd> end = EndAt(source, at);
        if (!end) continue;
        // A directory at 1000 of 300 bytes fits only if the closing records begin at 1300.
        // Signature bytes within an archive comment normally fail this, and the search goes on
        // towards the front.
        if (end->directoryOffset + end->directorySize == end->RecordsAt()) return end;
        if (!nearest) nearest = end;
    }
    return nearest;
}

// A central header's place as it counts: from its Zip64 field where it
// defers to it; with where in the record those values lie.
struct CentralPlace {
    SpanPlace place;
    std::vector<std::size_t> zip64Bytes;  // offsets within the record of its Zip64 place values
};

// Works on a record of the source as well as on one of the joined set. In the source the place's
// offset counts from the archive's start; in the set it counts from the start of the named volume.
CentralPlace CentralPlaceOf(const std::uint8_t* record) {
    const CentralHeader h = CentralHeader::Decode(record);
    const std::uint8_t* extra = record + kCentralHeaderSize + h.NameLength;
    const CentralValues values = WideValuesOf(h, extra, h.ExtraLength);
    CentralPlace out{{values.disk, static_cast<std::uint32_t>(values.offset)}, {}};
    const Zip64Deferred deferred = DeferredBy(h);
    if (deferred.offset || deferred.disk) {
        if (const auto field = FindExtraField(extra, h.ExtraLength, kZip64ExtraId)) {
            // A Zip64 field holds only the deferred values, in the order uncompressed size,
            // compressed size, offset, disk. With the uncompressed size and the offset deferred,
            // the offset begins 8 bytes into the field's data; with both sizes deferred, 16 bytes
            // in.
            std::size_t at = static_cast<std::size_t>(field->data - record) +
                             8 * (std::size_t{deferred.uncompressed} + std::size_t{deferred.compressed});
            // The offset takes 8 bytes and the disk number 4, side by side, so one run of 8, 4 or
            // 12 bytes covers what a spanning run may rewrite.
            const std::size_t count = (deferred.offset ? 8 : 0) + (deferred.disk ? 4 : 0);
            for (std::size_t k = 0; k < count; ++k) out.zip64Bytes.push_back(at + k);
        }
    }
    return out;
}

// Gives the start of a problem text, such as "local header 2 at volume 1 offset 0"; index and
// volume count from 0.
std::string Describe(const char* what, std::size_t index, const SpanPlace& place) {
    std::ostringstream out;
    out << what << ' ' << index << " at volume " << place.volume << " offset " << place.offset;
    return out.str();
}

}  // namespace

SpanSetCheck CheckSpanSet(const Bytes& source, const std::vector<Bytes>& volumes,
                          std::int64_t maxVolumeSize) {
    SpanSetCheck check;
    auto problem = [&](const std::string& text) { check.problems.push_back(text); };

    if (volumes.empty()) {
        problem("no volume written");
        return check;
    }
    for (std::size_t v = 0; v + 1 < volumes.size(); ++v) {
        if (maxVolumeSize != 0 && static_cast<std::int64_t>(volumes[v].size()) > maxVolumeSize) {
            problem("volume " + std::to_string(v) + " holds " + std::to_string(volumes[v].size()) +
                    " bytes, more than the limit");
        }
    }
    const auto marker = SpanMarkerBytes();
    // The size is tested first so that the comparison does not read past a short volume. Later
    // lookups count on the marker at the front, hence the return.
    if (volumes[0].size() < marker.size() ||
        !std::equal(marker.begin(), marker.end(), volumes[0].begin())) {
        problem("volume 0 does not begin with the spanning marker");
        return check;
    }

    // The stream of all volumes, and the volume and offset of each byte.
    Bytes joined;
    // Indexed by position in the joined stream. An empty volume adds no element, yet the volumes
    // after it keep their own numbers.
    std::vector<SpanPlace> placeOf;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        for (std::size_t i = 0; i < volumes[v].size(); ++i) {
            joined.push_back(volumes[v][i]);
            placeOf.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(i)});
        }
    }
    // Later steps index joined and placeOf by source position plus marker size, which stays in
    // range only when the lengths agree: a source of 100 bytes needs 104 joined ones.
    if (joined.size() != source.size() + marker.size()) {
        problem("the volumes hold " + std::to_string(joined.size()) + " bytes, expected " +
                std::to_string(source.size() + marker.size()));
        return check;
    }
    auto placeOfSource = [&](std::size_t position) { return placeOf[position + marker.size()]; };
    // Comparing the first and last byte is enough, because volumes are joined in order and their
    // numbers never fall along the stream. The length must not be 0; records here have at least
    // their fixed part.
    auto wholeOnOneVolume = [&](const SourceRecord& r) {
        return placeOfSource(r.position).volume ==
               placeOfSource(r.position + r.length - 1).volume;
    };

    // The source's layout, from its end record and central directory.
    if (source.size() < kEndRecordSize) {
        problem("source too short");
        return check;
    }
    const std::optional<SourceEnd> found = FindSourceEnd(source);
    if (!found) {
        problem("source without an end record");
        return check;
    }
    const SourceEnd& sourceEnd = *found;
    const std::size_t endPosition = sourceEnd.at;
    std::vector<SourceRecord> locals, centrals;
    std::vector<std::string> localNames, centralNames;
    std::vector<std::size_t> centralTargets;  // index into locals of each central header's own entry
    std::vector<std::size_t> centralOffsets;  // of each central header's local header in the source
    std::size_t at = static_cast<std::size_t>(sourceEnd.directoryOffset);
    // Visits the headers in directory order. locals, localNames and centralOffsets grow in step,
    // so index i means the same entry in all of them until the sorts below.
    for (std::size_t i = 0; i < sourceEnd.entries; ++i) {
        const CentralHeader c = CentralHeader::Decode(source.data() + at);
        centrals.push_back({at, kCentralHeaderSize + c.NameLength + c.ExtraLength + c.CommentLength});
        centralNames.emplace_back(reinterpret_cast<const char*>(source.data() + at + kCentralHeaderSize),
                                  c.NameLength);
        // Goes through CentralPlaceOf because the 32-bit offset may be deferred to the Zip64
        // field.
        const std::size_t localAt = CentralPlaceOf(source.data() + at).place.offset;
        centralOffsets.push_back(localAt);
        const LocalHeader l = LocalHeader::Decode(source.data() + localAt);
        locals.push_back({localAt, kLocalHeaderSize + l.NameLength + l.ExtraLength});
        localNames.emplace_back(reinterpret_cast<const char*>(source.data() + localAt + kLocalHeaderSize),
                                l.NameLength);
        at += centrals.back().length;
    }
    // From here on locals follows the order of the source, while centrals, centralNames and
    // centralOffsets keep directory order.
    std::sort(locals.begin(), locals.end(),
              [](const SourceRecord& a, const SourceRecord& b) { return a.position < b.position; });
    // Names in the order of the local headers in the source.
    {
        // centralOffsets and localNames are still both in directory order here, so pairing them by
        // index carries each name along with its position. Afterwards localNames[k] is again the
        // name of locals[k].
        std::vector<std::pair<std::size_t, std::string>> byPosition;
        for (std::size_t i = 0; i < centrals.size(); ++i) byPosition.emplace_back(centralOffsets[i], localNames[i]);
        std::sort(byPosition.begin(), byPosition.end());
        localNames.clear();
        for (auto& p : byPosition) localNames.push_back(p.second);
    }
    // The end record with its comment, and the Zip64 records before it,
    // which go whole on one volume together.
    const SourceRecord endRecord{sourceEnd.RecordsAt(), source.size() - sourceEnd.RecordsAt()};

    // Joined stream equals the source, apart from the rewritten fields.
    std::vector<bool> rewritten(source.size(), false);
    for (const auto& c : centrals) {
        // Bytes 34 and 35 hold the disk on which the entry starts, 42 to 45 the offset of its
        // local header.
        for (std::size_t k = 34; k < 36; ++k) rewritten[c.position + k] = true;
        for (std::size_t k = 42; k < 46; ++k) rewritten[c.position + k] = true;
        for (std::size_t k : CentralPlaceOf(source.data() + c.position).zip64Bytes) rewritten[c.position + k] = true;
    }
    // Two disk numbers of two bytes each, then the directory's offset at 16.
    for (std::size_t k = 4; k < 8; ++k) rewritten[endPosition + k] = true;
    for (std::size_t k = 16; k < 20; ++k) rewritten[endPosition + k] = true;
    if (sourceEnd.zip64At) {
        // In the Zip64 end record the two disk numbers take four bytes each and the directory's
        // offset eight. The locator changes from byte 4 to its end: disk, offset and number of
        // disks.
        for (std::size_t k = 16; k < 24; ++k) rewritten[*sourceEnd.zip64At + k] = true;
        for (std::size_t k = 48; k < 56; ++k) rewritten[*sourceEnd.zip64At + k] = true;
        for (std::size_t k = 4; k < 20; ++k) rewritten[*sourceEnd.locatorAt + k] = true;
    }
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!rewritten[i] && joined[i + marker.size()] != source[i]) {
            // Only the first difference is reported; bytes shifted by one would otherwise give a
            // problem for nearly every byte after them.
            problem("byte " + std::to_string(i) + " of the source differs in the set");
            break;
        }
    }

    auto& layout = check.layout;
    for (std::size_t i = 0; i < locals.size(); ++i) {
        layout.localHeaders.push_back(placeOfSource(locals[i].position));
        if (!wholeOnOneVolume(locals[i])) problem(Describe("local header", i, layout.localHeaders.back()) + " straddles volumes");
    }
    for (std::size_t i = 0; i < centrals.size(); ++i) {
        const SpanPlace place = placeOfSource(centrals[i].position);
        layout.centralHeaders.push_back(place);
        if (!wholeOnOneVolume(centrals[i])) problem(Describe("central header", i, place) + " straddles volumes");
        // Read from the written header, not the source's, so it names a volume and an offset
        // within it. With volumes of 500 bytes, a local header at 1000 in the source is at 1004 in
        // the stream and must be named as volume 2, offset 4.
        const SpanPlace pointsAt = CentralPlaceOf(joined.data() + centrals[i].position + marker.size()).place;
        layout.centralPointsAt.push_back(pointsAt);
        // Header i belongs to the entry at its own offset in the source when
        // the name there is exactly its name; else to entry i when the names
        // are exactly equal, else to the first entry of its name, letters
        // compared without regard to case.
        std::size_t first = 0;
        // The offset as the source has it, since the written one is what is being tested.
        const std::size_t sourceOffset = centralOffsets[i];
        std::size_t own = 0;
        while (own < locals.size() && locals[own].position != sourceOffset) ++own;
        // The position tells apart two entries of the same name; a search by name alone would take
        // the first for both. The name is compared as well because a local header may spell it
        // differently from its central header.
        if (own < locals.size() && localNames[own] == centralNames[i]) {
            first = own;
        } else if (i < localNames.size() && localNames[i] == centralNames[i]) {
            first = i;
        } else {
            while (first < localNames.size() && !SameNameIgnoringCase(localNames[first], centralNames[i])) ++first;
        }
        // Reached with this value only when the search by name ran through to the end, so there is
        // no place to compare with.
        if (first == localNames.size()) {
            problem("central header " + std::to_string(i) + " has no local header of its name");
        } else if (!(pointsAt == layout.localHeaders[first])) {
            problem(Describe("central header", i, place) + " points at volume " +
                    std::to_string(pointsAt.volume) + " offset " + std::to_string(pointsAt.offset) +
                    ", not at its local header");
        }
    }

    // With Zip64 records this is the place of the Zip64 end record, and the test for straddling
    // covers the whole run from there to the end of the comment.
    layout.endRecord = placeOfSource(endRecord.position);
    if (!wholeOnOneVolume(endRecord)) problem("the end record straddles volumes");
    // Volumes count from 0, so the end record of a set of three must be on volume 2. An empty
    // volume left after it is caught here too.
    if (layout.endRecord.volume + 1 != volumes.size()) problem("the end record is not on the last volume");
    // Decoded at the plain end record's own position, which differs from endRecord.position when
    // Zip64 records come before it.
    const EndRecord writtenEnd = EndRecord::Decode(joined.data() + endPosition + marker.size());
    layout.thisDisk = writtenEnd.ThisDisk;
    layout.centralDirectory = {writtenEnd.CentralDirDisk, writtenEnd.CentralDirOffset};
    layout.entriesOnDisk = writtenEnd.EntriesOnDisk;
    layout.totalEntries = writtenEnd.TotalEntries;
    if (sourceEnd.zip64At) {
        // The Zip64 end record's fields count, and the locator finds it.
        const Zip64EndRecord z = Zip64EndRecord::Decode(joined.data() + *sourceEnd.zip64At + marker.size());
        const Zip64Locator l = Zip64Locator::Decode(joined.data() + *sourceEnd.locatorAt + marker.size());
        const SpanPlace zip64Place = placeOfSource(*sourceEnd.zip64At);
        // 0xFFFF in the plain record defers to the Zip64 one and is no contradiction; other values
        // must agree.
        if (z.ThisDisk != writtenEnd.ThisDisk && writtenEnd.ThisDisk != 0xFFFF) {
            problem("the Zip64 end record and the end record name different volumes");
        }
        // Replaces what the plain end record said, so the tests of ThisDisk and of the directory's
        // place below judge the Zip64 values.
        layout.thisDisk = static_cast<std::uint16_t>(z.ThisDisk);
        layout.centralDirectory = {z.CentralDirDisk, static_cast<std::uint32_t>(z.CentralDirOffset)};
        // TotalDisks is a count and not the last number: three volumes give 3, although the last
        // is volume 2.
        if (l.EndRecordDisk != zip64Place.volume || l.EndRecordOffset != zip64Place.offset ||
            l.TotalDisks != volumes.size()) {
            problem("the Zip64 locator does not find the Zip64 end record");
        }
    }
    if (layout.thisDisk != layout.endRecord.volume) problem("ThisDisk does not name the end record's volume");
    // An empty central directory is recorded at offset 0 of the end record's
    // volume, the place ZIP readers expect for an archive without entries.
    const SpanPlace expectedDirectory =
        centrals.empty() ? SpanPlace{layout.endRecord.volume, 0} : layout.centralHeaders[0];
    // The first header in directory order counts here, even if another entry's data comes first in
    // the source.
    if (!(layout.centralDirectory == expectedDirectory)) {
        problem("the end record does not point at the first central header");
    }
    return check;
}

}  // namespace qzs::test
