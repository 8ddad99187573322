#include "ArchiveFacts.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "FileQueries.h"
#include "zip/Zip64.h"

namespace zipspan {
namespace {

// The record plus the longest comment it can announce: as far back from the
// end as an end record can begin.
constexpr std::int64_t kLongestTail = static_cast<std::int64_t>(qzs::kEndRecordSize) + 0xFFFF;


bool IsEndSignatureAt(const std::uint8_t* p) {
    return qzs::ReadLe32(p) == qzs::kEndRecordSignature;
}

std::FILE* AsFile(void* file) { return static_cast<std::FILE*>(file); }

// The span marker, then a local header (or, in a set of an empty archive,
// the end record).
bool BeginsAsFirstVolume(const std::uint8_t (&start)[8]) {
    const std::uint32_t next = qzs::ReadLe32(start + 4);
    return qzs::ReadLe32(start) == qzs::kSpanMarker &&
           (next == qzs::kLocalHeaderSignature || next == qzs::kEndRecordSignature);
}

}  // namespace

FileReader::FileReader(const std::string& path) {
    if (IsDirectory(path)) {
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    file_ = file;
    size_ = FileSizeOf(file);
    if (size_ < 0) {
        std::fclose(file);
        file_ = nullptr;
    }
}

FileReader::~FileReader() {
    if (file_ != nullptr) {
        std::fclose(AsFile(file_));
    }
}

bool FileReader::ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count) {
    if (file_ == nullptr || offset < 0 || offset > size_ ||
        static_cast<std::uint64_t>(size_ - offset) < count) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    return SeekFile(AsFile(file_), offset) && std::fread(into, 1, count, AsFile(file_)) == count;
}

bool ArchiveFacts::NumbersDeferred() const {
    // Without Zip64 records the 16-bit fields are the set's own, even when
    // they hold all ones (a set of 65535 entries counts them so).
    return zip64;
}

bool BeginsAsFirstVolume(const std::string& path) {
    FileReader file(path);
    std::uint8_t start[8] = {};
    return file.ReadAt(0, start, sizeof start) && BeginsAsFirstVolume(start);
}

ArchiveFacts ExamineFile(const std::string& path) {
    ArchiveFacts facts;
    facts.exists = Exists(path);
    facts.directory = IsDirectory(path);
    FileReader file(path);
    if (!file.IsOpen()) {
        return facts;
    }
    facts.readable = true;
    facts.size = file.Size();

    std::uint8_t start[8] = {};
    if (file.ReadAt(0, start, sizeof start)) {
        facts.localHeaderFirst = qzs::ReadLe32(start) == qzs::kLocalHeaderSignature;
        facts.firstVolume = BeginsAsFirstVolume(start);
    }

    const auto recordSize = static_cast<std::int64_t>(qzs::kEndRecordSize);
    if (facts.size < recordSize) {
        return facts;
    }
    // The whole tail that can hold the record, searched backwards: the
    // signature nearest the end wins, as in the library.
    const std::int64_t tailLength = std::min(facts.size, kLongestTail);
    const std::int64_t tailStart = facts.size - tailLength;
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailLength));
    if (!file.ReadAt(tailStart, tail.data(), tail.size())) {
        return facts;
    }
    for (std::int64_t p = tailLength - recordSize; p >= 0; --p) {
        const std::uint8_t* at = tail.data() + p;
        if (!IsEndSignatureAt(at)) {
            continue;
        }
        facts.end = qzs::EndRecord::Decode(at);
        facts.endOffset = tailStart + p;
        facts.archiveEnd = facts.endOffset + recordSize + facts.end->CommentLength;
        // The Zip64 locator stands just before the end record of an archive
        // that has Zip64 records.
        const std::int64_t locator = facts.endOffset - static_cast<std::int64_t>(qzs::kZip64LocatorSize);
        std::uint8_t signature[4] = {};
        facts.zip64 = locator >= 0 && file.ReadAt(locator, signature, sizeof signature) &&
                      qzs::ReadLe32(signature) == qzs::kZip64LocatorSignature;
        break;
    }
    return facts;
}

}  // namespace zipspan
