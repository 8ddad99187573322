// The UnSpan operation: joins a spanned set back into one ordinary,
// single-volume ZIP archive.
//
// It finds the end record on the last volume, reads the whole central
// directory into the entry table, goes back to the first volume and copies
// every entry into the output while recording where each lands, then copies
// the central directory with every entry moved to volume 0 and writes an end
// record that describes a single-volume archive. The output is a file of
// its own beside the target; once complete and on its medium it takes the
// target's name, the file there going to the recycle bin. A failure anywhere
// deletes the partial output and leaves the target as it was.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <string>
#include <utility>
#include <memory>
#include <new>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/PathParts.h"
#include "unspan/EntryMatcher.h"
#include "unspan/OutputName.h"
#include "unspan/SpannedInput.h"
#include "verify/JoinSources.h"
#include "verify/WrittenData.h"
#include "zip/CentralMatcher.h"
#include "zip/EndRecords.h"
#include "zip/EntryTable.h"
#include "zip/Zip64.h"

namespace qzs {

namespace {

using unspan::ReadExactly;
using unspan::ReadRecord;
using unspan::TakeExactly;

// The longest name a record can give.
constexpr std::size_t kLongestName = 0xFFFF;
// Central headers gathered before they go out in one write: a few
// kilobytes, so that gathering them and handing them on stay small copies.
constexpr std::size_t kGatheredCentralBytes = 3 * 1024;
// The most of the last volume, from its central directory to its end, that
// is kept from the first reading of the directory for the copy of it: more
// is read again there, so that memory stays bounded whatever the directory.
constexpr std::size_t kLargestKeptTail = 4 * 1024 * 1024;

// The number in the three characters before the extension of a numbered
// volume's name (0 when they are no number): tells the user which volume of
// the set was given instead of the last one.
std::int32_t VolumeNumberInName(const Platform& platform, const std::string& name) {
    const std::size_t stemEnd = name.size() - ExtractFileExt(platform, name).size();
    if (stemEnd < 3) return 0;
    std::int32_t number = 0;
    for (std::size_t i = stemEnd - 3; i < stemEnd; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// A classic field of the joined archive's end record. Beside a Zip64 end
// record it holds the marker where the value does not fit, and where the
// set's field held the marker though the set's value fit (a writer that
// always writes Zip64 records); without one every value fits.
std::uint16_t Joined16(std::uint16_t setField, std::uint64_t setValue, std::uint64_t value, bool zip64) {
    const bool marked = zip64 && (!FitsClassic16(value) || (setField == kZip64Marker16 && FitsClassic16(setValue)));
    return marked ? kZip64Marker16 : static_cast<std::uint16_t>(value);
}
std::uint32_t Joined32(std::uint32_t setField, std::uint64_t setValue, std::uint64_t value, bool zip64) {
    const bool marked = zip64 && (!FitsClassic32(value) || (setField == kZip64Marker && FitsClassic32(setValue)));
    return marked ? kZip64Marker : static_cast<std::uint32_t>(value);
}
// Counts: a classic count of 65535 needs no Zip64 record (readers take it as
// it stands), so only larger counts do.
bool CountFits(std::uint64_t count) { return count <= 0xFFFF; }
std::uint16_t JoinedCount(std::uint16_t setField, std::uint64_t setValue, std::uint64_t value, bool zip64) {
    if (!CountFits(value)) return kZip64Marker16;
    const bool forced = zip64 && setField == kZip64Marker16 && setValue < kZip64Marker16;
    return forced ? kZip64Marker16 : static_cast<std::uint16_t>(value);
}

// Everything one join owns; released when the call ends, on every path.
class Join {
public:
    // The status text's start is the same for every entry.
    explicit Join(TSpanning& s)
        : s_(s), platform_(s.platform()), copying_(s.MessageText(msg::kTransferringFile, "Copying: ")) {}
    ~Join() {
        s_.WatchOutput(kNoFile, nullptr);
        platform_.ForgetRemembered();
    }
    Join(const Join&) = delete;
    Join& operator=(const Join&) = delete;

    void Run(const std::string& source, std::string target);
    // The file the join wrote, when it is to go after a failure: not yet
    // made, or kept (empty then).
    std::string Unfinished() const { return named_ || keep_ ? std::string() : plan_.joinName; }

private:
    void FindLastVolume();
    // The Zip64 end record, where the locator puts it on an earlier volume.
    void ReadZip64EndRecordElsewhere();
    void ReachCentralDirectory();
    // Where the directory and the records after it lie on the last volume
    // of numbered files, they are read once from the end, and kept: the
    // directory is read from them, and the read-ahead hands them (and the
    // volume's first bytes) out again when the copy comes to that volume.
    // True when kept; the input then stands at the directory.
    bool KeepTail(std::uint64_t offset, std::int64_t size);
    void ReadCentralDirectory();
    void BackToFirstVolume();
    void CopyEntries();
    void CopyCentralDirectory();
    void WriteEndRecords();
    // Reads the next record of the stream after the central directory, which
    // must be the bytes found at (volume, end of the record) when the end
    // records were found; raises failure otherwise.
    void ReadFoundRecord(std::uint8_t* into, const std::uint8_t* found, std::size_t size, std::uint32_t volume,
                         std::int64_t endAt, MessageId failure);

    // Copies a block whose length a record gives; lengths are unsigned 64-bit
    // while one copy takes a signed 32-bit count, so long blocks go in parts.
    void CopyBlock(std::uint64_t length, bool progress, MessageId failure);
    // Reads a block of the stream that may cross volume ends, as CopyBlock
    // copies one, into memory.
    void ReadBlock(std::uint8_t* into, std::size_t count, MessageId failure);
    // Skips bytes of a record that must lie on the current volume.
    void SkipOnVolume(std::uint64_t length, MessageId failure);
    std::uint64_t OutputPosition(MessageId failure);
    // Writes count bytes that the read-ahead holds in the pieces, the
    // progress and the message with which CopyBlock would copy them.
    void WriteHeldPieces(const std::uint8_t* bytes, std::size_t count, bool progress, MessageId failure);

    // The central headers, from row i on, that the read-ahead holds whole
    // (with their names, and with what follows them where take says so),
    // taken where they lie by take: the input then moves past them all at
    // once. Stops at the first that is not held whole, or that take turns
    // down (returning 0 bytes taken); returns the next row.
    template <typename Take>
    std::size_t TakeHeldCentralRecords(std::size_t i, Take&& take);
    // One central header: the first pass puts it and its name in row i.
    // extra: the header's extra field when at hand (null otherwise, where
    // the header defers nothing to it).
    void TakeCentralRecord(std::size_t i, const CentralHeader& header, const std::uint8_t* name,
                           const std::uint8_t* extra);
    // Where the local header of the index-th central header now lies; its
    // extra field must be at hand where it defers a place value.
    HeaderPlace LocalPlaceOf(std::size_t i, const CentralHeader& header, const std::uint8_t* name,
                             const std::uint8_t* extra);
    // The record (the header and its name) put after the records gathered,
    // pointed at local and gathered. Returns the extra field that goes out
    // in place of the record's, or null when it goes out as it is.
    const std::uint8_t* GatherCentralRecord(CentralHeader& header, const std::uint8_t* extra,
                                            const HeaderPlace& local);
    // Writes the records gathered, in one piece.
    void WriteGathered();

    TSpanning& s_;
    ReadAheadPlatform& platform_;
    std::vector<std::uint8_t> buffer_;
    // A header and its name read from the stream (where the read-ahead does
    // not hold them), one after the other as they go out: both are written
    // in one piece, since they fail with the same message and no progress
    // is told of either.
    std::vector<std::uint8_t> record_ = std::vector<std::uint8_t>(kCentralHeaderSize + kLongestName);
    // Central headers with their names, gathered to go out together (see
    // CopyCentralDirectory): the bytes gathered so far, and room for one
    // more record after them.
    std::vector<std::uint8_t> gathered_;
    std::size_t gatheredBytes_ = 0;
    std::string copying_;
    std::unique_ptr<EntryTable> table_;
    std::unique_ptr<unspan::EntryMatcher> matcher_;
    // Each local header copied, noted where it lay in the set, for the
    // central headers to find.
    std::unique_ptr<CentralMatcher> places_;
    EndRecords end_;
    // The end record and the Zip64 records as found, and where.
    std::array<std::uint8_t, kEndRecordSize> found_{};
    std::array<std::uint8_t, kZip64EndRecordSize> foundZip64_{};
    std::array<std::uint8_t, kZip64LocatorSize> foundLocator_{};
    std::uint32_t zip64Disk_ = 0;
    std::int64_t zip64At_ = -1;
    // The drive the last volume was found on, its name, and its date as read then.
    std::uint32_t lastKind_ = kDriveRemovable;
    std::string lastName_;
    std::uint32_t lastDate_ = 0;
    bool lastDated_ = false;
    // An extra-field block read whole (where its Zip64 field is looked at),
    // and the one that goes out in its place.
    std::vector<std::uint8_t> extra_;
    CentralPlacement placed_;
    std::uint64_t directoryStart_ = 0;  // where the directory begins in the output
    std::uint64_t totalCompressed_ = 0;
    unspan::OutputPlan plan_;
    // Where each entry copied came from, for the check's findings (property 12).
    verify::JoinSources sources_{&s_.WorkingMemory()};
    // The check's side of the copy (property 12): the size each entry's
    // data should come to, as the central directory says (kUnknownSize
    // where its Zip64 field was not read), and the check of the data as it
    // goes to the system.
    static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
    std::vector<std::uint64_t> declared_;
    std::unique_ptr<verify::WrittenData> written_;
    bool named_ = false;  // the archive has its final name
    bool keep_ = false;   // it could not take it, and is left where it is
};

void Join::Run(const std::string& source, std::string target) {
    // Set-up.
    s_.BeginReadingSet(source);
    s_.CloseFile(s_.OutputFile);
    platform_.SetCursor(Cursor::HourGlass);
    buffer_.resize(CopyChunkSize);

    // The join goes into a file of its own beside the target, which stays
    // as it is until the joined archive is complete.
    plan_ = unspan::PlanOutput(s_, std::move(target));
    s_.OutputFile = platform_.CreateReadWrite(plan_.joinName);
    if (s_.OutputFile == kNoFile) s_.Raise(msg::kCreateOutputFailed);

    FindLastVolume();
    found_ = end_.record.Encode();
    // The set's date and size, from its last volume.
    std::uint32_t date = 0;
    lastDated_ = platform_.GetFileDosTime(s_.InputFile, date);
    lastDate_ = date;
    s_.SourceDate = lastDated_ ? date : 0;
    lastName_ = s_.InputName;
    s_.LastDiskNumber = end_.ThisDisk();
    if (end_.HasLocator()) foundLocator_ = end_.locator.Encode();
    if (end_.zip64) {
        foundZip64_ = end_.zip64->Encode();
        zip64Disk_ = s_.LastDiskNumber;
        zip64At_ = end_.zip64At;
    }

    ReadZip64EndRecordElsewhere();
    ReachCentralDirectory();
    ReadCentralDirectory();
    BackToFirstVolume();
    CopyEntries();
    CopyCentralDirectory();
    WriteEndRecords();
    s_.FlushOutput();
    s_.WatchOutput(kNoFile, nullptr);

    // Complete: dated with the set's date, on its medium and closed, before
    // it replaces anything.
    platform_.SetFileDosTime(s_.OutputFile, s_.SourceDate);
    if (!platform_.FlushFile(s_.OutputFile)) s_.Raise(msg::kWriteError);
    s_.CloseFile(s_.OutputFile);
    if (s_.VerifyJoin) {
        // The join's tables are given back before the check takes its own.
        sources_.DirectoryAt(end_.CentralDirDisk(), end_.CentralDirOffset());
        matcher_.reset();
        places_.reset();
        table_.reset();
        declared_ = {};
        // Every byte is out: the data's check keeps its results alone.
        if (written_) written_->Finish();
    }
    s_.CheckJoined(plan_.joinName, plan_.finalName, &sources_, written_.get());
    unspan::PutInPlace(s_, plan_, keep_);
    named_ = true;
}

void Join::FindLastVolume() {
    std::uint32_t kind = kDriveRemovable;
    for (;;) {
        if (IsNumberedFileDrive(kind)) {
            // One attempt on a drive of numbered files, and it failed: the
            // name given is some other volume of the set.
            const std::int32_t number = VolumeNumberInName(platform_, s_.InputName);
            if (number == 1) s_.Raise(msg::kFirstDiskInSet);
            s_.Raise(msg::kNthDiskInSet, number);
        }
        kind = s_.RequestVolume();
        s_.NewDiskNeeded = true;
        lastKind_ = kind;
        if (s_.LocateEndRecord(false, end_)) return;
        s_.CloseFile(s_.InputFile);
    }
}

void Join::ReadZip64EndRecordElsewhere() {
    // The locator names the Zip64 end record's volume; on the last one, the
    // search for the end record has read it already, or found that it is
    // not there, and the set is then joined by its end record alone.
    if (!end_.HasLocator() || end_.zip64 || end_.locator.EndRecordDisk >= s_.LastDiskNumber) return;
    zip64Disk_ = end_.locator.EndRecordDisk;
    s_.SwitchVolume(static_cast<std::int32_t>(zip64Disk_));
    const std::uint64_t at = end_.locator.EndRecordOffset;
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (size < 0 || at > static_cast<std::uint64_t>(size) ||
        platform_.Seek(s_.InputFile, static_cast<std::int64_t>(at), SeekOrigin::Begin) < 0) {
        s_.Raise(msg::kSeekError);
    }
    ReadExactly(s_, foundZip64_.data(), static_cast<std::int32_t>(kZip64EndRecordSize), msg::kReadCentralDirectory);
    if (ReadLe32(foundZip64_.data()) != kZip64EndRecordSignature) s_.Raise(msg::kReadCentralDirectory);
    end_.zip64 = Zip64EndRecord::Decode(foundZip64_.data());
    zip64At_ = static_cast<std::int64_t>(at);
}

void Join::ReachCentralDirectory() {
    // A directory said to begin past the last volume lies outside the set.
    const std::uint32_t directoryDisk = end_.CentralDirDisk();
    if (directoryDisk > s_.LastDiskNumber) s_.Raise(msg::kSeekError);
    const std::uint64_t entries = end_.TotalEntries();
    if (entries > 0xFFFFFFFFu) s_.Raise(msg::kTooManyEntries);
    // More entries than the directory has room for cannot be there: said
    // by a Zip64 count (a classic one is small), they would only take
    // memory before the reading failed.
    if (entries > 0xFFFF && entries > end_.CentralDirSize() / kCentralHeaderSize) s_.Raise(msg::kReadCentralHeader);
    if (static_cast<std::int64_t>(directoryDisk) != unspan::CurrentVolume(s_)) {
        s_.SwitchVolume(static_cast<std::int32_t>(directoryDisk));
    }
    const std::uint64_t offset = end_.CentralDirOffset();
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (size < 0 || offset > static_cast<std::uint64_t>(size)) s_.Raise(msg::kSeekError);
    const bool kept = KeepTail(offset, size);
    // The bytes the search for the end read are not needed any more.
    std::vector<std::uint8_t>().swap(end_.tail);
    if (!kept && platform_.Seek(s_.InputFile, static_cast<std::int64_t>(offset), SeekOrigin::Begin) < 0) {
        s_.Raise(msg::kSeekError);
    }
}

bool Join::KeepTail(std::uint64_t offset, std::int64_t size) {
    // A removable disk is read again from its start when it is inserted
    // again, and checked to be the right one then: nothing is kept from
    // it. Nor where the input left the volume the end was found on.
    if (!IsNumberedFileDrive(lastKind_) || s_.DiskNumber >= 0 || !platform_.ReadsAhead(s_.InputFile)) return false;
    ReadAheadPlatform::Remembered remembered;
    remembered.path = lastName_;
    remembered.size = size;
    remembered.dosTime = lastDate_;
    std::shared_ptr<std::vector<std::uint8_t>> tail;
    const auto at = static_cast<std::int64_t>(offset);
    const std::int64_t searched = end_.tailAt;
    const bool keepable = end_.CentralDirDisk() == s_.LastDiskNumber &&
                          static_cast<std::uint64_t>(size - at) <= kLargestKeptTail && searched >= 0 &&
                          searched + static_cast<std::int64_t>(end_.tail.size()) == size;
    try {
        if (!end_.head.empty()) remembered.head = std::make_shared<std::vector<std::uint8_t>>(end_.head);
        // From the directory's start, or from further back where the search
        // for the end read from there.
        if (keepable && searched <= at) {
            tail = std::make_shared<std::vector<std::uint8_t>>(std::move(end_.tail));
        } else if (keepable) {
            tail = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size - at));
        }
    } catch (const std::bad_alloc&) {
        return false;  // read as it comes instead
    }
    if (tail && searched > at) {
        // What lies between is read now, but for the volume's first bytes,
        // read already.
        const auto before = static_cast<std::int32_t>(searched - at);
        const auto headed = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(end_.head.size()) - at, 0, before));
        std::copy_n(end_.head.begin() + (headed != 0 ? at : 0), headed, tail->begin());
        const std::int32_t count = before - headed;
        if (count != 0 && platform_.ReadAt(s_.InputFile, at + headed, tail->data() + headed, count) != count) {
            tail.reset();
        } else {
            std::copy(end_.tail.begin(), end_.tail.end(), tail->begin() + before);
        }
    }
    const std::int64_t from = std::min(at, searched);
    const bool kept = tail && platform_.HoldGiven(s_.InputFile, from, tail, at);
    if (kept) {
        remembered.tailAt = from;
        remembered.tail = std::move(tail);
    }
    // The copy reads the volume again: what was read of it here is handed
    // out then, where the file is still the one it was read from (a date
    // that could not be read tells nothing).
    if (lastDated_) platform_.Remember(std::move(remembered));
    return kept;
}

