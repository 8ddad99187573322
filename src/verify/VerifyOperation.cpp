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
#include "zip/Zip64.h"

namespace qzs {

namespace verify {

namespace {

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

// The Zip64 locator, where one stands immediately before the end record
// (on the last volume, which the input holds).
std::optional<Zip64Locator> FindLocator(TSpanning& s) {
    if (s.EndRecordOffset < static_cast<std::int64_t>(kZip64LocatorSize)) return std::nullopt;
    const std::int64_t at = s.EndRecordOffset - static_cast<std::int64_t>(kZip64LocatorSize);
    std::uint8_t raw[kZip64LocatorSize];
    if (s.platform().Seek(s.InputFile, at, SeekOrigin::Begin) != at ||
        s.ReadInput(raw, static_cast<std::int32_t>(kZip64LocatorSize)) != static_cast<std::int32_t>(kZip64LocatorSize)) {
        s.Raise(msg::kSeekError);
    }
    const Zip64Locator locator = Zip64Locator::Decode(raw);
    if (locator.Signature != kZip64LocatorSignature) return std::nullopt;
    return locator;
}

// Where the central directory lies and how many entries it lists: from the
// end record, or from the Zip64 end record that the locator points at.
struct Directory {
    std::int32_t lastVolume = 0;
    Place start;
    std::uint64_t entries = 0;
    Place end;  // where the records after the directory begin
};

Directory DirectoryOf(TSpanning& s, const EndRecord& end, const std::optional<Zip64Locator>& locator,
                      SetReader& reader) {
    Directory d{end.ThisDisk, {end.CentralDirDisk, end.CentralDirOffset}, end.TotalEntries,
                {end.ThisDisk, static_cast<std::uint64_t>(s.EndRecordOffset)}};
    if (!locator) return d;
    const Place record{static_cast<std::int32_t>(locator->EndRecordDisk), locator->EndRecordOffset};
    std::uint8_t raw[kZip64EndRecordSize];
    if (!reader.MoveTo(record) || !reader.ReadExactly(raw, sizeof raw, msg::kReadCentralDirectory)) {
        s.Raise(msg::kReadCentralDirectory);
    }
    const Zip64EndRecord wide = Zip64EndRecord::Decode(raw);
    if (wide.Signature != kZip64EndRecordSignature) s.Raise(msg::kReadCentralDirectory);
    d.start = {static_cast<std::int32_t>(wide.CentralDirDisk), wide.CentralDirOffset};
    d.entries = wide.TotalEntries;
    d.end = record;
    return d;
}

}  // namespace

void CheckFoundArchive(TSpanning& s, const EndRecord& end) {
    const std::optional<Zip64Locator> locator = FindLocator(s);
    // A set of more volumes than the end record can count says how many in
    // the locator.
    std::int32_t lastVolume = end.ThisDisk;
    if (end.ThisDisk == kZip64Marker16 && locator && locator->TotalDisks > 0) {
        lastVolume = static_cast<std::int32_t>(std::min<std::uint32_t>(locator->TotalDisks - 1, 0x7FFFFFFF));
    }
    s.LastDiskNumber = static_cast<std::uint16_t>(lastVolume);
    const bool isSet = lastVolume > 0;
    SetReader reader(s, lastVolume, isSet);
    const Directory directory = DirectoryOf(s, end, locator, reader);

    // The central directory, which may begin on a volume before the last.
    if (directory.start.volume > lastVolume || !reader.MoveTo(directory.start)) s.Raise(msg::kSeekError);
    CentralDirectory entries(&s.WorkingMemory());
    entries.Read(s, reader, directory.entries);

    Findings findings(s);
    // The directory ends where the records after it begin.
    if (reader.CompareWithWhere(directory.end) == std::strong_ordering::less) s.Raise(msg::kReadCentralDirectory);
    if (reader.CompareWithWhere(directory.end) == std::strong_ordering::greater) {
        const Place after = reader.Normalized(reader.Where());
        findings.Problem(msg::kBelongsToNoEntry, after.volume, after.volume, std::nullopt, {}, {Decimal(after.offset)});
    }
    const Place centralStart = directory.start;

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
        BeginReadingSet(source);
        platform().SetCursor(Cursor::HourGlass);
        EndRecord end;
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
