// Finds the end-of-central-directory record of the file named by InputName:
// first where an archive without a comment has it, then by a backward search
// of the file's tail, which is as far as the longest archive comment reaches.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"

namespace qzs {

namespace {

// The record plus the longest comment it can announce.
constexpr std::int64_t kLongestTail = static_cast<std::int64_t>(kEndRecordSize) + 65535;

// Up to this many zero bytes after the archive's end are what a disk with
// 512-byte sectors may leave behind; they are not taken as surplus data.
constexpr std::int64_t kSectorSize = 512;

// The offsets and sizes of an archive are signed 32-bit.
constexpr std::int64_t kLargestSize = std::numeric_limits<std::int32_t>::max();

bool IsEndSignatureAt(const std::vector<std::uint8_t>& buffer, std::size_t p) {
    return ReadLe32(&buffer[p]) == kEndRecordSignature;
}

// Reads until count bytes have arrived or the file ends; -1 on failure.
std::int64_t ReadFully(Platform& os, FileHandle file, std::uint8_t* buffer, std::int32_t count) {
    std::int32_t total = 0;
    while (total < count) {
        const std::int32_t got = os.Read(file, buffer + total, count - total);
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    return total;
}

}  // namespace

bool TSpanning::LocateEndRecord(bool raise, EndRecord& record) {
    Platform& os = platform_;

    // A handle still held from an earlier call would be lost when the field
    // is overwritten.
    CloseFile(InputFile);
    InputFile = os.OpenRead(InputName);
    if (InputFile == kNoFile) {
        if (raise) Raise(msg::kInputFileDoesNotExist);
        ReportError(msg::kCouldNotOpenZipFile, "");
        return false;
    }

    const std::int64_t size = os.GetFileSize(InputFile);
    if (size < 0) {
        if (raise) Raise(msg::kSeekError);
        return false;
    }
    // An archive this large cannot be described by its own 32-bit offsets,
    // nor by ArchiveEnd and FileEnd.
    if (size > kLargestSize) {
        if (raise) Raise(msg::kNotAValidZip);
        return false;
    }

    // What the file looks like decides only the message when nothing is found.
    const std::int32_t labelNumber = LabelVolumeNumber(VolumeLabel);
    bool firstVolume = false;
    {
        std::uint8_t start[8] = {};
        if (os.Seek(InputFile, 0, SeekOrigin::Begin) == 0 &&
            ReadFully(os, InputFile, start, 8) == 8) {
            firstVolume =
                ReadLe32(start) == kSpanMarker && ReadLe32(start + 4) == kLocalHeaderSignature;
        }
    }

    const auto notFound = [&]() -> bool {
        if (!raise) return false;
        if (!firstVolume && labelNumber != 0) Raise(msg::kNthDiskInSet, labelNumber);
        if (firstVolume) Raise(labelNumber == 1 ? msg::kFirstDiskInSet : msg::kFirstFileInSet);
        Raise(msg::kNotAValidZip);
    };

    const std::int64_t recordSize = static_cast<std::int64_t>(kEndRecordSize);
    if (size < recordSize) return notFound();

    // An archive without a comment ends with its record.
    if (os.Seek(InputFile, size - recordSize, SeekOrigin::Begin) != size - recordSize) {
        if (raise) Raise(msg::kSeekError);
        return false;
    }
    ArchiveEnd = static_cast<std::int32_t>(size);
    FileEnd = static_cast<std::int32_t>(size);
    {
        std::uint8_t last[kEndRecordSize];
        if (ReadFully(os, InputFile, last, static_cast<std::int32_t>(kEndRecordSize)) ==
                recordSize &&
            ReadLe32(last) == kEndRecordSignature) {
            record = EndRecord::Decode(last);
            EndRecordOffset = static_cast<std::int32_t>(size - recordSize);
            return true;
        }
    }

    // Otherwise the record lies somewhere in the tail that a comment can fill.
    const std::int64_t n = std::min(size, kLongestTail);
    std::vector<std::uint8_t> tail;
    try {
        tail.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        if (raise) throw;
        return false;
    }
    const std::int64_t tailStart = size - n;
    if (os.Seek(InputFile, tailStart, SeekOrigin::Begin) != tailStart) {
        if (raise) Raise(msg::kSeekError);
        return false;
    }
    if (ReadFully(os, InputFile, tail.data(), static_cast<std::int32_t>(n)) != n) {
        if (raise) Raise(msg::kReadCentralDirectory);
        return false;
    }

    // Backwards from the last place not already tried above: the signature
    // nearest the end wins, even when an earlier one sits in a comment.
    for (std::int64_t p = n - recordSize - 1; p >= 0; --p) {
        const auto at = static_cast<std::size_t>(p);
        if (!IsEndSignatureAt(tail, at)) continue;

        const EndRecord found = EndRecord::Decode(tail.data() + at);
        const std::int64_t logicalEnd = tailStart + p + recordSize + found.CommentLength;
        if (logicalEnd > kLargestSize) {
            if (raise) Raise(msg::kNotAValidZip);
            return false;
        }
        record = found;
        ArchiveEnd = static_cast<std::int32_t>(logicalEnd);
        EndRecordOffset = static_cast<std::int32_t>(tailStart + p);

        // Zero padding of less than a sector up to a sector boundary is what
        // copying to a disk leaves; anything else after the end, and a
        // comment that claims more than the file holds, is suspect.
        bool suspect = logicalEnd != size;
        if (logicalEnd < size && size - logicalEnd < kSectorSize && size % kSectorSize == 0) {
            const auto from = tail.begin() + static_cast<std::ptrdiff_t>(logicalEnd - tailStart);
            suspect = std::any_of(from, tail.end(), [](std::uint8_t b) { return b != 0; });
        }
        if (suspect) ReportError(msg::kIncorrectDataAtEnd, "");
        return true;
    }
    return notFound();
}

}  // namespace qzs