template <typename Take>
std::size_t Join::TakeHeldCentralRecords(std::size_t i, Take&& take) {
    std::size_t held = 0;
    const std::uint8_t* const start = s_.PeekHeldInput(held);
    std::size_t used = 0;
    while (i < table_->Size() && held - used >= kCentralHeaderSize) {
        const std::uint8_t* const at = start + used;
        CentralHeader header = CentralHeader::Decode(at);
        // A wrong signature fails as the same header read from the stream would.
        if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);
        if (held - used < kCentralHeaderSize + header.NameLength) break;
        const std::size_t taken = take(i, header, at, held - used);
        if (taken == 0) break;
        used += taken;
        ++i;
    }
    // The input moves on past what was taken; the read-ahead holds all of it.
    if (used != 0 && s_.ReadHeldInput(static_cast<std::int32_t>(used)) == nullptr) {
        s_.Raise(msg::kReadCentralHeader);
    }
    return i;
}

void Join::ReadCentralDirectory() {
    table_ = std::make_unique<EntryTable>(static_cast<std::size_t>(end_.TotalEntries()), &s_.WorkingMemory());
    const std::size_t entries = table_->Size();
    std::uint8_t raw[kCentralHeaderSize];
    for (std::size_t i = 0; i < entries;) {
        // Most records are taken from where the read-ahead holds them; their
        // extra fields and comments, skipped, must be held too.
        i = TakeHeldCentralRecords(i, [this](std::size_t row, CentralHeader& header, const std::uint8_t* at,
                                             std::size_t held) {
            const std::size_t whole = kCentralHeaderSize + header.NameLength + header.ExtraLength + header.CommentLength;
            if (held < whole) return std::size_t{0};
            const std::uint8_t* name = at + kCentralHeaderSize;
            TakeCentralRecord(row, header, name, name + header.NameLength);
            return whole;
        });
        if (i == entries) break;

        // The next one as the stream gives it: it may begin on the next
        // volume, or run past what is held.
        ReadRecord(s_, raw, kCentralHeaderSize, msg::kReadCentralHeader);
        const CentralHeader header = CentralHeader::Decode(raw);
        if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);
        // The table keeps its own copy of the name: it is taken from where
        // the read-ahead holds it.
        const std::uint8_t* name = TakeExactly(s_, record_.data(), header.NameLength, msg::kReadCentralFileName);
        // The extra field is read where the compressed size defers to it;
        // it lies on the volume, as the header does.
        std::uint32_t skip = std::uint32_t{header.ExtraLength} + header.CommentLength;
        const std::uint8_t* extra = nullptr;
        if (DeferredBy(header).compressed) {
            table_->FillName(i, name, header.NameLength);
            name = nullptr;
            extra_.resize(header.ExtraLength);
            ReadExactly(s_, extra_.data(), header.ExtraLength, msg::kReadCentralExtraField);
            extra = extra_.data();
            skip = header.CommentLength;
        }
        TakeCentralRecord(i, header, name, extra);
        // Nothing to skip leaves the input where the record ended, which a
        // read that succeeded shows to lie within the volume.
        if (skip != 0) SkipOnVolume(skip, msg::kSeekError);
        ++i;
    }
    matcher_ = std::make_unique<unspan::EntryMatcher>(*table_);
    places_ = std::make_unique<CentralMatcher>(*table_, &s_.WorkingMemory());
}

