// The Verify operation: checks an archive, or the set whose last volume it
// is given, entry by entry (see verify/ArchiveCheck.h), and writes nothing.
#include <algorithm>
#include <limits>
#include <optional>

#include "boundary/TSpanning.h"
#include "verify/ArchiveCheck.h"
#include "verify/CentralDirectory.h"
#include "verify/Findings.h"
#include "verify/SetReader.h"
#include "verify/Verification.h"
#include "zip/EndRecords.h"
#include "zip/Zip64.h"

namespace qzs {

namespace verify {

namespace {

// Asks for the last volume until the input holds an end record. On a drive
// of numbered files nothing can be inserted: the one file given is the one
// looked at, and why it holds no end is what fails.
void FindLastVolume(TSpanning& s, EndRecords& end) {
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


// Where the central directory lies and where the records after it begin.
// The Zip64 end record, when the locator puts it on another volume than the
// last, is read there.
struct Directory {
    Place start;
    Place end;
    std::uint64_t entries = 0;
};

Directory DirectoryOf(TSpanning& s, EndRecords end, SetReader& reader) {
    const auto lastVolume = static_cast<std::int32_t>(end.ThisDisk());
    Place after{lastVolume, static_cast<std::uint64_t>(end.DirectoryEndAt())};
    if (end.HasLocator() && !end.zip64) {
        after = {static_cast<std::int32_t>(end.locator.EndRecordDisk), end.locator.EndRecordOffset};
        std::uint8_t raw[kZip64EndRecordSize];
        if (!reader.MoveTo(after) || !reader.ReadExactly(raw, sizeof raw, msg::kReadCentralDirectory)) {
            s.Raise(msg::kReadCentralDirectory);
        }
        end.zip64 = Zip64EndRecord::Decode(raw);
        if (end.zip64->Signature != kZip64EndRecordSignature) s.Raise(msg::kReadCentralDirectory);
    }
    return {{static_cast<std::int32_t>(end.CentralDirDisk()), end.CentralDirOffset()}, after, end.TotalEntries()};
}

}  // namespace

void CheckFoundArchive(TSpanning& s, const EndRecords& end, const SourceVolumes* sources, const WrittenData* written) {
    const std::uint32_t last = end.ThisDisk();
    if (last > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) s.Raise(msg::kNotAValidZip);
    const auto lastVolume = static_cast<std::int32_t>(last);
    s.LastDiskNumber = last;
    const bool isSet = lastVolume > 0;
    SetReader reader(s, lastVolume, isSet);
    const Directory directory = DirectoryOf(s, end, reader);

    // The central directory, which may begin on a volume before the last.
    if (directory.start.volume > lastVolume || !reader.MoveTo(directory.start)) s.Raise(msg::kSeekError);
    CentralDirectory entries(&s.WorkingMemory());
    entries.Read(s, reader, directory.entries);

    Findings findings(s, sources);
    // The directory ends where the records after it begin.
    if (reader.CompareWithWhere(directory.end) == std::strong_ordering::less) s.Raise(msg::kReadCentralDirectory);
    if (reader.CompareWithWhere(directory.end) == std::strong_ordering::greater) {
        const Place after = reader.Normalized(reader.Where());
        findings.Problem(msg::kBelongsToNoEntry, after.volume, after.volume, std::nullopt, {}, {Decimal(after.offset)});
    }
    const Place centralStart = directory.start;

    entries.SortByPlace();
    s.DoProgress(kProgressEntryCount, static_cast<std::int64_t>(entries.Size()), "");
    if (s.Cancelled(kProgressTotalBytes, static_cast<std::int64_t>(entries.TotalCompressed()), "")) s.Raise(msg::kUserCanceled);

    ArchiveCheck(s, reader, entries, centralStart, isSet, findings, isSet ? nullptr : written).Run();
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
        BeginReadingSet(source);
        platform().SetCursor(Cursor::HourGlass);
        EndRecords end;
        verify::FindLastVolume(*this, end);
        verify::CheckFoundArchive(*this, end);
    });
    BestEffort([&] { FlushOutput(); });
    // Closed before the read-ahead ends, which would otherwise bring the
    // file back to where its reader stood, a call that may fail.
    BestEffort([&] { CloseFile(InputFile); });
    UseLargeCalls(false);
    BestEffort([&] { DoProgress(kProgressEnd, 0, ""); });
    BestEffort([&] { platform().SetCursor(Cursor::Default); });
    return result;
}

}  // namespace qzs
