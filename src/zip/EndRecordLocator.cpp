// Finds the end-of-central-directory record of the file named by InputName
// (zip/EndRecords.h searches the file), and says what the file is when it
// holds none.
#include <algorithm>
#include <cstdint>
#include <new>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "zip/EndRecords.h"

namespace qzs {

namespace {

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

// The input, read through the platform: positioned, then read until the
// bytes have arrived or the file ends.
class PlatformSource : public EndRecordsSource {
public:
    PlatformSource(Platform& os, FileHandle file) : os_(os), file_(file) {}
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count) override {
        if (os_.Seek(file_, offset, SeekOrigin::Begin) != offset) return kSeekFailed;
        const std::int64_t got = ReadFully(os_, file_, into, static_cast<std::int32_t>(count));
        return got < 0 ? kReadFailed : got;
    }

private:
    Platform& os_;
    FileHandle file_;
};

}  // namespace

bool TSpanning::LocateEndRecord(bool raise, EndRecord& record) {
    EndRecords end;
    const bool found = LocateEndRecord(raise, end);
    if (found) record = end.record;
    return found;
}

bool TSpanning::LocateEndRecord(bool raise, EndRecords& end) {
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

    // What the file looks like decides only the message when nothing is found.
    const std::int32_t labelNumber = LabelVolumeNumber(VolumeLabel);
    bool firstVolume = false;
    std::uint8_t start[8] = {};
    std::int64_t started = 0;
    if (os.Seek(InputFile, 0, SeekOrigin::Begin) == 0) started = ReadFully(os, InputFile, start, 8);
    if (started == 8) firstVolume = ReadLe32(start) == kSpanMarker && ReadLe32(start + 4) == kLocalHeaderSignature;

    ArchiveEnd = size;
    FileEnd = size;
    EndRecords found;
    EndSearch search = EndSearch::NotFound;
    try {
        PlatformSource source(os, InputFile);
        search = FindEndRecords(source, size, start, static_cast<std::size_t>(std::max<std::int64_t>(started, 0)), found);
    } catch (const std::bad_alloc&) {
        if (raise) throw;
        return false;
    }
    switch (search) {
        case EndSearch::Found:
            break;
        case EndSearch::SeekFailed:
            if (raise) Raise(msg::kSeekError);
            return false;
        case EndSearch::ReadFailed:
            if (raise) Raise(msg::kReadCentralDirectory);
            return false;
        case EndSearch::NotFound:
            if (!raise) return false;
            if (!firstVolume && labelNumber != 0) Raise(msg::kNthDiskInSet, labelNumber);
            if (firstVolume) Raise(labelNumber == 1 ? msg::kFirstDiskInSet : msg::kFirstFileInSet);
            Raise(msg::kNotAValidZip);
    }

    end = found;
    ArchiveEnd = found.logicalEnd;
    EndRecordOffset = found.recordAt;
    if (found.suspect) ReportError(msg::kIncorrectDataAtEnd, "");
    return true;
}

}  // namespace qzs
