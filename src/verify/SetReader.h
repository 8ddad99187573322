// The volumes of a set, or the one file of an archive, read front to back as
// one stream, with the place (volume, offset) of every byte known. A read
// that reaches the end of a volume goes on at the start of the next one,
// which is asked for or opened as the spanned reader does it; reads can be
// held back from a limit, so that no record is read past the place where the
// next one begins.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "boundary/MessageId.h"
#include "io/AlignedBytes.h"

namespace qzs {
class TSpanning;
}

namespace qzs::verify {

// A place in a set: a volume (counted from 0) and an offset on it.
struct Place {
    std::int32_t volume = 0;
    std::uint64_t offset = 0;
    auto operator<=>(const Place&) const = default;
};

// Bytes handed out by SetReader::Next: valid until the reader is used again.
struct Piece {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

class SetReader {
public:
    // The input open in spanning is volume lastVolume of a set (the one
    // that holds the end record). With switchesVolumes false it is the one
    // file of an archive, and no other volume is ever asked for.
    SetReader(TSpanning& spanning, std::int32_t lastVolume, bool switchesVolumes);

    std::int32_t LastVolume() const { return last_; }
    // Where the next byte would be read.
    Place Where() const { return {volume_, offset_}; }
    // The place as the stream knows it: the end of the volume being read is
    // the same place as the start of the next one, and is given as that.
    Place Normalized(Place place) const;
    // How place stands to where the reader is, both taken as Normalized.
    std::strong_ordering CompareWithWhere(Place place) const {
        return Normalized(place) <=> Normalized(Where());
    }
    // The volume that holds the next byte to be read.
    std::int32_t VolumeOfNextByte() const { return Normalized(Where()).volume; }

    // Moves to a place on this volume or another one (which is asked for,
    // or opened, first). False when the place lies beyond its volume's end.
    bool MoveTo(Place place);

    // Reads stop at limit (and at the end of the last volume).
    void SetLimit(Place limit) { limit_ = limit; }
    void ClearLimit() { limit_ = kNoLimit; }
    bool AtLimit() const { return CompareWithWhere(limit_) != std::strong_ordering::greater; }

    // The next bytes of the stream, at most count and at most one block,
    // all from one volume: in place where the read-ahead holds them, read
    // otherwise. Empty at the limit and at the end of the set. A read that
    // fails raises failure.
    Piece Next(std::size_t count, MessageId failure);
    // Reads exactly count bytes into into, across volume ends; false when
    // the limit or the end of the set comes first (into then holds what
    // was read, and the reader stands there).
    bool ReadExactly(std::uint8_t* into, std::size_t count, MessageId failure);
    // Skips count bytes forward; returns how many there were before the
    // limit or the end of the set.
    std::uint64_t Skip(std::uint64_t count, MessageId failure);

    // The largest piece Next hands out.
    static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

private:
    void OpenVolume(std::int32_t volume);
    // Bytes from where the reader is up to the limit, on this volume.
    std::uint64_t RoomOnVolume() const;

    static constexpr Place kNoLimit{std::numeric_limits<std::int32_t>::max(), 0};

    TSpanning& s_;
    const std::int32_t last_;
    const bool switchesVolumes_;
    std::int32_t volume_;
    std::uint64_t offset_ = 0;
    std::uint64_t volumeSize_ = 0;
    Place limit_ = kNoLimit;
    AlignedBytes block_;
};

}  // namespace qzs::verify
