// What zipspan reads of a file itself before it hands the file to the
// library, so that it can say what a file is when the library would only
// fail, or fail after writing: whether the file ends an archive (and which
// volume of how many), how it begins, and what lies after the archive.
//
// The records are decoded by the library's own record code (src/zip/
// Records.h); the end record is looked for where the library looks for it,
// and the one nearest the end of the file is taken, as the library takes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip/Records.h"

namespace zipspan {

// Reads byte ranges of one file; every read is at an absolute offset.
class FileReader {
public:
    explicit FileReader(const std::string& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    std::int64_t Size() const { return size_; }
    // Exactly count bytes at offset, or false.
    bool ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count);

private:
    void* file_ = nullptr;  // a std::FILE
    std::int64_t size_ = -1;
};

struct ArchiveFacts {
    bool exists = false;     // there is something by that name
    bool directory = false;  // ... and it is a directory
    bool readable = false;   // a file that could be opened and measured
    std::int64_t size = 0;

    // The file begins as the first volume of a set does: the span marker,
    // then a local header (or the end record of an empty archive).
    bool firstVolume = false;
    // The file begins with a local header, as a whole archive mostly does.
    bool localHeaderFirst = false;

    // The end record nearest the file's end, when there is one.
    std::optional<qzs::EndRecord> end;
    std::int64_t endOffset = 0;   // where that record begins
    std::int64_t archiveEnd = 0;  // just after the record and its comment
    bool zip64 = false;           // a Zip64 locator stands before the record

    // The record leaves the volume numbers to Zip64 records: the counts of
    // the 16-bit fields are then not the set's, and zipspan leaves every
    // judgement that needs them to the library.
    bool NumbersDeferred() const;
    // Volumes in the set that this file ends (1 for a whole archive).
    int VolumeCount() const { return end ? end->ThisDisk + 1 : 0; }
    // The file ends a set of several volumes, or a set of one.
    bool EndsSet() const { return end && !NumbersDeferred() && (end->ThisDisk > 0 || firstVolume); }
    // The file is a whole archive of one volume, written without the marker.
    bool WholeArchive() const { return end && !NumbersDeferred() && end->ThisDisk == 0 && !firstVolume; }
    // Bytes after the archive's end; negative when its comment would run
    // past the end of the file.
    std::int64_t BytesAfterArchive() const { return size - archiveEnd; }
};

ArchiveFacts ExamineFile(const std::string& path);
// Only whether the file begins as the first volume of a set does.
bool BeginsAsFirstVolume(const std::string& path);

// One central header of an archive's or a set's directory: what zipspan
// needs to plan a span or to check a set.
struct CentralEntry {
    std::string name;
    std::uint16_t disk = 0;            // where its local header lies
    std::uint32_t localOffset = 0;
    std::uint32_t compressedSize = 0;
    std::uint16_t flags = 0;
    std::uint32_t recordSize = 0;      // header, name, extra field and comment
};

// Reads count central headers from a stream of bytes that read gives
// (offset counted from the directory's start); false when one is not there.
template <typename Read>
bool ReadCentralEntries(Read&& read, std::size_t count, std::vector<CentralEntry>& out) {
    out.clear();
    std::uint64_t at = 0;
    std::uint8_t raw[qzs::kCentralHeaderSize];
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        if (!read(at, raw, sizeof raw)) return false;
        const qzs::CentralHeader header = qzs::CentralHeader::Decode(raw);
        if (header.Signature != qzs::kCentralHeaderSignature) return false;
        name.resize(header.NameLength);
        if (header.NameLength != 0 &&
            !read(at + sizeof raw, reinterpret_cast<std::uint8_t*>(name.data()), name.size())) {
            return false;
        }
        CentralEntry entry;
        entry.name = name;
        entry.disk = header.DiskNumberStart;
        entry.localOffset = header.LocalHeaderOffset;
        entry.compressedSize = header.CompressedSize;
        entry.flags = header.Flags;
        entry.recordSize = static_cast<std::uint32_t>(qzs::kCentralHeaderSize) + header.NameLength +
                           header.ExtraLength + header.CommentLength;
        at += entry.recordSize;
        out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace zipspan
