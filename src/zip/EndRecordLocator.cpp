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

// The input, read through the read-ahead: each read exactly the bytes asked
// for at its place, none fetched beyond them (what follows is read, if at
// all, by whoever reads the volume next).
class PlatformSource : public EndRecordsSource {
public:
    PlatformSource(ReadAheadPlatform& os, FileHandle file) : os_(os), file_(file) {}
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count) override {
        const std::int32_t got = os_.ReadAt(file_, offset, into, static_cast<std::int32_t>(count));
        if (got == ReadAheadPlatform::kSeekFailed) return kSeekFailed;
        return got < 0 ? kReadFailed : got;
    }

private:
    ReadAheadPlatform& os_;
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
    ReadAheadPlatform& os = platform_;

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

    // What the file looks like decides only the message when nothing is
    // found: its first bytes, read exactly (the read-ahead fetches no page
    // for them).
    const std::int32_t labelNumber = LabelVolumeNumber(VolumeLabel);
    PlatformSource source(os, InputFile);
    std::uint8_t start[8] = {};
    const std::int64_t started = std::max<std::int64_t>(0, source.ReadAt(0, start, sizeof start));
    const bool firstVolume =
        started == 8 && ReadLe32(start) == kSpanMarker && ReadLe32(start + 4) == kLocalHeaderSignature;

    ArchiveEnd = size;
    FileEnd = size;
    EndRecords found;
    EndSearch search = EndSearch::NotFound;
    try {
        search = FindEndRecords(source, size, start, static_cast<std::size_t>(started), found);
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

    end = std::move(found);
    ArchiveEnd = found.logicalEnd;
    EndRecordOffset = found.recordAt;
    if (found.suspect) ReportError(msg::kIncorrectDataAtEnd, "");
    return true;
}

}  // namespace qzs
