#include "span/SourceCopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "platform/ReadUpTo.h"
#include "zip/Zip64.h"

namespace qzs {

namespace {

// The most entries a table can hold: row numbers are 32-bit.
constexpr std::uint64_t kMostEntries = 0xFFFFFFFFu;

// A classic field of the end record written beside a Zip64 end record holds
// the marker where the source's did, or where the value does not fit; with
// no Zip64 end record every value fits.
std::uint16_t Classic16(std::uint16_t source, std::uint64_t value, bool zip64) {
    return zip64 && (source == kZip64Marker16 || !FitsClassic16(value)) ? kZip64Marker16
                                                                        : static_cast<std::uint16_t>(value);
}
std::uint32_t Classic32(std::uint32_t source, std::uint64_t value, bool zip64) {
    return zip64 && (source == kZip64Marker || !FitsClassic32(value)) ? kZip64Marker : static_cast<std::uint32_t>(value);
}

}  // namespace

SourceCopy::SourceCopy(TSpanning& spanning, std::vector<std::uint8_t>& buffer,
                       std::unique_ptr<EntryTable>& table)
    : s_(spanning), platform_(spanning.platform()), buffer_(buffer), table_(table) {
    name_.reserve(256);
    // The status text's start, the same for every entry.
    copying_ = s_.MessageText(msg::kTransferringFile, "Copying: ");
}

void SourceCopy::Run() {
    AcceptSource();

    // Announce the work: the entry count, then every byte to be written.
    s_.DoProgress(kProgressEntryCount, static_cast<std::int64_t>(entries_), "");
    if (s_.Cancelled(kProgressTotalBytes, s_.ArchiveEnd + static_cast<std::int64_t>(kSpanMarkerSize), "")) {
        s_.Raise(msg::kUserCanceled);
    }

    // The first write opens volume 0.
    const auto marker = SpanMarkerBytes();
    s_.WriteToVolumes(marker.data(), static_cast<std::int32_t>(marker.size()), 0);

    for (std::size_t i = 0; i < entries_; ++i) CopyEntry(i);
    CopyCentralDirectory();
    WriteEndRecords();
    s_.FlushOutput();
    // On its medium as every other volume, before success is reported; in
    // the split naming the last volume is finished as it takes its name.
    s_.NameCompleteSet();
    s_.SecureLastVolume();
}

void SourceCopy::AcceptSource() {
    FileFacts facts;
    if (!platform_.FindFile(s_.InputName, facts) || (facts.attributes & kAttrDirectory) != 0) {
        s_.Raise(msg::kInputFileDoesNotExist);
    }
    s_.LocateEndRecord(true, end_);
    sourceSize_ = platform_.GetFileSize(s_.InputFile);
    if (sourceSize_ < 0) s_.Raise(msg::kSeekError);

    entries_ = end_.TotalEntries();
    if (entries_ > kMostEntries) s_.Raise(msg::kTooManyEntries);
    // An archive without entries is its end records and comment alone.
    // Anywhere else, the records count none of the entries before them, and
    // the set would hold nothing of them.
    if (entries_ == 0 && end_.DirectoryEndAt() != 0) s_.Raise(msg::kNotAValidZip);

    std::uint32_t date = 0;
    s_.SourceDate = platform_.GetFileDosTime(s_.InputFile, date) ? date : 0;

    if (platform_.Seek(s_.InputFile, 0, SeekOrigin::Begin) != 0) s_.Raise(msg::kSeekError);

    buffer_.assign(CopyChunkSize, 0);
    const auto rows = static_cast<std::size_t>(entries_);
    table_ = std::make_unique<EntryTable>(rows, &s_.WorkingMemory());
    places_ = std::make_unique<CentralMatcher>(*table_, &s_.WorkingMemory());
    places_->Reserve(rows);
}

void SourceCopy::CopyEntry(std::size_t index) {
    const std::int64_t offset = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
    if (offset < 0) s_.Raise(msg::kSeekError);
    // Row index holds exactly the name of the index-th local header, as it
    // is filled from it.
    places_->Note(HeaderPlace{0, static_cast<std::uint64_t>(offset)}, index, true, nullptr, 0);
    if (CopyHeldEntry(index)) return;

    std::uint8_t raw[kLocalHeaderSize];
    ReadExact(raw, sizeof raw, msg::kReadLocalHeader);
    const LocalHeader header = LocalHeader::Decode(raw);
    if (header.Signature != kLocalHeaderSignature) s_.Raise(msg::kLocalHeaderSignature);

    name_.resize(header.NameLength);
    ReadExact(name_.data(), name_.size(), msg::kReadLocalFileName);
    table_->FillName(index, name_.data(), header.NameLength);
    EntryInfo& row = table_->Row(index);
    ShowStatus(row);

    const EntryShape shape = ShapeOf(header, offset, nullptr);
    const std::int32_t headerSize = static_cast<std::int32_t>(kLocalHeaderSize) +
                                    header.NameLength + header.ExtraLength;
    // No size a source can hold overflows here: the data size is refused
    // first when it exceeds what the source holds.
    const std::uint64_t rest = static_cast<std::uint64_t>(headerSize) + shape.descriptor;
    const std::uint64_t entrySize =
        shape.data > std::numeric_limits<std::uint64_t>::max() - rest ? std::numeric_limits<std::uint64_t>::max()
                                                                        : rest + shape.data;
    AnnounceEntry(offset, entrySize);

    s_.WriteToVolumes(raw, sizeof raw, headerSize);
    // Taken after the write: the writer may have moved the header on.
    row.Disk = static_cast<std::uint32_t>(s_.DiskNumber);
    row.Offset = static_cast<std::uint64_t>(s_.VolumeBytesWritten - static_cast<std::int64_t>(kLocalHeaderSize));

    s_.WriteToVolumes(name_.data(), header.NameLength, 0);
    s_.CopyToVolumes(buffer_.data(), header.ExtraLength, msg::kReadLocalExtraField);
    s_.CopyToVolumes(buffer_.data(), static_cast<std::int64_t>(shape.data), msg::kReadZippedData);
    if (shape.descriptor != 0) s_.CopyToVolumes(buffer_.data(), shape.descriptor, msg::kDataDescriptor);
}

SourceCopy::EntryShape SourceCopy::ShapeOf(const LocalHeader& header, std::int64_t headerOffset,
                                           const std::uint8_t* extra) {
    LocalSizes sizes{header.UncompressedSize, header.CompressedSize, false, true};
    const bool deferred = DeferredBy(header).Any();
    // Only sizes that defer to a Zip64 field, and the form of a data
    // descriptor, depend on the extra field.
    if (deferred || header.HasDataDescriptor()) {
        if (extra == nullptr && header.ExtraLength != 0) {
            // Read and stepped back over, to be copied as usual: a read that
            // fails here fails again, with its own message, when copied.
            const std::int64_t at = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
            extra_.resize(header.ExtraLength);
            const std::int32_t got = s_.ReadInput(extra_.data(), header.ExtraLength);
            if (at < 0 || platform_.Seek(s_.InputFile, at, SeekOrigin::Begin) != at) s_.Raise(msg::kSeekError);
            if (got == header.ExtraLength) extra = extra_.data();
        }
        if (extra != nullptr) {
            sizes = WideSizesOf(header, extra, header.ExtraLength);
        } else if (deferred) {
            sizes.complete = false;
        }
    }
    EntryShape shape;
    shape.descriptor = header.HasDataDescriptor() ? static_cast<std::uint32_t>(DataDescriptorSizeOf(sizes.zip64)) : 0;
    // Archives written to a pipe set the descriptor flag and leave 0 in the
    // local header's size, and archives of data read from a pipe defer it to
    // a Zip64 field that may hold 0 too; the central directory has the real
    // one. Copying 0 bytes would take the entry's data for the next header.
    const bool sizeLater = sizes.compressed == 0 && header.HasDataDescriptor();
    shape.data = sizeLater || !sizes.complete ? CentralSize(headerOffset, sizes.compressed) : sizes.compressed;
    return shape;
}

bool SourceCopy::CopyHeldEntry(std::size_t index) {
    std::size_t held = 0;
    const std::uint8_t* at = s_.PeekHeldInput(held);
    if (at == nullptr || held < kLocalHeaderSize) return false;
    const LocalHeader header = LocalHeader::Decode(at);
    // A wrong signature, and a size that the central directory must give,
    // take the way of reading piece by piece.
    if (header.Signature != kLocalHeaderSignature) return false;
    const std::int32_t headerSize = static_cast<std::int32_t>(kLocalHeaderSize) +
                                    header.NameLength + header.ExtraLength;
    if (static_cast<std::size_t>(headerSize) > held) return false;
    const std::uint8_t* name = at + kLocalHeaderSize;
    const std::uint8_t* extra = name + header.NameLength;
    LocalSizes sizes{header.UncompressedSize, header.CompressedSize, false, true};
    if (DeferredBy(header).Any() || header.HasDataDescriptor()) {
        sizes = WideSizesOf(header, extra, header.ExtraLength);
    }
    if (!sizes.complete || (sizes.compressed == 0 && header.HasDataDescriptor())) return false;
    if (sizes.compressed > static_cast<std::uint64_t>(kHeldRecordLimit)) return false;
    const auto dataSize = static_cast<std::int32_t>(sizes.compressed);
    const auto descriptor =
        header.HasDataDescriptor() ? static_cast<std::int32_t>(DataDescriptorSizeOf(sizes.zip64)) : 0;
    const std::int64_t entrySize = static_cast<std::int64_t>(headerSize) + dataSize + descriptor;
    if (entrySize > kHeldRecordLimit || static_cast<std::size_t>(entrySize) > held) return false;

    // Every read the copy would make finds its bytes here, so none can fail.
    const std::uint8_t* record = s_.ReadHeldInput(static_cast<std::int32_t>(entrySize));
    name = record + kLocalHeaderSize;
    extra = name + header.NameLength;
    table_->FillName(index, name, header.NameLength);
    EntryInfo& row = table_->Row(index);
    if (s_.StatusThenCancelled(copying_, row, kProgressEntry, entrySize)) s_.Raise(msg::kUserCanceled);

    OutputPieces pieces;
    pieces.Add(record, static_cast<std::int32_t>(kLocalHeaderSize));
    pieces.Add(name, header.NameLength);
    AddCopy(pieces, extra, header.ExtraLength);
    const std::uint8_t* data = extra + header.ExtraLength;
    AddCopy(pieces, data, dataSize);
    AddCopy(pieces, data + dataSize, descriptor);
    const TSpanning::VolumePlace place = s_.WritePiecesToVolumes(pieces, headerSize);
    // Where the header's own write left the writer.
    row.Disk = static_cast<std::uint32_t>(place.disk);
    row.Offset = static_cast<std::uint64_t>(place.bytesWritten - static_cast<std::int64_t>(kLocalHeaderSize));
    return true;
}

void SourceCopy::ShowStatus(const EntryInfo& row) {
    display_.clear();
    EntryTable::AppendDisplayNameOf(row, display_);
    status_.assign(copying_).append(display_);
    s_.DoMessage(0, status_);
}

void SourceCopy::AnnounceEntry(std::int64_t headerOffset, std::uint64_t entrySize) {
    if (entrySize > static_cast<std::uint64_t>(std::max<std::int64_t>(0, sourceSize_ - headerOffset))) {
        s_.Raise(msg::kReadZippedData);
    }
    if (s_.Cancelled(kProgressEntry, static_cast<std::int64_t>(entrySize), display_)) {
        s_.Raise(msg::kUserCanceled);
    }
}

void SourceCopy::AddCopy(OutputPieces& pieces, const std::uint8_t* data, std::int32_t length) {
    for (std::int32_t done = 0; done < length; done += CopyChunkSize) {
        pieces.Add(data + done, std::min(CopyChunkSize, length - done));
    }
}

void SourceCopy::WriteInPieces(const std::uint8_t* data, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(count - done, static_cast<std::size_t>(CopyChunkSize));
        s_.WriteToVolumes(data + done, static_cast<std::int32_t>(piece), 0);
        done += piece;
    }
}

