// The UnSpan operation: joins a spanned set back into one ordinary,
// single-volume ZIP archive.
//
// It finds the end record on the last volume, reads the whole central
// directory into the entry table, goes back to the first volume and copies
// every entry into the output while recording where each lands, then copies
// the central directory with every entry moved to volume 0 and writes an end
// record that describes a single-volume archive. A failure anywhere deletes
// the partial output.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/PathParts.h"
#include "unspan/EntryMatcher.h"
#include "unspan/OutputName.h"
#include "unspan/SpannedInput.h"
#include "zip/CentralMatcher.h"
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

// Everything one join owns; released when the call ends, on every path.
class Join {
public:
    // The status text's start is the same for every entry.
    explicit Join(TSpanning& s)
        : s_(s), platform_(s.platform()), copying_(s.MessageText(msg::kTransferringFile, "Copying: ")) {}

    void Run(const std::string& source, std::string target);
    const std::string& OutputName() const { return outputName_; }

private:
    void FindLastVolume();
    void ReachCentralDirectory();
    void ReadCentralDirectory();
    void BackToFirstVolume();
    void CopyEntries();
    void CopyCentralDirectory();
    void WriteEndRecord();

    // Copies a block whose length a record gives; lengths are unsigned 32-bit
    // while one copy takes a signed 32-bit count, so long blocks go in parts.
    void CopyBlock(std::uint32_t length, bool progress, MessageId failure);
    // Skips bytes of a record that must lie on the current volume.
    void SkipOnVolume(std::uint32_t length, MessageId failure);
    // Position of the output, which must still fit a record's 32-bit offset.
    std::uint32_t OutputPosition(MessageId failure);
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
    // One central header: the first pass puts it and its name in row i; the
    // second, its record (the header and its name) put after the records
    // gathered, points it at its local header and gathers it.
    void TakeCentralRecord(std::size_t i, const CentralHeader& header, const std::uint8_t* name);
    void GatherCentralRecord(std::size_t i, CentralHeader& header);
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
    EndRecord end_;
    std::array<std::uint8_t, kEndRecordSize> found_{};  // the end record as found
    std::uint32_t totalCompressed_ = 0;
    std::string outputName_;
};

void Join::Run(const std::string& source, std::string target) {
    // Set-up.
    s_.DriveRoot = platform_.DriveRootOf(source);
    s_.DiskNumber = -1;
    s_.NewDiskNeeded = false;
    s_.InputName = source;
    s_.LastVolumeName = source;
    s_.ReadingSplitNames = s_.SplitNaming();
    s_.NamingUndecided = !s_.SplitNaming();
    s_.CloseFile(s_.InputFile);
    s_.CloseFile(s_.OutputFile);
    platform_.SetCursor(Cursor::HourGlass);
    buffer_.resize(CopyChunkSize);

    // Output name and output.
    outputName_ = unspan::PrepareOutputName(s_, std::move(target));
    s_.OutputFile = platform_.CreateReadWrite(outputName_);
    if (s_.OutputFile == kNoFile) s_.Raise(msg::kCreateOutputFailed);

    FindLastVolume();
    found_ = end_.Encode();
    // The set's date and size, from its last volume.
    std::uint32_t date = 0;
    s_.SourceDate = platform_.GetFileDosTime(s_.InputFile, date) ? date : 0;
    s_.LastDiskNumber = end_.ThisDisk;

    ReachCentralDirectory();
    ReadCentralDirectory();
    BackToFirstVolume();
    CopyEntries();
    CopyCentralDirectory();
    WriteEndRecord();
    s_.FlushOutput();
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
        if (s_.LocateEndRecord(false, end_)) return;
        s_.CloseFile(s_.InputFile);
    }
}

void Join::ReachCentralDirectory() {
    // A directory said to begin past the last volume lies outside the set.
    if (end_.CentralDirDisk > end_.ThisDisk) s_.Raise(msg::kSeekError);
    if (end_.CentralDirDisk != end_.ThisDisk) s_.SwitchVolume(end_.CentralDirDisk);
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (size < 0 || end_.CentralDirOffset > size ||
        platform_.Seek(s_.InputFile, end_.CentralDirOffset, SeekOrigin::Begin) < 0) {
        s_.Raise(msg::kSeekError);
    }
}

