// The spanned reader: a spanned set read as one stream. The stream goes on at
// offset 0 of the next volume whenever a read falls short exactly at the end
// of a volume file; a volume keeps no count of its bytes.
#include <cstring>

#include "boundary/TSpanning.h"
#include "unspan/SpannedInput.h"

namespace qzs {

void TSpanning::BeginReadingSet(const std::string& source) {
    DriveRoot = platform().DriveRootOf(source);
    DiskNumber = -1;
    NewDiskNeeded = false;
    InputName = source;
    LastVolumeName = source;
    ReadingSplitNames = SplitNaming();
    NamingUndecided = !SplitNaming();
    CloseFile(InputFile);
}

void TSpanning::SwitchVolume(std::int32_t volume) {
    CloseFile(InputFile);
    DiskNumber = volume;
    for (;;) {
        std::uint32_t kind = kDriveRemovable;
        do {
            // Ask for every volume, even when a readable disk is in the drive.
            NewDiskNeeded = true;
            kind = RequestVolume();
        } while (!IdentifyVolume(kind));

        InputFile = platform().OpenRead(InputName);
        const bool namingOpen = NamingUndecided;
        NamingUndecided = false;
        if (InputFile != kNoFile) return;
        // The first volume looked for under its numbered name, and not there:
        // a set given by the last volume of the split naming (name.zip, with
        // name.z01, ... beside it) is read in that naming from here on. The
        // last volume's split name is the one given, which is no evidence
        // by itself; but a set of one volume is name.zip alone in that
        // naming, and the file given is taken for it when it begins as a
        // first volume does (an ordinary archive given is still looked for
        // as name001.zip only).
        if (namingOpen && IsNumberedFileDrive(kind) &&
            (DiskNumber != static_cast<std::int32_t>(LastDiskNumber) || BeginsAsFirstVolume(LastVolumeName))) {
            ReadingSplitNames = true;
            IdentifyVolume(kind);
            InputFile = platform().OpenRead(InputName);
            if (InputFile != kNoFile) return;
        }
        // Numbered files are never asked for: a missing one ends the join. A
        // disk with the right label but without the file is asked for again.
        if (IsNumberedFileDrive(kind)) Raise(msg::kInputFileDoesNotExist);
        ReportError(msg::kInputFileDoesNotExist, "");
    }
}

void TSpanning::WriteOutput(const std::uint8_t* data, std::int32_t count, bool progress,
                            MessageId failure) {
    WriteHeldBack(data, count, failure, progress ? PieceEvent::AfterWrite : PieceEvent::None);
}

void TSpanning::CopySpanned(std::uint8_t* buffer, std::int32_t count, bool progress,
                            MessageId failure) {
    const PieceEvent event = progress ? PieceEvent::AfterWrite : PieceEvent::None;
    // Bytes to go piece by piece before the next block read: a block that
    // could not be read at all is read again piece by piece, so that the
    // pieces before a failing one go out first.
    std::int32_t byPieces = 0;
    while (count > 0) {
        const std::int32_t piece = count < CopyChunkSize ? count : CopyChunkSize;
        // A piece that the read-ahead holds goes out from where it lies.
        if (const std::uint8_t* held = ReadHeldInput(piece)) {
            WriteOutput(held, piece, progress, failure);
            count -= piece;
            byPieces -= piece;
            continue;
        }
        // With large calls, a long run of pieces is read straight into the
        // held output, a block at a time, and held there as the pieces the
        // copy would write one by one. A block that stops short at the end
        // of a volume holds the whole pieces before it; the piece it stops
        // in goes out after the switch to the next volume, as the piece that
        // would have fallen short there. No byte is read twice. Shorter runs
        // go piece by piece through the read-ahead.
        if (largeCalls_ && byPieces <= 0 && count >= ReadAheadPlatform::kDirectReadSize) {
            std::int32_t block = count < CopyBlockSize ? count : CopyBlockSize;
            const std::int64_t at = platform().Seek(InputFile, 0, SeekOrigin::Current);
            std::uint8_t* const room = at >= 0 ? RoomToHold(block, event) : nullptr;
            const std::int32_t got = room != nullptr ? platform().Read(InputFile, room, block) : -1;
            if (got == block) {
                HoldFilled(block, failure, event);
                count -= block;
                continue;
            }
            if (got >= 0) {
                const std::int32_t whole = got / CopyChunkSize * CopyChunkSize;
                const std::int32_t rest = got - whole;
                // Taken out of the room, which a flush before a question
                // for the next disk may use again.
                if (rest != 0) std::memcpy(buffer, room + whole, static_cast<std::size_t>(rest));
                if (whole != 0) HoldFilled(whole, failure, event);
                if (!unspan::AtVolumeEnd(*this)) Raise(failure);
                unspan::NextVolume(*this, failure);
                WriteOutput(buffer, rest, progress, failure);
                count -= got;
                continue;
            }
            if (at < 0 || platform().Seek(InputFile, at, SeekOrigin::Begin) != at) Raise(failure);
            byPieces = block;
        }
        // Not held: read through the read-ahead, which may fall short at the
        // end of a volume.
        const std::int32_t got = platform().Read(InputFile, buffer, piece);
        if (got < 0) Raise(failure);
        if (got < piece) {
            if (!unspan::AtVolumeEnd(*this)) Raise(failure);
            unspan::NextVolume(*this, failure);
            byPieces = 0;
        }
        // What was read (possibly nothing) goes out after the switch.
        WriteOutput(buffer, got, progress, failure);
        count -= got;
        byPieces -= got;
    }
}

namespace unspan {

bool AtVolumeEnd(TSpanning& spanning) {
    Platform& platform = spanning.platform();
    const std::int64_t position = platform.Seek(spanning.InputFile, 0, SeekOrigin::Current);
    const std::int64_t size = platform.GetFileSize(spanning.InputFile);
    return position >= 0 && size >= 0 && position == size;
}

std::int32_t CurrentVolume(const TSpanning& spanning) {
    return spanning.DiskNumber < 0 ? static_cast<std::int32_t>(spanning.LastDiskNumber)
                                   : spanning.DiskNumber;
}

void NextVolume(TSpanning& spanning, MessageId failure) {
    const std::int32_t current = CurrentVolume(spanning);
    if (current >= static_cast<std::int32_t>(spanning.LastDiskNumber)) spanning.Raise(failure);
    spanning.SwitchVolume(current + 1);
}

void ReadRecordNotHeld(TSpanning& spanning, std::uint8_t* buffer, std::int32_t count,
                       MessageId failure) {
    // The read-ahead did not hold the record: it is read as usual.
    std::int32_t got = spanning.platform().Read(spanning.InputFile, buffer, count);
    for (;;) {
        if (got == count) return;
        // Only a record that begins exactly at a volume start is read from
        // the next volume. Bytes that did arrive belong to a record cut by
        // the volume end, which a set never holds: skipping them would drop
        // them from the joined archive without a word.
        if (got != 0 || !AtVolumeEnd(spanning)) spanning.Raise(failure);
        NextVolume(spanning, failure);
        got = spanning.ReadInput(buffer, count);
    }
}

}  // namespace unspan

}  // namespace qzs