void Join::TakeCentralRecord(std::size_t i, const CentralHeader& header, const std::uint8_t* name,
                             const std::uint8_t* extra) {
    if (name != nullptr) table_->FillName(i, name, header.NameLength);
    // A compressed size that defers to a Zip64 field that lacks it keeps the
    // marker: only an entry whose local header gives no size needs it.
    const std::uint64_t compressed =
        extra != nullptr ? WideValuesOf(header, extra, header.ExtraLength).compressed : header.CompressedSize;
    table_->Row(i).CompressedSize = compressed;
    totalCompressed_ += compressed;
    if (s_.VerifyJoin) {
        if (declared_.size() <= i) declared_.resize(table_->Size(), kUnknownSize);
        if (extra != nullptr) {
            const CentralValues values = WideValuesOf(header, extra, header.ExtraLength);
            if (values.complete) declared_[i] = values.uncompressed;
        } else if (!DeferredBy(header).uncompressed) {
            declared_[i] = header.UncompressedSize;
        }
    }
}

void Join::BackToFirstVolume() {
    s_.SwitchVolume(0);
    s_.DoProgress(kProgressEntryCount, static_cast<std::int64_t>(table_->Size()), "");
    if (s_.Cancelled(kProgressTotalBytes, static_cast<std::int64_t>(totalCompressed_), "")) {
        s_.Raise(msg::kUserCanceled);
    }
    std::uint8_t marker[kSpanMarkerSize];
    if (s_.ReadInput(marker, kSpanMarkerSize) != static_cast<std::int32_t>(kSpanMarkerSize) ||
        ReadLe32(marker) != kSpanMarker) {
        s_.Raise(msg::kExtendedLocalSignature);
    }
}