template <typename Take>
std::size_t Join::TakeHeldCentralRecords(std::size_t i, Take&& take) {
    std::size_t held = 0;
    const std::uint8_t* const start = s_.PeekHeldInput(held);
    std::size_t used = 0;
    while (i < end_.TotalEntries && held - used >= kCentralHeaderSize) {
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
    table_ = std::make_unique<EntryTable>(end_.TotalEntries, &s_.WorkingMemory());
    std::uint8_t raw[kCentralHeaderSize];
    for (std::size_t i = 0; i < end_.TotalEntries;) {
        // Most records are taken from where the read-ahead holds them; their
        // extra fields and comments, skipped, must be held too.
        i = TakeHeldCentralRecords(i, [this](std::size_t row, CentralHeader& header, const std::uint8_t* at,
                                             std::size_t held) {
            const std::size_t whole = kCentralHeaderSize + header.NameLength + header.ExtraLength + header.CommentLength;
            if (held < whole) return std::size_t{0};
            TakeCentralRecord(row, header, at + kCentralHeaderSize);
            return whole;
        });
        if (i == end_.TotalEntries) break;

        // The next one as the stream gives it: it may begin on the next
        // volume, or run past what is held.
        ReadRecord(s_, raw, kCentralHeaderSize, msg::kReadCentralHeader);
        const CentralHeader header = CentralHeader::Decode(raw);
        if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);
        // The table keeps its own copy of the name: it is taken from where
        // the read-ahead holds it.
        const std::uint8_t* name = TakeExactly(s_, record_.data(), header.NameLength, msg::kReadCentralFileName);
        TakeCentralRecord(i, header, name);
        // Nothing to skip leaves the input where the name ended, which a
        // read that succeeded shows to lie within the volume.
        const std::uint32_t skip = std::uint32_t{header.ExtraLength} + header.CommentLength;
        if (skip != 0) SkipOnVolume(skip, msg::kSeekError);
        ++i;
    }
    matcher_ = std::make_unique<unspan::EntryMatcher>(*table_);
    places_ = std::make_unique<CentralMatcher>(*table_, &s_.WorkingMemory());
}

void Join::TakeCentralRecord(std::size_t i, const CentralHeader& header, const std::uint8_t* name) {
    table_->FillName(i, name, header.NameLength);
    table_->Row(i).CompressedSize = header.CompressedSize;
    totalCompressed_ += header.CompressedSize;
}

void Join::BackToFirstVolume() {
    s_.SwitchVolume(0);
    s_.DoProgress(kProgressEntryCount, end_.TotalEntries, "");
    if (s_.Cancelled(kProgressTotalBytes, static_cast<std::int32_t>(totalCompressed_), "")) {
        s_.Raise(msg::kUserCanceled);
    }
    std::uint8_t marker[kSpanMarkerSize];
    if (s_.ReadInput(marker, kSpanMarkerSize) != static_cast<std::int32_t>(kSpanMarkerSize) ||
        ReadLe32(marker) != kSpanMarker) {
        s_.Raise(msg::kExtendedLocalSignature);
    }
}