void SourceCopy::CopyCentralDirectory() {
    s_.DoMessage(0, "Copying: Central directory");
    // The directory, the Zip64 records the source has, the end record and
    // the comment.
    const std::int64_t records = end_.recordAt - end_.DirectoryEndAt();
    const std::int64_t total = static_cast<std::int64_t>(end_.CentralDirSize()) + records +
                               static_cast<std::int64_t>(kEndRecordSize) + end_.record.CommentLength;
    if (s_.Cancelled(kProgressEntry, total, "Central directory")) {
        s_.Raise(msg::kUserCanceled);
    }
    for (std::size_t i = 0; i < entries_; ++i) {
        if (!CopyHeldCentralHeader(i)) CopyCentralHeader(i);
    }
}

const std::uint8_t* SourceCopy::PlaceCentralHeader(CentralHeader& header, const std::uint8_t* extra,
                                                   const HeaderPlace& local) {
    const std::uint16_t before = header.ExtraLength;
    placed_ = PlaceLocalHeaderOf(header, extra, before, local.disk, local.offset, KeepDeferred{});
    switch (placed_.outcome) {
        case CentralPlacement::Outcome::Unchanged:
            return nullptr;
        case CentralPlacement::Outcome::TooLong:
            s_.Raise(msg::kExtraFieldTooLong);
        case CentralPlacement::Outcome::Incomplete:
            s_.Raise(msg::kReadCentralExtraField);
        case CentralPlacement::Outcome::NewBlock:
            break;
    }
    directoryGrowth_ += static_cast<std::int64_t>(header.ExtraLength) - before;
    return placed_.block.data();
}