void Join::CopyEntries() {
    const std::size_t entries = table_->Size();
    places_->Reserve(entries);
    if (s_.VerifyJoin) {
        sources_.Reserve(entries);
        // Every byte of the archive goes by the check of the data, which
        // begins with the first entry's, at the start of the file.
        // Without the memory for it, the check reads the data back instead.
        written_.reset(new (std::nothrow) verify::WrittenData(entries));
        if (written_) s_.WatchOutput(s_.OutputFile, written_.get());
    }
    for (std::size_t i = 0; i < entries; ++i) {
        // The header and its name, where the read-ahead holds them whole;
        // otherwise read from the stream, as a header may begin on the next
        // volume.
        std::size_t held = 0;
        const std::uint8_t* raw = s_.PeekHeldInput(held);
        LocalHeader header;
        bool inPlace = false;
        if (held >= kLocalHeaderSize) {
            header = LocalHeader::Decode(raw);
            inPlace = held >= kLocalHeaderSize + header.NameLength;
        }
        std::int64_t headerAt = -1;
        if (inPlace) {
            headerAt = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
            if (headerAt < 0) s_.Raise(msg::kSeekError);
            if (header.Signature != kLocalHeaderSignature) s_.Raise(msg::kLocalHeaderSignature);
        } else {
            raw = record_.data();
            ReadRecord(s_, record_.data(), kLocalHeaderSize, msg::kReadLocalHeader);
            const std::int64_t end = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
            if (end < 0) s_.Raise(msg::kSeekError);
            headerAt = end - static_cast<std::int64_t>(kLocalHeaderSize);
            header = LocalHeader::Decode(raw);
            if (header.Signature != kLocalHeaderSignature) s_.Raise(msg::kLocalHeaderSignature);
            ReadExactly(s_, record_.data() + kLocalHeaderSize, header.NameLength, msg::kReadLocalFileName);
        }
        const std::uint8_t* const name = raw + kLocalHeaderSize;
        const unspan::EntryMatcher::Match found = matcher_->MatchLocal(name, header.NameLength);
        if (found.row < 0) s_.Raise(msg::kLocalHeaderNotFound);
        const auto rowIndex = static_cast<std::size_t>(found.row);
        places_->Note(HeaderPlace{static_cast<std::uint32_t>(s_.DiskNumber), static_cast<std::uint64_t>(headerAt)},
                      rowIndex, found.exact, name, header.NameLength);
        EntryInfo& row = table_->Row(rowIndex);
        row.Disk = 0;
        row.Offset = OutputPosition(msg::kWriteLocalHeader);
        if (s_.VerifyJoin) {
            sources_.Note(row.Offset, static_cast<std::uint32_t>(s_.DiskNumber), static_cast<std::uint64_t>(headerAt));
        }

        // The extra field counts where the sizes defer to it, and for the
        // form of a data descriptor: it is looked at where it is held, or
        // read (a size it gives is told with the entry, so before then).
        const std::size_t named = kLocalHeaderSize + header.NameLength;
        const bool deferred = DeferredBy(header).Any();
        const bool lookAtExtra = (deferred || header.HasDataDescriptor()) && header.ExtraLength != 0;
        const bool extraHeld = inPlace && held >= named + header.ExtraLength;
        const std::uint8_t* extra = lookAtExtra && extraHeld ? raw + named : nullptr;
        LocalSizes sizes{header.UncompressedSize, header.CompressedSize, false, !deferred};
        if (extra != nullptr) sizes = WideSizesOf(header, extra, header.ExtraLength);
        // Sizes that follow in a data descriptor are 0 in the local header,
        // and data read from a pipe defers it to a Zip64 field (that may hold
        // 0 too), as Span accepts it; the central header knows them. The
        // header written keeps what it had.
        const auto dataLength = [&] {
            return !sizes.complete || sizes.compressed == 0 ? row.CompressedSize : sizes.compressed;
        };
        const auto descriptor = [&]() -> std::uint64_t {
            return header.HasDataDescriptor() ? DataDescriptorSizeOf(sizes.zip64) : 0;
        };
        const std::uint64_t entrySize = std::uint64_t{named} + header.ExtraLength + dataLength() + descriptor();
        // Held in place, the input moves past the header and its name, or
        // past the whole entry when the read-ahead holds all of it: then the
        // rest goes out from there too.
        const bool wholeHeld = inPlace && (!lookAtExtra || extraHeld) && held >= entrySize;
        if (inPlace && s_.ReadHeldInput(static_cast<std::int32_t>(wholeHeld ? entrySize : named)) != raw) {
            s_.Raise(msg::kReadLocalHeader);
        }
        bool extraRead = false;
        if (deferred && lookAtExtra && !extraHeld) {
            extra_.resize(header.ExtraLength);
            ReadBlock(extra_.data(), header.ExtraLength, msg::kReadLocalExtraField);
            sizes = WideSizesOf(header, extra_.data(), header.ExtraLength);
            extraRead = true;
        }

        // The status text, then the entry's event, both with its display name.
        const std::uint64_t told = sizes.complete ? sizes.compressed : header.CompressedSize;
        if (s_.StatusThenCancelled(copying_, row, kProgressEntry, static_cast<std::int64_t>(told))) {
            s_.Raise(msg::kUserCanceled);
        }

        // The check of the data is told where it will lie, before any of it goes.
        const auto expectData = [&] {
            if (written_ && rowIndex < declared_.size() && declared_[rowIndex] != kUnknownSize) {
                written_->Expect(row.Offset + named + header.ExtraLength, dataLength(), header.Method,
                                 declared_[rowIndex]);
            }
        };
        s_.WriteOutput(raw, static_cast<std::int32_t>(named), false, msg::kWriteLocalHeader);
        if (wholeHeld) {
            const std::uint8_t* const heldExtra = raw + named;
            const std::uint8_t* const data = heldExtra + header.ExtraLength;
            const std::uint64_t length = dataLength();
            WriteHeldPieces(heldExtra, header.ExtraLength, false, msg::kReadLocalExtraField);
            expectData();
            WriteHeldPieces(data, static_cast<std::size_t>(length), true, msg::kReadZippedData);
            WriteHeldPieces(data + length, static_cast<std::size_t>(descriptor()), false, msg::kDataDescriptor);
            continue;
        }
        if (lookAtExtra && !extraRead) {
            // Only the descriptor's form is at stake: the field is read where
            // it would have been copied.
            extra_.resize(header.ExtraLength);
            ReadBlock(extra_.data(), header.ExtraLength, msg::kReadLocalExtraField);
            sizes = WideSizesOf(header, extra_.data(), header.ExtraLength);
            extraRead = true;
        }
        if (extraRead) {
            WriteHeldPieces(extra_.data(), header.ExtraLength, false, msg::kReadLocalExtraField);
        } else {
            CopyBlock(header.ExtraLength, false, msg::kReadLocalExtraField);
        }
        expectData();
        CopyBlock(dataLength(), true, msg::kReadZippedData);
        CopyBlock(descriptor(), false, msg::kDataDescriptor);
    }
}

