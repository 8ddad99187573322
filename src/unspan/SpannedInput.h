// Small reading helpers shared by the spanned reader and the UnSpan
// operation: raw reads from the input volume, the end-of-volume test, and
// the step to the next volume that never runs past the last one.
#pragma once

#include <cstdint>
#include <cstring>

#include "boundary/TSpanning.h"

namespace qzs::unspan {

// True when the input stands exactly at the end of its volume file.
bool AtVolumeEnd(TSpanning& spanning);

// The volume the input holds: while DiskNumber is still -1 the input is the
// last volume that the search for the end record opened.
std::int32_t CurrentVolume(const TSpanning& spanning);

// Moves on to the volume after the current one. A set has no volume after
// its last one (and the volume digits wrap after 999, so a numbered name
// past the end could even name an earlier volume): there the data claimed
// by a record runs past the set, and failure is raised.
void NextVolume(TSpanning& spanning, MessageId failure);

// Reads exactly count bytes of a record that may begin on the next volume:
// when the input stands at the very end of a volume, the record is read
// from the start of the next one; a record cut short anywhere else (the end
// of a volume inside it included), or past the last volume, raises failure.
// Records are read for every entry, and the read-ahead mostly holds them:
// then they are copied from there, in a copy of their fixed size.
void ReadRecordNotHeld(TSpanning& spanning, std::uint8_t* buffer, std::int32_t count,
                       MessageId failure);
inline void ReadRecord(TSpanning& spanning, std::uint8_t* buffer, std::int32_t count,
                       MessageId failure) {
    if (const std::uint8_t* held = spanning.ReadHeldInput(count)) {
        std::memcpy(buffer, held, static_cast<std::size_t>(count));
        return;
    }
    ReadRecordNotHeld(spanning, buffer, count, failure);
}

// Reads exactly count bytes that must lie on the current volume (a name);
// raises failure otherwise.
inline void ReadExactly(TSpanning& spanning, std::uint8_t* buffer, std::int32_t count,
                        MessageId failure) {
    if (count <= 0) return;
    if (const std::uint8_t* held = spanning.ReadHeldInput(count)) {
        std::memcpy(buffer, held, static_cast<std::size_t>(count));
        return;
    }
    if (spanning.platform().Read(spanning.InputFile, buffer, count) != count) spanning.Raise(failure);
}

// The same bytes without a copy where the read-ahead holds them: valid until
// the input is used again. Otherwise they are read into scratch, which must
// hold count bytes.
inline const std::uint8_t* TakeExactly(TSpanning& spanning, std::uint8_t* scratch, std::int32_t count,
                                       MessageId failure) {
    if (count > 0) {
        if (const std::uint8_t* held = spanning.ReadHeldInput(count)) return held;
    }
    ReadExactly(spanning, scratch, count, failure);
    return scratch;
}

}  // namespace qzs::unspan