void SourceCopy::CopyCentralHeader(std::size_t i) {
    std::uint8_t raw[kCentralHeaderSize];
    ReadExact(raw, sizeof raw, msg::kReadCentralHeader);
    CentralHeader header = CentralHeader::Decode(raw);
    if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);

    name_.resize(header.NameLength);
    ReadExact(name_.data(), name_.size(), msg::kReadCentralFileName);
    // The extra field is read whole only where the header's place lies, or
    // is to lie, in its Zip64 field.
    const std::uint8_t* extra = nullptr;
    const auto readExtra = [&] {
        extra_.resize(header.ExtraLength);
        ReadExact(extra_.data(), extra_.size(), msg::kReadCentralExtraField);
        extra = extra_.data();
    };
    std::uint64_t named = header.LocalHeaderOffset;
    if (DeferredBy(header).offset || DeferredBy(header).disk) {
        readExtra();
        named = WideValuesOf(header, extra, header.ExtraLength).offset;
    }
    const HeaderPlace local = LocalPlace(i, named, name_.data(), header.NameLength);
    if (extra == nullptr && PlacementNeedsBlock(header, local.disk, local.offset)) readExtra();
    const std::uint8_t* const placedExtra = PlaceCentralHeader(header, extra, local);
    const std::uint8_t* const block = placedExtra != nullptr ? placedExtra : extra;

    const auto bytes = header.Encode();
    const std::int32_t recordSize = static_cast<std::int32_t>(kCentralHeaderSize) +
                                    header.NameLength + header.ExtraLength +
                                    header.CommentLength;
    s_.WriteToVolumes(bytes.data(), static_cast<std::int32_t>(bytes.size()), recordSize);
    if (i == 0) {
        firstCentralDisk_ = static_cast<std::uint32_t>(s_.DiskNumber);
        firstCentralOffset_ = s_.VolumeBytesWritten - static_cast<std::int64_t>(kCentralHeaderSize);
    }
    s_.WriteToVolumes(name_.data(), header.NameLength, 0);
    if (block != nullptr) {
        WriteInPieces(block, header.ExtraLength);
    } else {
        s_.CopyToVolumes(buffer_.data(), header.ExtraLength, msg::kReadCentralExtraField);
    }
    s_.CopyToVolumes(buffer_.data(), header.CommentLength, msg::kReadFileComment);
}