void Join::CopyCentralDirectory() {
    // Where the directory begins in the output, also when it has no entry.
    directoryStart_ = OutputPosition(msg::kWriteCentralHeader);
    const std::size_t entries = table_->Size();
    // A central header and its name fail with the same message and tell the
    // host nothing, and so do those of the next entry when nothing lies
    // between them: the records are gathered and go out in one write, which
    // fails where the first of their writes would have. What lies between
    // (an extra field, a comment) has its own message, so the records
    // gathered go out before it; and before a failure is raised, since a
    // write that fails comes first.
    gathered_.resize(kGatheredCentralBytes + kCentralHeaderSize + kLongestName);
    try {
        for (std::size_t i = 0; i < entries;) {
            // Most records are taken from where the read-ahead holds them,
            // with their extra fields and comments, which go out as the copy
            // of held bytes sends them: in pieces, each with its message.
            i = TakeHeldCentralRecords(i, [this](std::size_t row, CentralHeader& header, const std::uint8_t* at,
                                                 std::size_t held) {
                const std::size_t record = kCentralHeaderSize + header.NameLength;
                const std::size_t whole = record + header.ExtraLength + header.CommentLength;
                if (held < whole) return std::size_t{0};
                const std::uint8_t* const extra = at + record;
                const std::uint8_t* const comment = extra + header.ExtraLength;
                std::memcpy(gathered_.data() + gatheredBytes_, at, record);
                const HeaderPlace local = LocalPlaceOf(row, header, at + kCentralHeaderSize, extra);
                const std::uint8_t* const placed = GatherCentralRecord(header, extra, local);
                if (header.ExtraLength != 0 || header.CommentLength != 0) {
                    WriteGathered();
                    WriteHeldPieces(placed != nullptr ? placed : extra, header.ExtraLength, false,
                                    msg::kReadCentralExtraField);
                    WriteHeldPieces(comment, header.CommentLength, false, msg::kReadFileComment);
                }
                return whole;
            });
            if (i == entries) break;

            // The next one as the stream gives it, read straight to where it
            // will go out from.
            std::uint8_t* const raw = gathered_.data() + gatheredBytes_;
            ReadRecord(s_, raw, kCentralHeaderSize, msg::kReadCentralHeader);
            CentralHeader header = CentralHeader::Decode(raw);
            if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);
            ReadExactly(s_, raw + kCentralHeaderSize, header.NameLength, msg::kReadCentralFileName);
            // The extra field is read whole where the place lies, or is to
            // lie, in its Zip64 field; it lies on the volume, as the header does.
            const std::uint8_t* extra = nullptr;
            const auto readExtra = [&] {
                extra_.resize(header.ExtraLength);
                ReadExactly(s_, extra_.data(), header.ExtraLength, msg::kReadCentralExtraField);
                extra = extra_.data();
            };
            if (DeferredBy(header).offset || DeferredBy(header).disk) readExtra();
            const HeaderPlace local = LocalPlaceOf(i, header, raw + kCentralHeaderSize, extra);
            if (extra == nullptr && PlacementNeedsBlock(header, 0, local.offset)) readExtra();
            const std::uint8_t* const placed = GatherCentralRecord(header, extra, local);
            // What follows the record has a message of its own: the records
            // gathered go out before it.
            if (header.ExtraLength != 0 || header.CommentLength != 0) WriteGathered();
            if (extra != nullptr) {
                WriteHeldPieces(placed != nullptr ? placed : extra, header.ExtraLength, false,
                                msg::kReadCentralExtraField);
            } else {
                CopyBlock(header.ExtraLength, false, msg::kReadCentralExtraField);
            }
            CopyBlock(header.CommentLength, false, msg::kReadFileComment);
            ++i;
        }
        WriteGathered();
    } catch (const ExceptionSpanning&) {
        // The records gathered were read before the failure, and their
        // writes would have come first: one that fails is raised instead.
        WriteGathered();
        s_.FlushOutput();
        throw;
    }
}

