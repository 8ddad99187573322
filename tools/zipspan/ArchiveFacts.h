// What zipspan reads of a file itself before it hands the file to the
// library, so that it can say what a file is when the library would only
// fail, or fail after writing: whether the file ends an archive (and which
// volume of how many), how it begins, and what lies after the archive.
//
// The records are decoded by the library's own record code (src/zip/
// Records.h, Zip64.h), and the end records are found by the library's own
// search (src/zip/EndRecords.h): zipspan takes the end record the library
// takes, and counts volumes, entries and the directory's place as it does,
// from the Zip64 end record where there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip/EndRecords.h"
#include "zip/Records.h"

namespace zipspan {

// Reads byte ranges of one file; every read is at an absolute offset.
class FileReader {
public:
    // Buffered: the system is asked for whole blocks, for many reads close
    // together. Exact: for the few small reads of a look at a file's start
    // and end, each asks the system for its own bytes and no more.
    enum class Reads { Buffered, Exact };
    explicit FileReader(const std::string& path, Reads reads = Reads::Buffered);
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

    // The end records that end the archive, when there are any: the ones
    // the library takes (the nearest end record whose central directory
    // checks out), with the Zip64 records before it.
    std::optional<qzs::EndRecords> end;
    std::int64_t endOffset = 0;   // where the end record begins
    std::int64_t archiveEnd = 0;  // where the archive ends (after the record and its comment)

    // The Zip64 end record that the locator names is not in this file (it
    // lies on another volume of the set, or nowhere): the directory's place
    // and size are not known from here, and zipspan leaves every judgement
    // that needs them to the library.
    bool NumbersDeferred() const { return end && end->HasLocator() && !end->zip64; }
    // Volumes in the set that this file ends (1 for a whole archive), as
    // the records count them.
    std::int64_t VolumeCount() const { return end ? static_cast<std::int64_t>(end->ThisDisk()) + 1 : 0; }
    // The file ends a set of several volumes, or a set of one.
    bool EndsSet() const { return end && (end->ThisDisk() > 0 || firstVolume); }
    // The file is a whole archive of one volume, written without the marker.
    bool WholeArchive() const { return end && end->ThisDisk() == 0 && !firstVolume; }
    // Bytes after the archive's end; negative when its comment would run
    // past the end of the file.
    std::int64_t BytesAfterArchive() const { return size - archiveEnd; }
};

ArchiveFacts ExamineFile(const std::string& path);
// Only whether the file begins as the first volume of a set does.
bool BeginsAsFirstVolume(const std::string& path);

// One central header of an archive's or a set's directory: what zipspan
// needs to plan a span or to check a set, with the values as they count
// (from the header's Zip64 field where it defers them there).
struct CentralEntry {
    std::string name;
    std::uint32_t disk = 0;            // where its local header lies
    std::uint64_t localOffset = 0;
    std::uint64_t compressedSize = 0;
    std::uint16_t flags = 0;
    std::uint32_t recordSize = 0;      // header, name, extra field and comment
};

// Reads count central headers from a stream of bytes that read gives
// (offset counted from the directory's start); false when one is not there,
// or defers a value to a Zip64 field that does not hold it.
template <typename Read>
bool ReadCentralEntries(Read&& read, std::uint64_t count, std::vector<CentralEntry>& out) {
    out.clear();
    std::uint64_t at = 0;
    std::uint8_t raw[qzs::kCentralHeaderSize];
    std::string name;
    std::vector<std::uint8_t> extra;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!read(at, raw, sizeof raw)) return false;
        const qzs::CentralHeader header = qzs::CentralHeader::Decode(raw);
        if (header.Signature != qzs::kCentralHeaderSignature) return false;
        name.resize(header.NameLength);
        if (header.NameLength != 0 &&
            !read(at + sizeof raw, reinterpret_cast<std::uint8_t*>(name.data()), name.size())) {
            return false;
        }
        extra.resize(header.ExtraLength);
        if (header.ExtraLength != 0 && !read(at + sizeof raw + name.size(), extra.data(), extra.size())) {
            return false;
        }
        const qzs::CentralValues values = qzs::WideValuesOf(header, extra.data(), extra.size());
        if (!values.complete) return false;
        CentralEntry entry;
        entry.name = name;
        entry.disk = values.disk;
        entry.localOffset = values.offset;
        entry.compressedSize = values.compressed;
        entry.flags = header.Flags;
        entry.recordSize = static_cast<std::uint32_t>(qzs::kCentralHeaderSize) + header.NameLength +
                           header.ExtraLength + header.CommentLength;
        at += entry.recordSize;
        out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace zipspan
