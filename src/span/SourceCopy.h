// The guarded work of one Span call: reads the source archive front to back
// and sends every record through the volume writer, with the central
// directory and the end record pointed at the places where the local headers
// landed. Values that no longer fit their classic fields (offsets of 4 GiB
// or more on a volume, volumes from 65535 on) go into Zip64 records; the
// Zip64 records a source has are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "boundary/TSpanning.h"
#include "zip/CentralMatcher.h"
#include "zip/EndRecords.h"
#include "zip/EntryTable.h"
#include "zip/Records.h"

namespace qzs {

class SourceCopy {
public:
    // buffer and table belong to the Span call, which releases them in its
    // clean-up whatever happens here.
    SourceCopy(TSpanning& spanning, std::vector<std::uint8_t>& buffer,
               std::unique_ptr<EntryTable>& table);

    // Everything from the existence test of the source to its last byte.
    void Run();

private:
    // What follows a local header's extra field: its data and its data
    // descriptor (0, 16 or 24 bytes).
    struct EntryShape {
        std::uint64_t data = 0;
        std::uint32_t descriptor = 0;
    };

    void AcceptSource();
    void CopyEntry(std::size_t index);
    // The same copy when the read-ahead holds the whole local record, made
    // from where it lies; false, having done nothing, otherwise.
    bool CopyHeldEntry(std::size_t index);
    // The shape of the entry whose header (at headerOffset in the source)
    // was just read with its name; its extra field is looked at where the
    // sizes may defer to it (read and stepped back over, when extra is null).
    EntryShape ShapeOf(const LocalHeader& header, std::int64_t headerOffset, const std::uint8_t* extra);
    // The status text of the row's entry, and then its progress event (a
    // cancel raises).
    void ShowStatus(const EntryInfo& row);
    // An entry that would end past the end of the source is refused before
    // any of it is written; otherwise its progress event.
    void AnnounceEntry(std::int64_t headerOffset, std::uint64_t entrySize);
    void CopyCentralDirectory();
    void CopyCentralHeader(std::size_t index);
    bool CopyHeldCentralHeader(std::size_t index);
    // Where the local header of the index-th central header, of that name
    // and local-header offset, now lies; raises when it has none.
    HeaderPlace LocalPlace(std::size_t index, std::uint64_t localHeaderOffset, const std::uint8_t* name,
                           std::uint16_t nameLength);
    // Points the header at local, with its extra-field block extra (null
    // where the header needs none read); the block that goes out, or null
    // when the one of the source goes out as it is. Raises when it cannot.
    const std::uint8_t* PlaceCentralHeader(CentralHeader& header, const std::uint8_t* extra, const HeaderPlace& local);
    void WriteEndRecords();

    // A record held whole is copied from where it lies when it is no larger
    // than this: its pieces (all but the first two of at most CopyChunkSize
    // bytes) then fit OutputPieces.
    static constexpr std::int64_t kHeldRecordLimit = 8 * static_cast<std::int64_t>(CopyChunkSize);
    // (Header, name and descriptor, and the pieces of extra field and data;
    // a central header's extra field may grow by a Zip64 field.)
    static_assert(OutputPieces::kCapacity >= 3 + kHeldRecordLimit / CopyChunkSize + 2);
    // The pieces a copy of length bytes makes: none when length is 0.
    static void AddCopy(OutputPieces& pieces, const std::uint8_t* data, std::int32_t length);
    // Writes count bytes held in memory as CopyToVolumes would copy them
    // from the source: in pieces of CopyChunkSize.
    void WriteInPieces(const std::uint8_t* data, std::size_t count);

    // Reads exactly count bytes from the source or raises failure.
    void ReadExact(std::uint8_t* into, std::size_t count, MessageId failure);
    // The compressed size the central directory gives for the local header
    // at headerOffset, or otherwise if it gives none.
    std::uint64_t CentralSize(std::int64_t headerOffset, std::uint64_t otherwise);
    // Compressed sizes by local-header offset, from the source's central
    // directory; read once, when a local header does not carry its size.
    const std::unordered_map<std::uint64_t, std::uint64_t>& CentralSizes();

    TSpanning& s_;
    ReadAheadPlatform& platform_;
    std::vector<std::uint8_t>& buffer_;
    std::unique_ptr<EntryTable>& table_;
    EndRecords end_;
    std::uint64_t entries_ = 0;
    std::int64_t sourceSize_ = 0;
    // Holds each entry name as read; names may reach 65535 bytes, far more
    // than the transfer buffer holds.
    std::vector<std::uint8_t> name_;
    // An extra-field block read whole, where its Zip64 field is looked at.
    std::vector<std::uint8_t> extra_;
    CentralPlacement placed_;
    std::string copying_;
    // The entry's display name and status text, storage kept from entry to entry.
    std::string display_;
    std::string status_;
    std::uint32_t firstCentralDisk_ = 0;
    std::int64_t firstCentralOffset_ = 0;
    // Bytes the central headers gained: Zip64 fields for places that no
    // longer fit their classic fields.
    std::int64_t directoryGrowth_ = 0;
    std::optional<std::unordered_map<std::uint64_t, std::uint64_t>> centralSizes_;
    // Each local header, noted where it lay in the source, for the central
    // headers to find.
    std::unique_ptr<CentralMatcher> places_;
};

}  // namespace qzs
