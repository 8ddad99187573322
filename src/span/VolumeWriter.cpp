// The volume writer: spreads the one byte stream that Span produces over a
// series of volumes, finishing a volume when it is full or when a record that
// must lie whole on one volume does not fit, and opening the next one.
#include <algorithm>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"

namespace qzs {

void TSpanning::WriteToVolumes(const std::uint8_t* buffer, std::int32_t length,
                               std::int32_t keepTogether) {
    // Lets the host's windows repaint and react between writes.
    platform_.ProcessMessages();

    for (;;) {
        if (OutputFile == kNoFile) OpenVolume();

        // A fresh volume is one that has received nothing yet. When even a
        // fresh volume cannot take what must go on it, the next one would be
        // no better: moving on would finish empty volume after empty volume
        // (or ask for disk after disk) without end, so the write fails here.
        const bool freshVolume = VolumeBytesWritten == 0;

        // Keep-together: a record start that does not fit whole moves to the
        // next volume; one that needs exactly FreeBytes still goes here.
        if (keepTogether != 0 && static_cast<std::int64_t>(keepTogether) > FreeBytes) {
            if (freshVolume) Raise(msg::kWriteError);
            FinishVolume();
            ++DiskNumber;
            continue;
        }
        if (length > 0 && FreeBytes <= 0 && freshVolume) Raise(msg::kWriteError);

        // Never a negative piece: an empty block on a volume that the
        // settings leave below 0 free bytes writes nothing.
        const std::int32_t piece = static_cast<std::int32_t>(
            std::max<std::int64_t>(0, std::min<std::int64_t>(length, FreeBytes)));
        // The host hears of the piece before the write's result is looked
        // at, so a cancel here wins over a failed write. A failed write and
        // a short one (which would leave a hole in the set that nothing
        // reports later) both fail.
        NoteVolumeBytes(buffer, piece);
        WriteHeldBack(buffer, piece, msg::kWriteError, PieceEvent::BeforeFailure);

        VolumeBytesWritten += piece;
        FreeBytes -= piece;
        if (piece == length) return;  // the volume stays open, even when full

        // The piece filled the volume: the rest begins the next one.
        FinishVolume();
        FreeBytes = 0;
        ++DiskNumber;
        buffer += piece;
        length -= piece;
    }
}

TSpanning::VolumePlace TSpanning::WritePiecesToVolumes(const OutputPieces& pieces,
                                                       std::int32_t keepTogether) {
    const std::size_t count = pieces.count;
    const auto total = static_cast<std::int64_t>(pieces.bytes);
    // When the open volume takes all of them, every write would go whole to
    // it with no question asked in between: they are held together, after
    // one turn of the message pump (the writes would follow one another
    // with nothing between them for the host's windows to see).
    if (largeCalls_ && count != 0 && OutputFile != kNoFile && total > 0 && total <= FreeBytes &&
        static_cast<std::int64_t>(keepTogether) <= FreeBytes) {
        platform_.ProcessMessages();
        for (std::size_t i = 0; i < count; ++i) NoteVolumeBytes(pieces.piece[i].data, pieces.piece[i].count);
        WriteHeldBack(pieces, msg::kWriteError, PieceEvent::BeforeFailure);
        const VolumePlace first{DiskNumber, VolumeBytesWritten + pieces.piece[0].count};
        VolumeBytesWritten += total;
        FreeBytes -= total;
        return first;
    }
    return WritePiecesOneByOne(pieces, keepTogether);
}

TSpanning::VolumePlace TSpanning::WritePiecesOneByOne(const OutputPieces& pieces, std::int32_t keepTogether) {
    VolumePlace first;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        WriteToVolumes(pieces.piece[i].data, pieces.piece[i].count, i == 0 ? keepTogether : 0);
        if (i == 0) first = VolumePlace{DiskNumber, VolumeBytesWritten};
    }
    return first;
}

void TSpanning::FinishVolume() {
    // Bytes held back for the volume go out first, and a failure among them
    // is the writer's. Dating and closing are best effort.
    FlushOutput();
    if (OutputFile != kNoFile) {
        platform_.SetFileDosTime(OutputFile, SourceDate);
        // On its medium before the next disk is asked for, or success is
        // reported: a disk taken out then holds the whole volume. A volume
        // the system cannot vouch for is a failed write.
        if (FlushingVolume() && !platform_.FlushFile(OutputFile)) Raise(msg::kWriteError);
        CloseFile(OutputFile);
        if (VerifyVolumes) ReadBackVolume();
    }
    OutputFile = kNoFile;
    VolumeBytesWritten = 0;
    NewDiskNeeded = true;
}

void TSpanning::NameCompleteSet() {
    if (!SplitNaming() || VolumeFileName.empty()) return;
    FinishVolume();
    if (!platform_.RenameFile(VolumeFileName, SplitLastVolumeName(platform_, OutputName), true)) {
        Raise(msg::kCreateOutputFailed);
    }
}

void TSpanning::SecureLastVolume() {
    FlushOutput();
    if (OutputFile == kNoFile || !FlushingVolume()) return;
    platform_.SetFileDosTime(OutputFile, SourceDate);
    // With the names of the set's files, where the system keeps them apart.
    if (!platform_.FlushFile(OutputFile) || !platform_.FlushDirectoryOf(OutputName)) Raise(msg::kWriteError);
}

void TSpanning::CopyToVolumes(std::uint8_t* buffer, std::int64_t count, MessageId failure) {
    // Bytes to go piece by piece before the next block read.
    std::int64_t byPieces = 0;
    while (count > 0) {
        const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(count, CopyChunkSize));
        // A piece that the read-ahead holds goes out from where it lies.
        if (const std::uint8_t* held = ReadHeldInput(piece)) {
            WriteToVolumes(held, piece, 0);
            count -= piece;
            byPieces -= piece;
            continue;
        }
        // With large calls, a long run of whole pieces that the open volume
        // takes is read straight into the held output, a block at a time,
        // and held there as the pieces that WriteToVolumes would write one
        // by one, each after its turn of the message pump. Shorter runs, and
        // the pieces at a volume's end, go piece by piece through the
        // read-ahead.
        auto block = static_cast<std::int32_t>(std::min<std::int64_t>(count, CopyBlockSize));
        if (block > FreeBytes) block = static_cast<std::int32_t>(FreeBytes / CopyChunkSize * CopyChunkSize);
        if (largeCalls_ && byPieces <= 0 && OutputFile != kNoFile && block >= ReadAheadPlatform::kDirectReadSize) {
            const std::int64_t at = platform_.Seek(InputFile, 0, SeekOrigin::Current);
            std::uint8_t* const room = at >= 0 ? RoomToHold(block, PieceEvent::BeforeFailure) : nullptr;
            if (room != nullptr && platform_.Read(InputFile, room, block) == block) {
                for (std::int32_t done = 0; done < block; done += CopyChunkSize) platform_.ProcessMessages();
                NoteVolumeBytes(room, block);
                HoldFilled(block, msg::kWriteError, PieceEvent::BeforeFailure);
                VolumeBytesWritten += block;
                FreeBytes -= block;
                count -= block;
                continue;
            }
            // A block that cannot be read whole is read again piece by
            // piece, so that the pieces before a failing one go out first.
            if (at < 0 || platform_.Seek(InputFile, at, SeekOrigin::Begin) != at) Raise(failure);
            byPieces = block;
        }
        // Every piece is read to the start of the buffer.
        if (platform_.Read(InputFile, buffer, piece) != piece) Raise(failure);
        WriteToVolumes(buffer, piece, 0);
        count -= piece;
        byPieces -= piece;
    }
}

}  // namespace qzs