void Join::CopyEntries() {
    places_->Reserve(end_.TotalEntries);
    for (std::size_t i = 0; i < end_.TotalEntries; ++i) {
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

        // Sizes that follow in a data descriptor are 0 in the local header,
        // and data read from a pipe has 0xFFFFFFFF there (the size lives in
        // a Zip64 extra field), as Span accepts it; the central header knows
        // them. The header written keeps what it had.
        const bool sizeElsewhere = header.CompressedSize == 0 || header.CompressedSize == kZip64Marker;
        const std::uint32_t dataLength = sizeElsewhere ? row.CompressedSize : header.CompressedSize;
        const std::size_t named = kLocalHeaderSize + header.NameLength;
        const std::uint64_t entrySize = std::uint64_t{named} + header.ExtraLength + dataLength +
                                        (header.HasDataDescriptor() ? kDataDescriptorSize : 0);
        // Held in place, the input moves past the header and its name, or
        // past the whole entry when the read-ahead holds all of it: then the
        // rest goes out from there too.
        const bool wholeHeld = inPlace && held >= entrySize;
        if (inPlace && s_.ReadHeldInput(static_cast<std::int32_t>(wholeHeld ? entrySize : named)) != raw) {
            s_.Raise(msg::kReadLocalHeader);
        }

        // The status text, then the entry's event, both with its display name.
        if (s_.StatusThenCancelled(copying_, row, kProgressEntry,
                                   static_cast<std::int32_t>(header.CompressedSize))) {
            s_.Raise(msg::kUserCanceled);
        }

        s_.WriteOutput(raw, static_cast<std::int32_t>(named), false, msg::kWriteLocalHeader);
        if (wholeHeld) {
            const std::uint8_t* const extra = raw + named;
            const std::uint8_t* const data = extra + header.ExtraLength;
            WriteHeldPieces(extra, header.ExtraLength, false, msg::kReadLocalExtraField);
            WriteHeldPieces(data, dataLength, true, msg::kReadZippedData);
            if (header.HasDataDescriptor()) {
                WriteHeldPieces(data + dataLength, kDataDescriptorSize, false, msg::kDataDescriptor);
            }
            continue;
        }
        CopyBlock(header.ExtraLength, false, msg::kReadLocalExtraField);
        CopyBlock(dataLength, true, msg::kReadZippedData);
        if (header.HasDataDescriptor()) {
            CopyBlock(kDataDescriptorSize, false, msg::kDataDescriptor);
        }
    }
}

