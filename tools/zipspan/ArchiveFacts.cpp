/*
 * Examines how a file begins and where the archive in it ends, without reading its entries.
 * ExamineFile reads the first eight bytes once, tests them for the signatures, and hands the same
 * bytes to the library's end-record search. That search reads on through FactsSource, which turns
 * FileReader's all-or-nothing reads into counted ones. A file that cannot be opened ends the
 * examination early and keeps the default facts.
 */
#include "ArchiveFacts.h"

#include <algorithm>
#include <cstdio>

#include "FileQueries.h"
#include "zip/Zip64.h"

namespace zipspan {
namespace {

std::FILE* AsFile(void* file) { return static_cast<std::FILE*>(file); }

// The span marker, then a local header (or, in a set of an empty archive,
// the end record).
bool BeginsAsFirstVolume(const std::uint8_t (&start)[8]) {
    const std::uint32_t next = qzs::ReadLe32(start + 4);
    return qzs::ReadLe32(start) == qzs::kSpanMarker &&
           (next == qzs::kLocalHeaderSignature || next == qzs::kEndRecordSignature);
}

// The library's end-record search reads the file through this.
class FactsSource final : public qzs::EndRecordsSource {
public:
    explicit FactsSource(FileReader& file) : file_(file) {}
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count) override {
        // The search asks for no more than the file holds but at its very
        // end, where fewer bytes are an answer too.
        const std::int64_t left = offset >= 0 && offset <= file_.Size() ? file_.Size() - offset : 0;
        // In a file of 100 bytes, 8 bytes asked for at offset 96 become 4. An offset outside the
        // file also gives 0 here, but FileReader::ReadAt then refuses it, so it is still reported
        // as kReadFailed.
        const std::size_t here = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(count)));
        return file_.ReadAt(offset, into, here) ? static_cast<std::int64_t>(here) : kReadFailed;
    }

private:
    FileReader& file_;
};

}  // namespace

FileReader::FileReader(const std::string& path, Reads reads) {
    // Tested first because some systems let fopen open a directory for reading.
    if (IsDirectory(path)) {
        return;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    if (reads == Reads::Exact) {
        // setvbuf has to come before any other operation on the stream, so also before the size is
        // measured.
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    file_ = file;
    size_ = FileSizeOf(file);
    // A file without a measurable size counts as not open, so an open reader has a size of 0 or
    // more.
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
    // Comparing offset with size_ first keeps the subtraction from going negative, and no sum of
    // offset and count can overflow.
    if (file_ == nullptr || offset < 0 || offset > size_ ||
        static_cast<std::uint64_t>(size_ - offset) < count) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    return SeekFile(AsFile(file_), offset) && std::fread(into, 1, count, AsFile(file_)) == count;
}

bool BeginsAsFirstVolume(const std::string& path) {
    FileReader file(path, FileReader::Reads::Exact);
    std::uint8_t start[8] = {};
    return file.ReadAt(0, start, sizeof start) && BeginsAsFirstVolume(start);
}

ArchiveFacts ExamineFile(const std::string& path) {
    ArchiveFacts facts;
    facts.exists = Exists(path);
    facts.directory = IsDirectory(path);
    FileReader file(path, FileReader::Reads::Exact);
    if (!file.IsOpen()) {
        return facts;
    }
    facts.readable = true;
    facts.size = file.Size();

    std::uint8_t start[8] = {};
    const bool started = file.ReadAt(0, start, sizeof start);
    if (started) {
        facts.localHeaderFirst = qzs::ReadLe32(start) == qzs::kLocalHeaderSignature;
        facts.firstVolume = BeginsAsFirstVolume(start);
    }

    FactsSource source(file);
    qzs::EndRecords end;
    // In a file shorter than eight bytes, start does not hold file content, so its length is
    // passed as 0.
    if (qzs::FindEndRecords(source, facts.size, start, started ? sizeof start : 0, end) == qzs::EndSearch::Found) {
        facts.endOffset = end.recordAt;
        facts.archiveEnd = end.logicalEnd;
        facts.end = end;
    }
    return facts;
}

}  // namespace zipspan