HeaderPlace Join::LocalPlaceOf(std::size_t i, const CentralHeader& header, const std::uint8_t* name,
                               const std::uint8_t* extra) {
    HeaderPlace named{header.DiskNumberStart, header.LocalHeaderOffset};
    if (extra != nullptr) {
        const CentralValues values = WideValuesOf(header, extra, header.ExtraLength);
        named = HeaderPlace{values.disk, values.offset};
    }
    const std::optional<HeaderPlace> local = places_->Find(i, named, name, header.NameLength);
    if (!local) s_.Raise(msg::kLocalHeaderNotFound);
    return *local;
}

const std::uint8_t* Join::GatherCentralRecord(CentralHeader& header, const std::uint8_t* extra,
                                              const HeaderPlace& local) {
    std::uint8_t* const gathered = gathered_.data() + gatheredBytes_;
    // A place value the set's Zip64 field held only because the set's own
    // value did not fit (a volume from 65535 on, say) is not carried into
    // the joined archive, where the value fits.
    KeepDeferred keep;
    if (extra != nullptr) {
        const CentralValues set = WideValuesOf(header, extra, header.ExtraLength);
        keep = KeepDeferred{FitsClassic32(set.offset), FitsClassic16(set.disk)};
    }
    const std::uint16_t nameLength = header.NameLength;
    placed_ = PlaceLocalHeaderOf(header, extra, header.ExtraLength, 0, local.offset, keep);
    const std::uint8_t* placedExtra = nullptr;
    switch (placed_.outcome) {
        case CentralPlacement::Outcome::Unchanged:
            // Every other field goes out as it was read.
            CentralHeader::PlaceLocalHeader(gathered, header.DiskNumberStart, header.LocalHeaderOffset);
            break;
        case CentralPlacement::Outcome::NewBlock: {
            const auto encoded = header.Encode();
            std::memcpy(gathered, encoded.data(), encoded.size());
            placedExtra = placed_.block.data();
            break;
        }
        case CentralPlacement::Outcome::TooLong:
            s_.Raise(msg::kExtraFieldTooLong);
        case CentralPlacement::Outcome::Incomplete:
            s_.Raise(msg::kReadCentralExtraField);
    }
    gatheredBytes_ += kCentralHeaderSize + nameLength;
    if (gatheredBytes_ >= kGatheredCentralBytes) WriteGathered();
    return placedExtra;
}