void Join::CopyCentralDirectory() {
    // Where the directory begins in the output, also when it has no entry.
    end_.CentralDirOffset = OutputPosition(msg::kWriteCentralHeader);
    // A central header and its name fail with the same message and tell the
    // host nothing, and so do those of the next entry when nothing lies
    // between them: the records are gathered and go out in one write, which
    // fails where the first of their writes would have. What lies between
    // (an extra field, a comment) has its own message, so the records
    // gathered go out before it; and before a failure is raised, since a
    // write that fails comes first.
    gathered_.resize(kGatheredCentralBytes + kCentralHeaderSize + kLongestName);
    try {
        for (std::size_t i = 0; i < end_.TotalEntries;) {
            // Most records are taken from where the read-ahead holds them,
            // with their extra fields and comments, which go out as the copy
            // of held bytes sends them: in pieces, each with its message.
            i = TakeHeldCentralRecords(i, [this](std::size_t row, CentralHeader& header, const std::uint8_t* at,
                                                 std::size_t held) {
                const std::size_t record = kCentralHeaderSize + header.NameLength;
                if (held < record + header.ExtraLength + header.CommentLength) return std::size_t{0};
                std::memcpy(gathered_.data() + gatheredBytes_, at, record);
                GatherCentralRecord(row, header);
                if (header.ExtraLength != 0 || header.CommentLength != 0) {
                    WriteGathered();
                    WriteHeldPieces(at + record, header.ExtraLength, false, msg::kReadCentralExtraField);
                    WriteHeldPieces(at + record + header.ExtraLength, header.CommentLength, false,
                                    msg::kReadFileComment);
                }
                return record + header.ExtraLength + header.CommentLength;
            });
            if (i == end_.TotalEntries) break;

            // The next one as the stream gives it, read straight to where it
            // will go out from.
            std::uint8_t* const raw = gathered_.data() + gatheredBytes_;
            ReadRecord(s_, raw, kCentralHeaderSize, msg::kReadCentralHeader);
            CentralHeader header = CentralHeader::Decode(raw);
            if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);
            ReadExactly(s_, raw + kCentralHeaderSize, header.NameLength, msg::kReadCentralFileName);
            GatherCentralRecord(i, header);
            // What follows the record has a message of its own: the records
            // gathered go out before it.
            if (header.ExtraLength != 0 || header.CommentLength != 0) WriteGathered();
            CopyBlock(header.ExtraLength, false, msg::kReadCentralExtraField);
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

void Join::GatherCentralRecord(std::size_t i, CentralHeader& header) {
    std::uint8_t* const gathered = gathered_.data() + gatheredBytes_;
    const std::uint8_t* const name = gathered + kCentralHeaderSize;
    const std::optional<HeaderPlace> local =
        places_->Find(i, HeaderPlace{header.DiskNumberStart, header.LocalHeaderOffset}, name, header.NameLength);
    if (!local) s_.Raise(msg::kLocalHeaderNotFound);
    header.LocalHeaderOffset = static_cast<std::uint32_t>(local->offset);
    // Every other field goes out as it was read.
    CentralHeader::PlaceLocalHeader(gathered, 0, header.LocalHeaderOffset);
    gatheredBytes_ += kCentralHeaderSize + header.NameLength;
    if (gatheredBytes_ >= kGatheredCentralBytes) WriteGathered();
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

void Join::WriteEndRecord() {
    // The output is one volume, and its end record says so in every field:
    // sets written by other tools count only the last volume's entries in
    // EntriesOnDisk, which strict readers reject in a single archive.
    const std::uint32_t directoryEnd = OutputPosition(msg::kWriteCentralDirectory);
    EndRecord out = end_;
    out.ThisDisk = 0;
    out.CentralDirDisk = 0;
    out.EntriesOnDisk = end_.TotalEntries;
    out.CentralDirSize = directoryEnd - end_.CentralDirOffset;
    const auto encoded = out.Encode();
    s_.WriteOutput(encoded.data(), kEndRecordSize, false, msg::kWriteCentralDirectory);

    // The input stands where the central directory ended: at the end record
    // that was found, or at the end of a volume when the record begins the
    // next one. Anything else there (a directory that runs into the record,
    // entries that the record does not count, a record found inside the
    // comment of another) would give an archive that lacks part of the set.
    // Zip64 writers put their own end records first; without a comment to
    // copy, those are simply left out.
    const MessageId failure = end_.CommentLength != 0 ? msg::kReadArchiveComment : msg::kNotAValidZip;
    std::uint8_t raw[kEndRecordSize];
    ReadRecord(s_, raw, kEndRecordSize, failure);
    // Equal bytes alone do not make it the record found: an empty archive's
    // record may stand twice on a volume, once inside a comment. It must
    // also be where it was found, on the last volume.
    const bool whereFound =
        static_cast<std::uint32_t>(unspan::CurrentVolume(s_)) == s_.LastDiskNumber &&
        platform_.Seek(s_.InputFile, 0, SeekOrigin::Current) ==
            static_cast<std::int64_t>(s_.EndRecordOffset) + static_cast<std::int64_t>(kEndRecordSize);
    if (!whereFound || !std::equal(raw, raw + kEndRecordSize, found_.begin())) {
        if (end_.CommentLength == 0 && ReadLe32(raw) == kZip64EndRecordSignature) return;
        s_.Raise(failure);
    }
    // The comment follows the record on the last volume.
    CopyBlock(end_.CommentLength, false, msg::kReadArchiveComment);
}

void Join::CopyBlock(std::uint32_t length, bool progress, MessageId failure) {
    // Nothing to copy reads, writes and tells nothing.
    constexpr std::uint32_t kLargestCount = std::numeric_limits<std::int32_t>::max();
    while (length > 0) {
        const std::uint32_t part = length < kLargestCount ? length : kLargestCount;
        s_.CopySpanned(buffer_.data(), static_cast<std::int32_t>(part), progress, failure);
        length -= part;
    }
}

void Join::SkipOnVolume(std::uint32_t length, MessageId failure) {
    const std::int64_t position = platform_.Seek(s_.InputFile, length, SeekOrigin::Current);
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (position < 0 || size < 0 || position > size) s_.Raise(failure);
}

std::uint32_t Join::OutputPosition(MessageId failure) {
    const std::int64_t position = s_.OutputPosition();
    if (position < 0 || position > std::numeric_limits<std::uint32_t>::max()) s_.Raise(failure);
    return static_cast<std::uint32_t>(position);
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
    const std::string outputName = join ? join->OutputName() : std::string();
    BestEffort([&] { join.reset(); });  // the buffers and the entry table
    BestEffort([&] { CloseFile(InputFile); });
    if (OutputFile != kNoFile) {
        BestEffort([&] { platform().SetFileDosTime(OutputFile, SourceDate); });
        BestEffort([&] { CloseFile(OutputFile); });
        OutputFile = kNoFile;
        // Only a complete archive stays; the partial one is deleted for good.
        if (result != QZS_RESULT_OK) BestEffort([&] { platform().DeleteFile(outputName); });
    }
    BestEffort([&] { platform().SetCursor(Cursor::Default); });
    return result;
}

}  // namespace qzs