bool SourceCopy::CopyHeldCentralHeader(std::size_t i) {
    std::size_t held = 0;
    const std::uint8_t* at = s_.PeekHeldInput(held);
    if (at == nullptr || held < kCentralHeaderSize) return false;
    CentralHeader header = CentralHeader::Decode(at);
    if (header.Signature != kCentralHeaderSignature) return false;
    const std::int32_t recordSize = static_cast<std::int32_t>(kCentralHeaderSize) +
                                    header.NameLength + header.ExtraLength +
                                    header.CommentLength;
    if (recordSize > kHeldRecordLimit || static_cast<std::size_t>(recordSize) > held) return false;

    const std::uint8_t* record = s_.ReadHeldInput(recordSize);
    const std::uint8_t* name = record + kCentralHeaderSize;
    const std::uint8_t* extra = name + header.NameLength;
    const std::uint8_t* comment = extra + header.ExtraLength;
    const std::uint64_t named = WideValuesOf(header, extra, header.ExtraLength).offset;
    const HeaderPlace local = LocalPlace(i, named, name, header.NameLength);
    const std::uint8_t* const placedExtra = PlaceCentralHeader(header, extra, local);

    // The header as it stands, but for where its local header now lies (and
    // the size of its extra field, where a Zip64 field changed it).
    std::array<std::uint8_t, kCentralHeaderSize> bytes;
    if (placedExtra == nullptr) {
        std::memcpy(bytes.data(), record, bytes.size());
        CentralHeader::PlaceLocalHeader(bytes.data(), header.DiskNumberStart, header.LocalHeaderOffset);
    } else {
        bytes = header.Encode();
        extra = placedExtra;
    }

    OutputPieces pieces;
    pieces.Add(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    pieces.Add(name, header.NameLength);
    AddCopy(pieces, extra, header.ExtraLength);
    AddCopy(pieces, comment, header.CommentLength);
    const std::int32_t placedSize = static_cast<std::int32_t>(kCentralHeaderSize) + header.NameLength +
                                    header.ExtraLength + header.CommentLength;
    const TSpanning::VolumePlace place = s_.WritePiecesToVolumes(pieces, placedSize);
    if (i == 0) {
        firstCentralDisk_ = static_cast<std::uint32_t>(place.disk);
        firstCentralOffset_ = place.bytesWritten - static_cast<std::int64_t>(kCentralHeaderSize);
    }
    return true;
}

HeaderPlace SourceCopy::LocalPlace(std::size_t i, std::uint64_t localHeaderOffset, const std::uint8_t* name,
                                   std::uint16_t nameLength) {
    // A single archive lies on one disk: its central headers' disk numbers
    // name nothing, and only the offset is compared.
    const std::optional<HeaderPlace> local = places_->Find(i, HeaderPlace{0, localHeaderOffset}, name, nameLength);
    if (!local) s_.Raise(msg::kLocalHeaderNotFound);
    return *local;
}

void SourceCopy::WriteEndRecords() {
    const EndRecord& source = end_.record;
    const std::int64_t classicSize = static_cast<std::int64_t>(kEndRecordSize) + source.CommentLength;
    // The Zip64 end record (with the source's extensible data, where it has
    // one) and its locator, when the set has them.
    const std::uint64_t extensible = end_.Zip64ExtensibleBytes();
    const std::int64_t zip64Size =
        static_cast<std::int64_t>(kZip64EndRecordSize + extensible + kZip64LocatorSize);
    const bool sourceZip64 = end_.zip64.has_value() && end_.zip64At >= 0;
    const std::uint64_t directorySize = end_.CentralDirSize() + static_cast<std::uint64_t>(directoryGrowth_);

    // The writer's keep-together rule moves the records on when they do not
    // fit what the open volume has left; a volume is always open here.
    std::uint32_t thisDisk = 0;
    std::int64_t recordsAt = 0;
    const auto placeRecords = [&](std::int64_t size) {
        const bool fitsHere = size <= s_.FreeBytes;
        thisDisk = static_cast<std::uint32_t>(fitsHere ? s_.DiskNumber : s_.DiskNumber + 1);
        recordsAt = fitsHere ? s_.VolumeBytesWritten : 0;
        if (entries_ == 0) {
            // No central header: an empty directory is recorded at offset 0
            // of the end record's volume. Offset 4 (after the marker) would
            // be just as true, but 7-Zip and unzip refuse an empty archive
            // that says so.
            firstCentralDisk_ = thisDisk;
            firstCentralOffset_ = 0;
        }
    };
    placeRecords(classicSize);
    const auto directoryOffset = static_cast<std::uint64_t>(firstCentralOffset_);
    // Zip64 records where the source has them, or where a value that the
    // set changes no longer fits; a value the set keeps (the directory's
    // size, unless its headers grew) is copied as the source has it.
    const bool zip64 = sourceZip64 || !FitsClassic16(thisDisk) || !FitsClassic16(firstCentralDisk_) ||
                       !FitsClassic32(directoryOffset) || (directoryGrowth_ != 0 && !FitsClassic32(directorySize));
    if (zip64) placeRecords(zip64Size + classicSize);

    // The central directory must end before the records after it begin: one
    // whose last record runs into them would copy part of them as its own.
    const std::int64_t directoryEnd = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
    if (directoryEnd < 0) s_.Raise(msg::kSeekError);
    if (directoryEnd > end_.DirectoryEndAt()) s_.Raise(msg::kReadArchiveComment);

    if (zip64) {
        Zip64EndRecord record = sourceZip64 ? *end_.zip64 : Zip64EndRecord::Fresh();
        record.EntriesOnDisk = end_.EntriesOnDisk();
        record.TotalEntries = end_.TotalEntries();
        record.ThisDisk = thisDisk;
        record.CentralDirDisk = firstCentralDisk_;
        record.CentralDirSize = directorySize;
        record.CentralDirOffset = directoryOffset;
        const auto bytes = record.Encode();
        s_.WriteToVolumes(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                          static_cast<std::int32_t>(zip64Size + classicSize));
        if (extensible != 0) {
            const std::int64_t from = end_.zip64At + static_cast<std::int64_t>(kZip64EndRecordSize);
            if (platform_.Seek(s_.InputFile, from, SeekOrigin::Begin) != from) s_.Raise(msg::kSeekError);
            s_.CopyToVolumes(buffer_.data(), static_cast<std::int64_t>(extensible), msg::kReadCentralDirectory);
        }
        Zip64Locator locator;
        locator.Signature = kZip64LocatorSignature;
        locator.EndRecordDisk = thisDisk;
        locator.EndRecordOffset = static_cast<std::uint64_t>(recordsAt);
        locator.TotalDisks = thisDisk + 1;
        const auto located = locator.Encode();
        s_.WriteToVolumes(located.data(), static_cast<std::int32_t>(located.size()), 0);
    }

    EndRecord out = source;
    out.ThisDisk = Classic16(source.ThisDisk, thisDisk, zip64);
    out.CentralDirDisk = Classic16(source.CentralDirDisk, firstCentralDisk_, zip64);
    out.CentralDirSize = Classic32(source.CentralDirSize, directorySize, zip64);
    out.CentralDirOffset = Classic32(source.CentralDirOffset, directoryOffset, zip64);
    const auto bytes = out.Encode();
    s_.WriteToVolumes(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                      zip64 ? 0 : static_cast<std::int32_t>(classicSize));

    // The comment follows the end record that was found. The input need not
    // stand there: Zip64 end records may lie between the central directory
    // and the end record, or a comment may hold an end record of its own.
    const std::int64_t comment = end_.recordAt + static_cast<std::int64_t>(kEndRecordSize);
    if (platform_.Seek(s_.InputFile, comment, SeekOrigin::Begin) != comment) s_.Raise(msg::kSeekError);
    s_.CopyToVolumes(buffer_.data(), source.CommentLength, msg::kReadArchiveComment);
}

void SourceCopy::ReadExact(std::uint8_t* into, std::size_t count, MessageId failure) {
    if (count == 0) return;
    const std::int32_t wanted = static_cast<std::int32_t>(count);
    if (s_.ReadInput(into, wanted) != wanted) s_.Raise(failure);
}

std::uint64_t SourceCopy::CentralSize(std::int64_t headerOffset, std::uint64_t otherwise) {
    const std::int64_t position = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
    if (position < 0) s_.Raise(msg::kSeekError);
    const auto& sizes = CentralSizes();
    if (platform_.Seek(s_.InputFile, position, SeekOrigin::Begin) != position) {
        s_.Raise(msg::kSeekError);
    }
    const auto found = sizes.find(static_cast<std::uint64_t>(headerOffset));
    return found == sizes.end() ? otherwise : found->second;
}

const std::unordered_map<std::uint64_t, std::uint64_t>& SourceCopy::CentralSizes() {
    if (centralSizes_) return *centralSizes_;
    centralSizes_.emplace();
    // A malformed central directory fails later, when it is copied, with the
    // message that names the record. A directory that the system fails to
    // read fails here: without it the entry's length is unknown, and copying
    // on with the local header's 0 would take the entry's data for the next
    // record.
    const auto start = static_cast<std::int64_t>(end_.CentralDirOffset());
    if (start < 0 || platform_.Seek(s_.InputFile, start, SeekOrigin::Begin) != start) {
        s_.Raise(msg::kSeekError);
    }
    std::vector<std::uint8_t> extra;
    for (std::size_t i = 0; i < entries_; ++i) {
        std::uint8_t raw[kCentralHeaderSize];
        const std::int32_t got = ReadUpTo(platform_, s_.InputFile, raw, static_cast<std::int32_t>(sizeof raw));
        if (got < 0) s_.Raise(msg::kReadCentralDirectory);
        if (got != static_cast<std::int32_t>(sizeof raw)) break;  // the file ends
        const CentralHeader header = CentralHeader::Decode(raw);
        if (header.Signature != kCentralHeaderSignature) break;
        std::int64_t skip = static_cast<std::int64_t>(header.NameLength) + header.ExtraLength + header.CommentLength;
        std::uint64_t offset = header.LocalHeaderOffset;
        std::uint64_t compressed = header.CompressedSize;
        if (DeferredBy(header).Any()) {
            // The values it defers are in its extra field, after its name.
            if (platform_.Seek(s_.InputFile, header.NameLength, SeekOrigin::Current) < 0) s_.Raise(msg::kSeekError);
            extra.resize(header.ExtraLength);
            const std::int32_t read = ReadUpTo(platform_, s_.InputFile, extra.data(), header.ExtraLength);
            if (read < 0) s_.Raise(msg::kReadCentralDirectory);
            if (read != header.ExtraLength) break;
            const CentralValues values = WideValuesOf(header, extra.data(), extra.size());
            offset = values.offset;
            compressed = values.compressed;
            skip = header.CommentLength;
        }
        centralSizes_->emplace(offset, compressed);
        if (platform_.Seek(s_.InputFile, skip, SeekOrigin::Current) < 0) s_.Raise(msg::kSeekError);
    }
    return *centralSizes_;
}

}  // namespace qzs