void Join::WriteHeldPieces(const std::uint8_t* bytes, std::size_t count, bool progress, MessageId failure) {
    constexpr auto kPiece = static_cast<std::size_t>(CopyChunkSize);
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = count - done < kPiece ? count - done : kPiece;
        s_.WriteOutput(bytes + done, static_cast<std::int32_t>(piece), progress, failure);
        done += piece;
    }
}

void Join::WriteGathered() {
    if (gatheredBytes_ == 0) return;
    const auto count = static_cast<std::int32_t>(gatheredBytes_);
    gatheredBytes_ = 0;
    s_.WriteOutput(gathered_.data(), count, false, msg::kWriteCentralHeader);
}

void Join::WriteEndRecords() {
    // The output is one volume, and its end records say so in every field:
    // sets written by other tools count only the last volume's entries in
    // EntriesOnDisk, which strict readers reject in a single archive.
    const std::uint64_t directoryEnd = OutputPosition(msg::kWriteCentralDirectory);
    const std::uint64_t directorySize = directoryEnd - directoryStart_;
    const std::uint64_t entries = table_->Size();
    const EndRecord& set = end_.record;
    const bool setZip64 = end_.zip64.has_value();
    // Zip64 records go into the archive where a value of its own needs
    // them, and where the set has them though its values would not (a
    // writer that always writes them). Ones the set needed for values of
    // its own alone (a volume from 65535 on, say) are left out where the
    // archive's values fit.
    const bool setNeeded = !FitsClassic16(end_.ThisDisk()) || !FitsClassic16(end_.CentralDirDisk()) ||
                           !FitsClassic32(end_.CentralDirOffset()) || !FitsClassic32(end_.CentralDirSize()) ||
                           !CountFits(end_.EntriesOnDisk()) || !CountFits(end_.TotalEntries());
    const bool needed = !FitsClassic32(directoryStart_) || !FitsClassic32(directorySize) || !CountFits(entries);
    const bool zip64 = needed || (setZip64 && !setNeeded);

    // The input stands where the central directory ended: at the records
    // that were found, or at the end of a volume when they begin the next
    // one. Anything else there (a directory that runs into the records,
    // entries that the records do not count, a record found inside the
    // comment of another) would give an archive that lacks part of the set.
    // Each record of the set is read after the archive's own goes out.
    const MessageId failure = set.CommentLength != 0 ? msg::kReadArchiveComment : msg::kNotAValidZip;
    if (zip64) {
        Zip64EndRecord out = setZip64 ? *end_.zip64 : Zip64EndRecord::Fresh();
        out.ThisDisk = 0;
        out.CentralDirDisk = 0;
        out.EntriesOnDisk = entries;
        out.TotalEntries = entries;
        out.CentralDirSize = directorySize;
        out.CentralDirOffset = directoryStart_;
        const auto encoded = out.Encode();
        s_.WriteOutput(encoded.data(), static_cast<std::int32_t>(encoded.size()), false, msg::kWriteCentralDirectory);
    }
    if (setZip64) {
        std::uint8_t raw[kZip64EndRecordSize];
        ReadFoundRecord(raw, foundZip64_.data(), sizeof raw, zip64Disk_,
                        zip64At_ + static_cast<std::int64_t>(kZip64EndRecordSize), failure);
        // Its extensible data, kept as bytes where it is kept.
        const std::uint64_t extensible =
            zip64Disk_ == s_.LastDiskNumber ? end_.Zip64ExtensibleBytes() : end_.zip64->ExtensibleSize();
        if (zip64) {
            CopyBlock(extensible, false, failure);
        } else {
            SkipOnVolume(extensible, failure);
        }
    }
    if (zip64) {
        Zip64Locator locator;
        locator.Signature = kZip64LocatorSignature;
        locator.EndRecordDisk = 0;
        locator.EndRecordOffset = directoryEnd;
        locator.TotalDisks = 1;
        const auto encoded = locator.Encode();
        s_.WriteOutput(encoded.data(), static_cast<std::int32_t>(encoded.size()), false, msg::kWriteCentralDirectory);
    }
    if (end_.HasLocator()) {
        std::uint8_t raw[kZip64LocatorSize];
        ReadFoundRecord(raw, foundLocator_.data(), sizeof raw, s_.LastDiskNumber,
                        end_.locatorAt + static_cast<std::int64_t>(kZip64LocatorSize), failure);
    }

    EndRecord out = set;
    out.ThisDisk = Joined16(set.ThisDisk, end_.ThisDisk(), 0, zip64);
    out.CentralDirDisk = Joined16(set.CentralDirDisk, end_.CentralDirDisk(), 0, zip64);
    out.EntriesOnDisk = JoinedCount(set.EntriesOnDisk, end_.EntriesOnDisk(), entries, zip64);
    out.TotalEntries = JoinedCount(set.TotalEntries, end_.TotalEntries(), entries, zip64);
    out.CentralDirSize = Joined32(set.CentralDirSize, end_.CentralDirSize(), directorySize, zip64);
    out.CentralDirOffset = Joined32(set.CentralDirOffset, end_.CentralDirOffset(), directoryStart_, zip64);
    const auto encoded = out.Encode();
    s_.WriteOutput(encoded.data(), kEndRecordSize, false, msg::kWriteCentralDirectory);
    std::uint8_t raw[kEndRecordSize];
    ReadFoundRecord(raw, found_.data(), sizeof raw, s_.LastDiskNumber,
                    s_.EndRecordOffset + static_cast<std::int64_t>(kEndRecordSize), failure);
    // The comment follows the record on the last volume.
    CopyBlock(set.CommentLength, false, msg::kReadArchiveComment);
}

