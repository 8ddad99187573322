// Span's read-back of finished volumes: what went to a volume is summed up
// as it goes, and the volume, once finished and closed, is read back from
// the medium and must sum up the same. A disk that did not take the bytes is
// then found while the source is still at hand.
#include "boundary/TSpanning.h"
#include "verify/Crc32.h"

namespace qzs {

void TSpanning::BeginVolumeRecord(const std::string& name) {
    written_ = WrittenVolume{name, 0, 0};
}

void TSpanning::RecordVolumeBytes(const std::uint8_t* data, std::int32_t count) {
    if (count <= 0) return;
    written_.crc = verify::UpdateCrc32(written_.crc, data, static_cast<std::size_t>(count));
    written_.bytes += static_cast<std::uint64_t>(count);
}

void TSpanning::ReadBackVolume() {
    DoMessage(0, MessageText(msg::kChecking, "Checking: ") + written_.name);
    const std::int32_t shown = DiskNumber + 1;
    FileHandle file = platform_.OpenReadFromMedium(written_.name);
    if (file == kNoFile) Raise(msg::kVolumeReadBackDiffers, shown);
    std::uint32_t crc = 0;
    std::uint64_t bytes = 0;
    bool readable = true;
    try {
        // Whole reads into page-aligned memory, from the start: each keeps
        // the medium's rule, up to the first that gives fewer bytes, which
        // is the file's end and may leave the position inside a sector.
        static_assert(AlignedBytes::kPage % Platform::kMediumSector == 0, "the buffer begins on a sector");
        AlignedBytes buffer;
        buffer.UseArena(&arena_);
        buffer.Restart(0);
        buffer.resize(Platform::kMediumReadSize);
        for (;;) {
            const std::int32_t got = platform_.Read(file, buffer.data(), Platform::kMediumReadSize);
            if (got < 0) {
                readable = false;
                break;
            }
            crc = verify::UpdateCrc32(crc, buffer.data(), static_cast<std::size_t>(got));
            bytes += static_cast<std::uint64_t>(got);
            if (got < Platform::kMediumReadSize) break;
        }
    } catch (...) {
        CloseFile(file);
        throw;
    }
    CloseFile(file);
    if (!readable || crc != written_.crc || bytes != written_.bytes) {
        Raise(msg::kVolumeReadBackDiffers, shown);
    }
}

}  // namespace qzs
