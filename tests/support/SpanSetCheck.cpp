#include "SpanSetCheck.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "zip/Records.h"

namespace qzs::test {

namespace {

// A record of the source, by its position and length there.
struct SourceRecord {
    std::size_t position;
    std::size_t length;
};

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
    if (volumes[0].size() < marker.size() ||
        !std::equal(marker.begin(), marker.end(), volumes[0].begin())) {
        problem("volume 0 does not begin with the spanning marker");
        return check;
    }

    // The stream of all volumes, and the volume and offset of each byte.
    Bytes joined;
    std::vector<SpanPlace> placeOf;
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        for (std::size_t i = 0; i < volumes[v].size(); ++i) {
            joined.push_back(volumes[v][i]);
            placeOf.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(i)});
        }
    }
    if (joined.size() != source.size() + marker.size()) {
        problem("the volumes hold " + std::to_string(joined.size()) + " bytes, expected " +
                std::to_string(source.size() + marker.size()));
        return check;
    }
    auto placeOfSource = [&](std::size_t position) { return placeOf[position + marker.size()]; };
    auto wholeOnOneVolume = [&](const SourceRecord& r) {
        return placeOfSource(r.position).volume ==
               placeOfSource(r.position + r.length - 1).volume;
    };

    // The source's layout, from its end record and central directory.
    if (source.size() < kEndRecordSize) {
        problem("source too short");
        return check;
    }
    std::size_t endPosition = source.size() - kEndRecordSize;
    while (endPosition > 0 && ReadLe32(source.data() + endPosition) != kEndRecordSignature) {
        --endPosition;
    }
    const EndRecord sourceEnd = EndRecord::Decode(source.data() + endPosition);
    std::vector<SourceRecord> locals, centrals;
    std::vector<std::string> localNames, centralNames;
    std::vector<std::size_t> centralTargets;  // index into locals of each central header's own entry
    std::size_t at = sourceEnd.CentralDirOffset;
    for (std::size_t i = 0; i < sourceEnd.TotalEntries; ++i) {
        const CentralHeader c = CentralHeader::Decode(source.data() + at);
        centrals.push_back({at, kCentralHeaderSize + c.NameLength + c.ExtraLength + c.CommentLength});
        centralNames.emplace_back(reinterpret_cast<const char*>(source.data() + at + kCentralHeaderSize),
                                  c.NameLength);
        const LocalHeader l = LocalHeader::Decode(source.data() + c.LocalHeaderOffset);
        locals.push_back({c.LocalHeaderOffset, kLocalHeaderSize + l.NameLength + l.ExtraLength});
        localNames.emplace_back(
            reinterpret_cast<const char*>(source.data() + c.LocalHeaderOffset + kLocalHeaderSize),
            l.NameLength);
        at += centrals.back().length;
    }
    std::sort(locals.begin(), locals.end(),
              [](const SourceRecord& a, const SourceRecord& b) { return a.position < b.position; });
    // Names in the order of the local headers in the source.
    {
        std::vector<std::pair<std::size_t, std::string>> byPosition;
        for (std::size_t i = 0; i < sourceEnd.TotalEntries; ++i) {
            const CentralHeader c = CentralHeader::Decode(source.data() + centrals[i].position);
            byPosition.emplace_back(c.LocalHeaderOffset, localNames[i]);
        }
        std::sort(byPosition.begin(), byPosition.end());
        localNames.clear();
        for (auto& p : byPosition) localNames.push_back(p.second);
    }
    const SourceRecord endRecord{endPosition, kEndRecordSize + sourceEnd.CommentLength};

    // Joined stream equals the source, apart from the rewritten fields.
    std::vector<bool> rewritten(source.size(), false);
    for (const auto& c : centrals) {
        for (std::size_t k = 34; k < 36; ++k) rewritten[c.position + k] = true;
        for (std::size_t k = 42; k < 46; ++k) rewritten[c.position + k] = true;
    }
    for (std::size_t k = 4; k < 8; ++k) rewritten[endPosition + k] = true;
    for (std::size_t k = 16; k < 20; ++k) rewritten[endPosition + k] = true;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (!rewritten[i] && joined[i + marker.size()] != source[i]) {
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
        const CentralHeader written = CentralHeader::Decode(joined.data() + centrals[i].position + marker.size());
        const SpanPlace pointsAt{written.DiskNumberStart, written.LocalHeaderOffset};
        layout.centralPointsAt.push_back(pointsAt);
        // Header i belongs to the entry at its own offset in the source when
        // the name there is exactly its name; else to entry i when the names
        // are exactly equal, else to the first entry of its name, letters
        // compared without regard to case.
        std::size_t first = 0;
        const std::size_t sourceOffset =
            CentralHeader::Decode(source.data() + centrals[i].position).LocalHeaderOffset;
        std::size_t own = 0;
        while (own < locals.size() && locals[own].position != sourceOffset) ++own;
        if (own < locals.size() && localNames[own] == centralNames[i]) {
            first = own;
        } else if (i < localNames.size() && localNames[i] == centralNames[i]) {
            first = i;
        } else {
            while (first < localNames.size() && !SameNameIgnoringCase(localNames[first], centralNames[i])) ++first;
        }
        if (first == localNames.size()) {
            problem("central header " + std::to_string(i) + " has no local header of its name");
        } else if (!(pointsAt == layout.localHeaders[first])) {
            problem(Describe("central header", i, place) + " points at volume " +
                    std::to_string(pointsAt.volume) + " offset " + std::to_string(pointsAt.offset) +
                    ", not at its local header");
        }
    }

    layout.endRecord = placeOfSource(endRecord.position);
    if (!wholeOnOneVolume(endRecord)) problem("the end record straddles volumes");
    if (layout.endRecord.volume + 1 != volumes.size()) problem("the end record is not on the last volume");
    const EndRecord writtenEnd = EndRecord::Decode(joined.data() + endPosition + marker.size());
    layout.thisDisk = writtenEnd.ThisDisk;
    layout.centralDirectory = {writtenEnd.CentralDirDisk, writtenEnd.CentralDirOffset};
    layout.entriesOnDisk = writtenEnd.EntriesOnDisk;
    layout.totalEntries = writtenEnd.TotalEntries;
    if (writtenEnd.ThisDisk != layout.endRecord.volume) problem("ThisDisk does not name the end record's volume");
    // An empty central directory is recorded at offset 0 of the end record's
    // volume, the place ZIP readers expect for an archive without entries.
    const SpanPlace expectedDirectory =
        centrals.empty() ? SpanPlace{layout.endRecord.volume, 0} : layout.centralHeaders[0];
    if (!(layout.centralDirectory == expectedDirectory)) {
        problem("the end record does not point at the first central header");
    }
    return check;
}

}  // namespace qzs::test
