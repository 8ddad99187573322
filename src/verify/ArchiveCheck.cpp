#include "verify/ArchiveCheck.h"

#include <algorithm>
#include <array>
#include <limits>

#include "boundary/TSpanning.h"
#include "zip/EntryTable.h"
#include "zip/Zip64.h"

namespace qzs::verify {

namespace {

// The first volume of a set begins with the span marker, or with "PK00"
// when the job that wrote it needed only one volume.
constexpr std::uint32_t kSingleVolumeMarker = 0x30304B50;

// General-purpose flags that change how an entry is read: encrypted, data
// descriptor, strong encryption.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagsThatShapeReading = kFlagEncrypted | kFlagDataDescriptor | kFlagStrongEncryption;
// With central directory encryption, the local header's sizes, CRC-32 and
// time are masked.
constexpr std::uint16_t kFlagMaskedLocalHeader = 0x2000;


}  // namespace

ArchiveCheck::ArchiveCheck(TSpanning& spanning, SetReader& reader, const CentralDirectory& entries,
                           Place centralStart, bool isSet, Findings& findings, const WrittenData* written)
    : s_(spanning),
      reader_(reader),
      entries_(entries),
      centralStart_(centralStart),
      isSet_(isSet),
      findings_(findings),
      written_(written),
      checking_(spanning.MessageText(msg::kChecking, "Checking: ")) {}

void ArchiveCheck::Run() {
    FindStart();
    // No entry's bytes may reach into the central directory.
    reader_.SetLimit(centralStart_);
    for (std::size_t i = 0; i < entries_.Size(); ++i) CheckEntry(entries_[i], i == 0);
    reader_.ClearLimit();
    const Place central = reader_.Normalized(centralStart_);
    if (!lost_ && accountedTo_ < central) {
        findings_.Problem(msg::kBelongsToNoEntry, accountedTo_.volume, accountedTo_.volume, std::nullopt, {},
                          {Decimal(accountedTo_.offset)}, accountedTo_.offset);
    }
}

void ArchiveCheck::FindStart() {
    if (!reader_.MoveTo({0, 0})) s_.Raise(msg::kSeekError);
    std::array<std::uint8_t, kSpanMarkerSize> marker{};
    const bool read = reader_.ReadExactly(marker.data(), marker.size(), msg::kExtendedLocalSignature);
    const std::uint32_t value = read ? ReadLe32(marker.data()) : 0;
    const bool isMarker = value == kSpanMarker || value == kSingleVolumeMarker;
    // A set cannot be read without its marker; a single archive may not
    // have one.
    if (isSet_ && !isMarker) s_.Raise(msg::kExtendedLocalSignature);
    if (!isMarker && !reader_.MoveTo({0, 0})) s_.Raise(msg::kSeekError);
    accountedTo_ = reader_.Normalized(reader_.Where());
}

void ArchiveCheck::CheckEntry(const CentralEntry& entry, bool first) {
    const std::string_view name = entries_.NameOf(entry);
    const std::string shown = DisplayName(name);
    s_.DoMessage(0, checking_ + shown);
    if (s_.Cancelled(kProgressEntry, static_cast<std::int64_t>(entry.compressedSize), shown)) s_.Raise(msg::kUserCanceled);

    Span span{static_cast<std::int32_t>(entry.volume), static_cast<std::int32_t>(entry.volume)};
    const Place place = reader_.Normalized(entry.Where());
    if (place < accountedTo_) {
        // Its bytes were taken by the entry before: they are not inflated twice.
        Problem(msg::kOverlapsEntryBefore, span, entry);
        TellBytes(entry.compressedSize);
        return;
    }
    // Bytes of its own before the first entry are a single archive's right.
    if (place > accountedTo_ && !lost_ && !(first && !isSet_)) {
        findings_.Problem(msg::kBelongsToNoEntry, accountedTo_.volume, accountedTo_.volume, std::nullopt, {},
                          {Decimal(accountedTo_.offset)}, accountedTo_.offset);
    }
    lost_ = true;
    accountedTo_ = place;

    LocalFacts local;
    if (!reader_.MoveTo(entry.Where()) || !CheckLocalHeader(entry, span, local)) {
        TellBytes(entry.compressedSize);
        return;
    }
    if (CheckData(entry, span, local) && (local.flags & kFlagDataDescriptor) != 0) {
        CheckDescriptor(entry, span, local);
    }
    lost_ = false;
    accountedTo_ = reader_.Normalized(reader_.Where());
}

bool ArchiveCheck::CheckLocalHeader(const CentralEntry& entry, Span& span, LocalFacts& local) {
    span.first = span.last = reader_.VolumeOfNextByte();
    std::array<std::uint8_t, kLocalHeaderSize> raw{};
    if (!reader_.ReadExactly(raw.data(), raw.size(), msg::kReadLocalHeader) ||
        ReadLe32(raw.data()) != kLocalHeaderSignature) {
        Problem(msg::kNoLocalHeader, span, entry);
        return false;
    }
    const LocalHeader header = LocalHeader::Decode(raw.data());
    record_.resize(std::size_t{header.NameLength} + header.ExtraLength);
    if (!reader_.ReadExactly(record_.data(), record_.size(), msg::kReadLocalFileName)) {
        Problem(msg::kNoLocalHeader, span, entry);
        return false;
    }
    span.last = reader_.Where().volume;

    const std::string_view name = entries_.NameOf(entry);
    const std::string_view localName(reinterpret_cast<const char*>(record_.data()), header.NameLength);
    if (localName != name) {
        Problem(msg::kLocalHeaderOfOther, span, entry, {DisplayName(localName)});
        return false;
    }
    // A header that a volume end cuts cannot be joined.
    if (span.last != span.first) Problem(msg::kLocalHeaderCut, span, entry);

    local.flags = header.Flags;
    const LocalSizes sizes = WideSizesOf(header, record_.data() + header.NameLength, header.ExtraLength);
    local.zip64Sizes = sizes.zip64;
    const bool masked = (entry.flags & kFlagMaskedLocalHeader) != 0;
    bool agrees = header.Method == entry.method &&
                  ((header.Flags ^ entry.flags) & kFlagsThatShapeReading) == 0;
    if (!masked) {
        agrees = agrees && header.ModTime == entry.modTime && header.ModDate == entry.modDate;
        // With a data descriptor the local header may hold zeros instead.
        const bool described = header.HasDataDescriptor();
        const auto same = [described](std::uint64_t local, std::uint64_t central) {
            return local == central || (described && local == 0);
        };
        agrees = agrees && sizes.complete && same(header.Crc32, entry.crc) &&
                 same(sizes.compressed, entry.compressedSize) && same(sizes.uncompressed, entry.uncompressedSize);
    }
    if (!agrees) Problem(msg::kLocalHeaderDisagrees, span, entry);
    return true;
}

bool ArchiveCheck::CheckData(const CentralEntry& entry, Span& span, const LocalFacts& local) {
    const std::uint64_t stored = entry.compressedSize;
    const std::uint16_t flags = entry.flags | local.flags;
    if ((flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0) {
        findings_.Note(msg::kEncryptedNotChecked, span.first, span.first, entries_.NameOf(entry), {}, entry.offset);
        return SkipData(entry, stored, span);
    }
    if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
        findings_.Note(msg::kMethodNotChecked, span.first, span.first, entries_.NameOf(entry), {entry.method},
                       entry.offset);
        return SkipData(entry, stored, span);
    }
    if (entry.method == kMethodStored && stored != entry.uncompressedSize) {
        Problem(msg::kSizeDiffers, span, entry, {Decimal(stored), Decimal(entry.uncompressedSize)});
        return SkipData(entry, stored, span);
    }

    if (written_ != nullptr) {
        // Checked as the join handed it to the system: passed over here,
        // unless it runs into the central directory; it is then read and
        // checked as it lies, so that what is found is what the reading finds.
        const Place start = reader_.Where();
        if (const std::optional<DataCheck::Result> known =
                written_->Find(start.offset, stored, entry.method, entry.uncompressedSize)) {
            if (reader_.Skip(stored, msg::kReadZippedData) == stored) {
                span.last = reader_.Where().volume;
                TellBytes(stored);
                Judge(entry, span, *known);
                return true;
            }
            if (!reader_.MoveTo(start)) s_.Raise(msg::kSeekError);
        }
    }

    data_.Begin(entry.method == kMethodDeflated, entry.uncompressedSize);
    std::uint64_t left = stored;
    while (left > 0) {
        const Piece piece = reader_.Next(static_cast<std::size_t>(std::min<std::uint64_t>(left, SetReader::kBlockSize)),
                                         msg::kReadZippedData);
        if (piece.size == 0) {
            Problem(msg::kRunsIntoCentralDirectory, span, entry);
            return false;
        }
        span.last = reader_.Where().volume;
        const bool more = data_.Take(piece.data, piece.size);
        left -= piece.size;
        TellBytes(piece.size);
        if (!more) break;
    }
    Judge(entry, span, data_.End(left > 0));
    // What the check did not need is passed over unread.
    return left == 0 || SkipData(entry, left, span);
}

void ArchiveCheck::Judge(const CentralEntry& entry, const Span& span, const DataCheck::Result& result) {
    switch (result.outcome) {
        case DataCheck::Outcome::Complete:
            if (result.size != entry.uncompressedSize) {
                Problem(msg::kSizeDiffers, span, entry, {Decimal(result.size), Decimal(entry.uncompressedSize)});
            } else if (result.crc != entry.crc) {
                Problem(msg::kCrcDiffers, span, entry);
            }
            break;
        case DataCheck::Outcome::TooLong:
            Problem(msg::kInflatesPastSize, span, entry, {Decimal(entry.uncompressedSize)});
            break;
        case DataCheck::Outcome::Damaged:
            Problem(msg::kDeflateDamaged, span, entry);
            break;
    }
}

void ArchiveCheck::CheckDescriptor(const CentralEntry& entry, Span& span, const LocalFacts& local) {
    // CRC-32 and the two sizes, of 4 or 8 bytes, after an optional signature.
    const std::size_t sizeBytes = local.zip64Sizes ? 8 : 4;
    std::array<std::uint8_t, 4 + 4 + 2 * 8> raw{};
    const auto read = [&](std::uint8_t* into, std::size_t count) {
        const bool whole = reader_.ReadExactly(into, count, msg::kDataDescriptor);
        span.last = reader_.Where().volume;
        return whole;
    };
    if (!read(raw.data(), 4)) {
        Problem(msg::kRunsIntoCentralDirectory, span, entry);
        return;
    }
    const bool signed_ = ReadLe32(raw.data()) == kDataDescriptorSignature;
    std::uint8_t* const fields = signed_ ? raw.data() + 4 : raw.data();
    const std::size_t rest = 4 + 2 * sizeBytes - (signed_ ? 0 : 4);
    if (!read(raw.data() + 4, rest)) {
        Problem(msg::kRunsIntoCentralDirectory, span, entry);
        return;
    }
    const auto value = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (std::size_t i = sizeBytes; i-- > 0;) v = (v << 8) | fields[at + i];
        return v;
    };
    const bool agrees = ReadLe32(fields) == entry.crc && value(4) == entry.compressedSize &&
                        value(4 + sizeBytes) == entry.uncompressedSize;
    if (!agrees) Problem(msg::kDescriptorDisagrees, span, entry);
}

bool ArchiveCheck::SkipData(const CentralEntry& entry, std::uint64_t count, Span& span) {
    const std::uint64_t skipped = reader_.Skip(count, msg::kReadZippedData);
    span.last = reader_.Where().volume;
    TellBytes(skipped);
    if (skipped == count) return true;
    Problem(msg::kRunsIntoCentralDirectory, span, entry);
    return false;
}

void ArchiveCheck::TellBytes(std::uint64_t count) {
    constexpr auto kPiece = static_cast<std::uint64_t>(CopyChunkSize);
    while (count > 0) {
        const std::uint64_t piece = std::min(count, kPiece);
        if (s_.Cancelled(kProgressBytes, static_cast<std::int32_t>(piece), "")) s_.Raise(msg::kUserCanceled);
        count -= piece;
    }
}

void ArchiveCheck::Problem(MessageId id, const Span& span, const CentralEntry& entry,
                           const std::vector<std::string>& texts) {
    findings_.Problem(id, span.first, span.last, entries_.NameOf(entry), {}, texts, entry.offset);
}

}  // namespace qzs::verify
