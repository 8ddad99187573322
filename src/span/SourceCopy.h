// The guarded work of one Span call: reads the source archive front to back
// and sends every record through the volume writer, with the central
// directory and the end record pointed at the places where the local headers
// landed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "boundary/TSpanning.h"
#include "zip/CentralMatcher.h"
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
    void AcceptSource();
    void CopyEntry(std::size_t index);
    // The same copy when the read-ahead holds the whole local record, made
    // from where it lies; false, having done nothing, otherwise.
    bool CopyHeldEntry(std::size_t index);
    // The status text of the row's entry, and then its progress event (a
    // cancel raises).
    void ShowStatus(const EntryInfo& row);
    void AnnounceEntry(std::int64_t entrySize);
    void CopyCentralDirectory();
    void CopyCentralHeader(std::size_t index);
    bool CopyHeldCentralHeader(std::size_t index);
    // Where the local header of the index-th central header, of that name
    // and local-header offset, now lies; raises when it has none.
    HeaderPlace LocalPlace(std::size_t index, std::uint32_t localHeaderOffset, const std::uint8_t* name,
                           std::uint16_t nameLength);
    void WriteEndRecord();

    // A record held whole is copied from where it lies when it is no larger
    // than this: its pieces (all but the first two of at most CopyChunkSize
    // bytes) then fit OutputPieces.
    static constexpr std::int64_t kHeldRecordLimit = 8 * static_cast<std::int64_t>(CopyChunkSize);
    // (Header, name and descriptor, and the pieces of extra field and data.)
    static_assert(OutputPieces::kCapacity >= 3 + kHeldRecordLimit / CopyChunkSize + 2);
    // The pieces a copy of length bytes makes: none when length is 0.
    static void AddCopy(OutputPieces& pieces, const std::uint8_t* data, std::int32_t length);

    // Reads exactly count bytes from the source or raises failure.
    void ReadExact(std::uint8_t* into, std::size_t count, MessageId failure);
    // The data bytes that follow a local header's extra field.
    std::uint32_t DataSize(const LocalHeader& header);
    // Compressed sizes by local-header offset, from the source's central
    // directory; read once, when a local header does not carry its size.
    const std::unordered_map<std::uint32_t, std::uint32_t>& CentralSizes();

    TSpanning& s_;
    ReadAheadPlatform& platform_;
    std::vector<std::uint8_t>& buffer_;
    std::unique_ptr<EntryTable>& table_;
    EndRecord end_;
    // Holds each entry name as read; names may reach 65535 bytes, far more
    // than the transfer buffer holds.
    std::vector<std::uint8_t> name_;
    std::string copying_;
    // The entry's display name and status text, storage kept from entry to entry.
    std::string display_;
    std::string status_;
    std::uint16_t firstCentralDisk_ = 0;
    std::uint32_t firstCentralOffset_ = 0;
    std::optional<std::unordered_map<std::uint32_t, std::uint32_t>> centralSizes_;
    // Each local header, noted where it lay in the source, for the central
    // headers to find.
    std::unique_ptr<CentralMatcher> places_;
};

}  // namespace qzs
