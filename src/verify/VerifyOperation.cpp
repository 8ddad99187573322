// The Verify operation: checks an archive, or the set whose last volume it
// is given, entry by entry (see verify/ArchiveCheck.h), and writes nothing.
#include <limits>

#include "boundary/TSpanning.h"
#include "verify/ArchiveCheck.h"
#include "verify/CentralDirectory.h"
#include "verify/Findings.h"
#include "verify/SetReader.h"
#include "verify/Verification.h"

namespace qzs {

namespace verify {

namespace {

bool IsNumberedFileDrive(std::uint32_t kind) { return kind == kDriveFixed || kind == kDriveRemote; }

// The Zip64 end of central directory record, which Zip64 writers put
// between the central directory and the end record.
constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;

// Asks for the last volume until the input holds an end record. On a drive
// of numbered files nothing can be inserted: the one file given is the one
// looked at, and why it holds no end is what fails.
void FindLastVolume(TSpanning& s, EndRecord& end) {
    for (;;) {
        const std::uint32_t kind = s.RequestVolume();
        s.NewDiskNeeded = true;
        if (IsNumberedFileDrive(kind)) {
            s.LocateEndRecord(true, end);
            return;
        }
        if (s.LocateEndRecord(false, end)) return;
        s.CloseFile(s.InputFile);
    }
}

std::int32_t Clamped(std::uint64_t value) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void CheckFoundArchive(TSpanning& s, const EndRecord& end) {
    s.LastDiskNumber = end.ThisDisk;
    const bool isSet = end.ThisDisk > 0;
    SetReader reader(s, end.ThisDisk, isSet);
    const Place endRecord{end.ThisDisk, static_cast<std::uint64_t>(s.EndRecordOffset)};

    // The central directory, which may begin on a volume before the last.
    const Place centralStart{end.CentralDirDisk, end.CentralDirOffset};
    if (end.CentralDirDisk > end.ThisDisk || !reader.MoveTo(centralStart)) s.Raise(msg::kSeekError);
    CentralDirectory entries(&s.WorkingMemory());
    entries.Read(s, reader, end.TotalEntries);

    Findings findings(s);
    // The directory ends where the end records begin.
    if (reader.CompareWithWhere(endRecord) == std::strong_ordering::less) s.Raise(msg::kReadCentralDirectory);
    if (reader.CompareWithWhere(endRecord) == std::strong_ordering::greater) {
        std::uint8_t next[4] = {};
        const Place after = reader.Normalized(reader.Where());
        if (!reader.ReadExactly(next, sizeof next, msg::kReadCentralDirectory) ||
            ReadLe32(next) != kZip64EndRecordSignature) {
            findings.Problem(msg::kBelongsToNoEntry, after.volume, after.volume, std::nullopt, {},
                             {Decimal(after.offset)});
        }
    }

    entries.SortByPlace();
    s.DoProgress(kProgressEntryCount, static_cast<std::int32_t>(entries.Size()), "");
    if (s.Cancelled(kProgressTotalBytes, Clamped(entries.TotalCompressed()), "")) s.Raise(msg::kUserCanceled);

    ArchiveCheck(s, reader, entries, centralStart, isSet, findings).Run();
    if (findings.Problems() > 0) s.Raise(msg::kVerificationFailed, findings.Problems());
}

}  // namespace verify

void TSpanning::TellVerification(MessageId id, bool problem, std::int32_t volume, const char* entry,
                                 const std::string& text) {
    if (QzsVerifyCallback callback = VerifyCallback) {
        // It comes after everything the host was to hear before it.
        FlushOutput();
        callback(id, volume, entry, text.c_str());
        return;
    }
    DoMessage(problem ? id : 0, text);
}

std::int32_t TSpanning::VerifyOperation(const std::string& source) {
    UseLargeCalls(true);
    const std::int32_t result = Guarded([&] {
        DriveRoot = platform().DriveRootOf(source);
        DiskNumber = -1;
        NewDiskNeeded = false;
        InputName = source;
        CloseFile(InputFile);
        platform().SetCursor(Cursor::HourGlass);
        EndRecord end;
        verify::FindLastVolume(*this, end);
        verify::CheckFoundArchive(*this, end);
    });
    BestEffort([&] { FlushOutput(); });
    UseLargeCalls(false);
    BestEffort([&] { DoProgress(kProgressEnd, 0, ""); });
    BestEffort([&] { CloseFile(InputFile); });
    BestEffort([&] { platform().SetCursor(Cursor::Default); });
    return result;
}

}  // namespace qzs
