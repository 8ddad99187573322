#include "span/SourceCopy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

namespace qzs {

namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// Every count and offset of the output is signed 32-bit, the marker
// included, so a source must leave room for the four marker bytes.
constexpr std::int64_t kLargestSource = kInt32Max - static_cast<std::int64_t>(kSpanMarkerSize);

std::int32_t Saturated(std::int64_t value) {
    return static_cast<std::int32_t>(std::min(value, kInt32Max));
}

// Reads until count bytes have arrived or the file ends (a read may deliver
// fewer bytes than asked before the end); -1 when a read fails.
std::int32_t ReadUpTo(Platform& platform, FileHandle file, std::uint8_t* into, std::int32_t count) {
    std::int32_t total = 0;
    while (total < count) {
        const std::int32_t got = platform.Read(file, into + total, count - total);
        if (got < 0) return -1;
        if (got == 0) break;
        total += got;
    }
    return total;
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
    s_.DoProgress(kProgressEntryCount, end_.TotalEntries, "");
    if (s_.Cancelled(kProgressTotalBytes, s_.ArchiveEnd + static_cast<std::int32_t>(kSpanMarkerSize), "")) {
        s_.Raise(msg::kUserCanceled);
    }

    // The first write opens volume 0.
    const auto marker = SpanMarkerBytes();
    s_.WriteToVolumes(marker.data(), static_cast<std::int32_t>(marker.size()), 0);

    for (std::size_t i = 0; i < end_.TotalEntries; ++i) CopyEntry(i);
    CopyCentralDirectory();
    WriteEndRecord();
    s_.FlushOutput();
    s_.NameCompleteSet();
}

void SourceCopy::AcceptSource() {
    FileFacts facts;
    if (!platform_.FindFile(s_.InputName, facts) || (facts.attributes & kAttrDirectory) != 0) {
        s_.Raise(msg::kInputFileDoesNotExist);
    }
    s_.LocateEndRecord(true, end_);

    // Offsets and sizes in the records and in the writer are 32-bit: a
    // larger source is refused before anything is written.
    const std::int64_t size = platform_.GetFileSize(s_.InputFile);
    if (size > kLargestSource || s_.ArchiveEnd < 0 ||
        static_cast<std::int64_t>(s_.ArchiveEnd) > kLargestSource) {
        s_.Raise(msg::kNotAValidZip);
    }

    // An archive without entries is its end record and comment alone.
    // Anywhere else, the record counts none of the entries before it, and
    // the set would hold nothing of them.
    if (end_.TotalEntries == 0 && s_.EndRecordOffset != 0) s_.Raise(msg::kNotAValidZip);

    std::uint32_t date = 0;
    s_.SourceDate = platform_.GetFileDosTime(s_.InputFile, date) ? date : 0;

    if (platform_.Seek(s_.InputFile, 0, SeekOrigin::Begin) != 0) s_.Raise(msg::kSeekError);

    buffer_.assign(CopyChunkSize, 0);
    table_ = std::make_unique<EntryTable>(end_.TotalEntries, &s_.WorkingMemory());
    places_ = std::make_unique<CentralMatcher>(*table_, &s_.WorkingMemory());
    places_->Reserve(end_.TotalEntries);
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

    const std::uint32_t dataSize = DataSize(header);
    const std::int32_t headerSize = static_cast<std::int32_t>(kLocalHeaderSize) +
                                    header.NameLength + header.ExtraLength;
    const std::int64_t entrySize = static_cast<std::int64_t>(headerSize) + dataSize +
                                   (header.HasDataDescriptor() ? kDataDescriptorSize : 0);
    AnnounceEntry(entrySize);

    s_.WriteToVolumes(raw, sizeof raw, headerSize);
    // Taken after the write: the writer may have moved the header on.
    row.Disk = static_cast<std::uint16_t>(s_.DiskNumber);
    row.Offset = static_cast<std::uint32_t>(s_.VolumeBytesWritten - static_cast<std::int32_t>(kLocalHeaderSize));

    s_.WriteToVolumes(name_.data(), header.NameLength, 0);
    s_.CopyToVolumes(buffer_.data(), header.ExtraLength, msg::kReadLocalExtraField);
    s_.CopyToVolumes(buffer_.data(), static_cast<std::int32_t>(dataSize), msg::kReadZippedData);
    if (header.HasDataDescriptor()) {
        s_.CopyToVolumes(buffer_.data(), static_cast<std::int32_t>(kDataDescriptorSize),
                         msg::kDataDescriptor);
    }
}

bool SourceCopy::CopyHeldEntry(std::size_t index) {
    std::size_t held = 0;
    const std::uint8_t* at = s_.PeekHeldInput(held);
    if (at == nullptr || held < kLocalHeaderSize) return false;
    const LocalHeader header = LocalHeader::Decode(at);
    // A wrong signature, and a size that the central directory must give,
    // take the way of reading piece by piece.
    if (header.Signature != kLocalHeaderSignature) return false;
    if (header.CompressedSize == kZip64Marker ||
        (header.CompressedSize == 0 && header.HasDataDescriptor())) {
        return false;
    }
    const std::int32_t headerSize = static_cast<std::int32_t>(kLocalHeaderSize) +
                                    header.NameLength + header.ExtraLength;
    const std::int64_t entrySize = static_cast<std::int64_t>(headerSize) + header.CompressedSize +
                                   (header.HasDataDescriptor() ? kDataDescriptorSize : 0);
    if (entrySize > kHeldRecordLimit || static_cast<std::size_t>(entrySize) > held) return false;

    // Every read the copy would make finds its bytes here, so none can fail.
    const std::uint8_t* record = s_.ReadHeldInput(static_cast<std::int32_t>(entrySize));
    const std::uint8_t* name = record + kLocalHeaderSize;
    table_->FillName(index, name, header.NameLength);
    EntryInfo& row = table_->Row(index);
    if (s_.StatusThenCancelled(copying_, row, kProgressEntry, static_cast<std::int32_t>(entrySize))) {
        s_.Raise(msg::kUserCanceled);
    }

    OutputPieces pieces;
    pieces.Add(record, static_cast<std::int32_t>(kLocalHeaderSize));
    pieces.Add(name, header.NameLength);
    const std::uint8_t* extra = name + header.NameLength;
    AddCopy(pieces, extra, header.ExtraLength);
    const std::uint8_t* data = extra + header.ExtraLength;
    AddCopy(pieces, data, static_cast<std::int32_t>(header.CompressedSize));
    if (header.HasDataDescriptor()) {
        AddCopy(pieces, data + header.CompressedSize, static_cast<std::int32_t>(kDataDescriptorSize));
    }
    const TSpanning::VolumePlace place = s_.WritePiecesToVolumes(pieces, headerSize);
    // Where the header's own write left the writer.
    row.Disk = static_cast<std::uint16_t>(place.disk);
    row.Offset = static_cast<std::uint32_t>(place.bytesWritten - static_cast<std::int32_t>(kLocalHeaderSize));
    return true;
}

void SourceCopy::ShowStatus(const EntryInfo& row) {
    display_.clear();
    EntryTable::AppendDisplayNameOf(row, display_);
    status_.assign(copying_).append(display_);
    s_.DoMessage(0, status_);
}

void SourceCopy::AnnounceEntry(std::int64_t entrySize) {
    // Such an entry cannot lie within a source that fits the 32-bit counts.
    if (entrySize > kInt32Max) s_.Raise(msg::kReadZippedData);
    if (s_.Cancelled(kProgressEntry, static_cast<std::int32_t>(entrySize), display_)) {
        s_.Raise(msg::kUserCanceled);
    }
}

void SourceCopy::AddCopy(OutputPieces& pieces, const std::uint8_t* data, std::int32_t length) {
    for (std::int32_t done = 0; done < length; done += CopyChunkSize) {
        pieces.Add(data + done, std::min(CopyChunkSize, length - done));
    }
}

void SourceCopy::CopyCentralDirectory() {
    s_.DoMessage(0, "Copying: Central directory");
    const std::int64_t total = static_cast<std::int64_t>(end_.CentralDirSize) +
                               static_cast<std::int64_t>(kEndRecordSize) + end_.CommentLength;
    if (s_.Cancelled(kProgressEntry, Saturated(total), "Central directory")) {
        s_.Raise(msg::kUserCanceled);
    }
    for (std::size_t i = 0; i < end_.TotalEntries; ++i) {
        if (!CopyHeldCentralHeader(i)) CopyCentralHeader(i);
    }
}

void SourceCopy::CopyCentralHeader(std::size_t i) {
    std::uint8_t raw[kCentralHeaderSize];
    ReadExact(raw, sizeof raw, msg::kReadCentralHeader);
    CentralHeader header = CentralHeader::Decode(raw);
    if (header.Signature != kCentralHeaderSignature) s_.Raise(msg::kCentralHeaderSignature);

    name_.resize(header.NameLength);
    ReadExact(name_.data(), name_.size(), msg::kReadCentralFileName);
    const HeaderPlace local = LocalPlace(i, header.LocalHeaderOffset, name_.data(), header.NameLength);
    header.DiskNumberStart = static_cast<std::uint16_t>(local.disk);
    header.LocalHeaderOffset = static_cast<std::uint32_t>(local.offset);

    const auto bytes = header.Encode();
    const std::int32_t recordSize = static_cast<std::int32_t>(kCentralHeaderSize) +
                                    header.NameLength + header.ExtraLength +
                                    header.CommentLength;
    s_.WriteToVolumes(bytes.data(), static_cast<std::int32_t>(bytes.size()), recordSize);
    if (i == 0) {
        firstCentralDisk_ = static_cast<std::uint16_t>(s_.DiskNumber);
        firstCentralOffset_ = static_cast<std::uint32_t>(
            s_.VolumeBytesWritten - static_cast<std::int32_t>(kCentralHeaderSize));
    }
    s_.WriteToVolumes(name_.data(), header.NameLength, 0);
    s_.CopyToVolumes(buffer_.data(), header.ExtraLength, msg::kReadCentralExtraField);
    s_.CopyToVolumes(buffer_.data(), header.CommentLength, msg::kReadFileComment);
}

bool SourceCopy::CopyHeldCentralHeader(std::size_t i) {
    std::size_t held = 0;
    const std::uint8_t* at = s_.PeekHeldInput(held);
    if (at == nullptr || held < kCentralHeaderSize) return false;
    const CentralHeader header = CentralHeader::Decode(at);
    if (header.Signature != kCentralHeaderSignature) return false;
    const std::int32_t recordSize = static_cast<std::int32_t>(kCentralHeaderSize) +
                                    header.NameLength + header.ExtraLength +
                                    header.CommentLength;
    if (recordSize > kHeldRecordLimit || static_cast<std::size_t>(recordSize) > held) return false;

    const std::uint8_t* record = s_.ReadHeldInput(recordSize);
    const std::uint8_t* name = record + kCentralHeaderSize;
    const HeaderPlace local = LocalPlace(i, header.LocalHeaderOffset, name, header.NameLength);
    // The header as it stands, but for where its local header now lies.
    std::array<std::uint8_t, kCentralHeaderSize> bytes;
    std::memcpy(bytes.data(), record, bytes.size());
    CentralHeader::PlaceLocalHeader(bytes.data(), static_cast<std::uint16_t>(local.disk),
                                    static_cast<std::uint32_t>(local.offset));

    OutputPieces pieces;
    pieces.Add(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    pieces.Add(name, header.NameLength);
    const std::uint8_t* extra = name + header.NameLength;
    AddCopy(pieces, extra, header.ExtraLength);
    AddCopy(pieces, extra + header.ExtraLength, header.CommentLength);
    const TSpanning::VolumePlace place = s_.WritePiecesToVolumes(pieces, recordSize);
    if (i == 0) {
        firstCentralDisk_ = static_cast<std::uint16_t>(place.disk);
        firstCentralOffset_ = static_cast<std::uint32_t>(
            place.bytesWritten - static_cast<std::int32_t>(kCentralHeaderSize));
    }
    return true;
}

HeaderPlace SourceCopy::LocalPlace(std::size_t i, std::uint32_t localHeaderOffset, const std::uint8_t* name,
                                   std::uint16_t nameLength) {
    // A single archive lies on one disk: its central headers' disk numbers
    // name nothing, and only the offset is compared.
    const std::optional<HeaderPlace> local = places_->Find(i, HeaderPlace{0, localHeaderOffset}, name, nameLength);
    if (!local) s_.Raise(msg::kLocalHeaderNotFound);
    return *local;
}

void SourceCopy::WriteEndRecord() {
    const std::int32_t recordSize = static_cast<std::int32_t>(kEndRecordSize) + end_.CommentLength;
    // The writer's keep-together rule moves the record on when it does not
    // fit what the open volume has left; a volume is always open here.
    const bool fitsHere = static_cast<std::int64_t>(recordSize) <= s_.FreeBytes;
    const std::int32_t thisDisk = fitsHere ? s_.DiskNumber : s_.DiskNumber + 1;
    if (end_.TotalEntries == 0) {
        // No central header: an empty directory is recorded at offset 0 of the
        // end record's volume. Offset 4 (after the marker) would be just as
        // true, but 7-Zip and unzip refuse an empty archive that says so.
        firstCentralDisk_ = static_cast<std::uint16_t>(thisDisk);
        firstCentralOffset_ = 0;
    }
    end_.ThisDisk = static_cast<std::uint16_t>(thisDisk);
    end_.CentralDirDisk = firstCentralDisk_;
    end_.CentralDirOffset = firstCentralOffset_;

    // The central directory must end before the end record begins: one
    // whose last record runs into it would copy part of the end record as
    // its own.
    const std::int64_t directoryEnd = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
    if (directoryEnd < 0) s_.Raise(msg::kSeekError);
    if (directoryEnd > s_.EndRecordOffset) s_.Raise(msg::kReadArchiveComment);

    const auto bytes = end_.Encode();
    s_.WriteToVolumes(bytes.data(), static_cast<std::int32_t>(bytes.size()), recordSize);

    // The comment follows the end record that was found. The input need not
    // stand there: Zip64 end records may lie between the central directory
    // and the end record, or a comment may hold an end record of its own.
    const std::int64_t comment = static_cast<std::int64_t>(s_.EndRecordOffset) + kEndRecordSize;
    if (platform_.Seek(s_.InputFile, comment, SeekOrigin::Begin) != comment) s_.Raise(msg::kSeekError);
    s_.CopyToVolumes(buffer_.data(), end_.CommentLength, msg::kReadArchiveComment);
}

void SourceCopy::ReadExact(std::uint8_t* into, std::size_t count, MessageId failure) {
    if (count == 0) return;
    const std::int32_t wanted = static_cast<std::int32_t>(count);
    if (s_.ReadInput(into, wanted) != wanted) s_.Raise(failure);
}

std::uint32_t SourceCopy::DataSize(const LocalHeader& header) {
    // Archives written to a pipe set the descriptor flag and leave 0 in the
    // local header's size, and archives of data read from a pipe put
    // 0xFFFFFFFF there (the size lives in a Zip64 extra field); the central
    // directory has the real one. Copying 0 bytes would take the entry's
    // data for the next local header.
    const bool sizeLater = header.CompressedSize == 0 && header.HasDataDescriptor();
    const bool sizeElsewhere = header.CompressedSize == kZip64Marker;
    if (!sizeLater && !sizeElsewhere) return header.CompressedSize;
    const std::int64_t position = platform_.Seek(s_.InputFile, 0, SeekOrigin::Current);
    if (position < 0) s_.Raise(msg::kSeekError);
    const std::int64_t headerOffset =
        position - static_cast<std::int64_t>(kLocalHeaderSize) - header.NameLength;
    const auto& sizes = CentralSizes();
    if (platform_.Seek(s_.InputFile, position, SeekOrigin::Begin) != position) {
        s_.Raise(msg::kSeekError);
    }
    const auto found = sizes.find(static_cast<std::uint32_t>(headerOffset));
    return found == sizes.end() ? header.CompressedSize : found->second;
}

const std::unordered_map<std::uint32_t, std::uint32_t>& SourceCopy::CentralSizes() {
    if (centralSizes_) return *centralSizes_;
    centralSizes_.emplace();
    // A malformed central directory fails later, when it is copied, with the
    // message that names the record. A directory that the system fails to
    // read fails here: without it the entry's length is unknown, and copying
    // on with the local header's 0 would take the entry's data for the next
    // record.
    if (platform_.Seek(s_.InputFile, end_.CentralDirOffset, SeekOrigin::Begin) !=
        static_cast<std::int64_t>(end_.CentralDirOffset)) {
        s_.Raise(msg::kSeekError);
    }
    for (std::size_t i = 0; i < end_.TotalEntries; ++i) {
        std::uint8_t raw[kCentralHeaderSize];
        const std::int32_t got = ReadUpTo(platform_, s_.InputFile, raw, static_cast<std::int32_t>(sizeof raw));
        if (got < 0) s_.Raise(msg::kReadCentralDirectory);
        if (got != static_cast<std::int32_t>(sizeof raw)) break;  // the file ends
        const CentralHeader header = CentralHeader::Decode(raw);
        if (header.Signature != kCentralHeaderSignature) break;
        centralSizes_->emplace(header.LocalHeaderOffset, header.CompressedSize);
        const std::int64_t skip = static_cast<std::int64_t>(header.NameLength) +
                                  header.ExtraLength + header.CommentLength;
        if (platform_.Seek(s_.InputFile, skip, SeekOrigin::Current) < 0) s_.Raise(msg::kSeekError);
    }
    return *centralSizes_;
}

}  // namespace qzs