void Join::ReadFoundRecord(std::uint8_t* into, const std::uint8_t* found, std::size_t size, std::uint32_t volume,
                           std::int64_t endAt, MessageId failure) {
    ReadRecord(s_, into, static_cast<std::int32_t>(size), failure);
    // Equal bytes alone do not make it the record found: an empty archive's
    // record may stand twice on a volume, once inside a comment. It must
    // also be where it was found.
    const bool whereFound = static_cast<std::uint32_t>(unspan::CurrentVolume(s_)) == volume &&
                            platform_.Seek(s_.InputFile, 0, SeekOrigin::Current) == endAt;
    if (!whereFound || !std::equal(into, into + size, found)) s_.Raise(failure);
}

void Join::CopyBlock(std::uint64_t length, bool progress, MessageId failure) {
    // Nothing to copy reads, writes and tells nothing.
    constexpr std::uint64_t kLargestCount = std::numeric_limits<std::int32_t>::max();
    while (length > 0) {
        const std::uint64_t part = length < kLargestCount ? length : kLargestCount;
        s_.CopySpanned(buffer_.data(), static_cast<std::int32_t>(part), progress, failure);
        length -= part;
    }
}

void Join::ReadBlock(std::uint8_t* into, std::size_t count, MessageId failure) {
    // As CopySpanned reads: piece by piece, on at the next volume where a
    // piece falls short at the very end of one.
    for (std::size_t done = 0; done < count;) {
        const auto piece = static_cast<std::int32_t>(std::min<std::size_t>(count - done, CopyChunkSize));
        const std::int32_t got = s_.ReadInput(into + done, piece);
        if (got < 0) s_.Raise(failure);
        if (got < piece) {
            if (!unspan::AtVolumeEnd(s_)) s_.Raise(failure);
            unspan::NextVolume(s_, failure);
        }
        done += static_cast<std::size_t>(got);
    }
}

void Join::SkipOnVolume(std::uint64_t length, MessageId failure) {
    // Lengths come from 16-bit fields or from a Zip64 end record that lies
    // within a volume; none that large can lie on one.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) s_.Raise(failure);
    const std::int64_t position = platform_.Seek(s_.InputFile, static_cast<std::int64_t>(length), SeekOrigin::Current);
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (position < 0 || size < 0 || position > size) s_.Raise(failure);
}

std::uint64_t Join::OutputPosition(MessageId failure) {
    const std::int64_t position = s_.OutputPosition();
    if (position < 0) s_.Raise(failure);
    return static_cast<std::uint64_t>(position);
}

}  // namespace

std::int32_t TSpanning::UnSpanOperation(const std::string& source, std::string target) {
    std::unique_ptr<Join> join;
    UseLargeCalls(true);
    const std::int32_t result = Guarded([&] {
        join = std::make_unique<Join>(*this);
        join->Run(source, std::move(target));
    });

    // Every failure's report sent what was held back first; should anything
    // still be held, it goes out before the end is announced.
    BestEffort([&] { FlushOutput(); });
    UseLargeCalls(false);
    BestEffort([&] { DoProgress(kProgressEnd, 0, ""); });
    const std::string unfinished = join ? join->Unfinished() : std::string();
    BestEffort([&] { join.reset(); });  // the buffers and the entry table
    BestEffort([&] { CloseFile(InputFile); });
    BestEffort([&] { CloseFile(OutputFile); });
    OutputFile = kNoFile;
    // Only a complete archive stays; what a failed join wrote is deleted
    // for good, and whatever was at the target is as it was.
    if (result != QZS_RESULT_OK && !unfinished.empty()) BestEffort([&] { platform().DeleteFile(unfinished); });
    BestEffort([&] { platform().SetCursor(Cursor::Default); });
    return result;
}

}  // namespace qzs
