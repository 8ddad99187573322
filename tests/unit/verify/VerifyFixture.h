// A machine for checking archives and sets (the joining machine: numbered
// files on C:, floppies in A: that the host swaps when asked), with the
// findings of a check recorded, and helpers that damage a set the way disks
// and people do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Deflate.h"
#include "unit/unspan/UnSpanFixture.h"

namespace qzs::test {

class VerifyFixture : public UnSpanFixture {
public:
    VerifyFixture() { host.RecordFindings(); }

    std::int32_t Check(const std::string& path) { return spanning.Verify(path.c_str()); }

    // The findings as (code, volume told, entry) for comparing.
    struct Seen {
        std::int32_t code;
        std::int32_t volume;
        std::string entry;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> Findings() const {
        std::vector<Seen> seen;
        for (const FindingEvent& f : host.findings) seen.push_back({f.code, f.volume, f.entry.value_or("-")});
        return seen;
    }
};

// An archive of entries of about 10 KB, stored and deflated in turn, for
// sets of several volumes. Archives of another seed have the same names and
// layout but other data and times.
inline Bytes SetArchive(std::uint32_t seed, int entries = 8) {
    ZipBuilder builder;
    for (int i = 0; i < entries; ++i) {
        ZipEntrySpec e = i % 2 == 0 ? Stored("part" + std::to_string(i), PatternBytes(10000, seed + i))
                                    : Deflated("part" + std::to_string(i), PatternBytes(10000, seed + i));
        e.modTime = static_cast<std::uint16_t>(0x6000 + seed);
        builder.Add(e);
    }
    return builder.Build();
}

// Volumes counted from 0, and the stream of a set (its volumes one after
// another): the volume that holds stream position p.
inline std::int32_t VolumeAt(const std::vector<Bytes>& volumes, std::size_t p) {
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        if (p < volumes[v].size()) return static_cast<std::int32_t>(v);
        p -= volumes[v].size();
    }
    return -1;
}

// Flips the bits of count bytes at stream position p of a set: bit rot.
inline void Rot(std::vector<Bytes>& volumes, std::size_t p, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = p + i;
        for (Bytes& v : volumes) {
            if (at < v.size()) {
                v[at] ^= 0xFF;
                break;
            }
            at -= v.size();
        }
    }
}

}  // namespace qzs::test
