#include "verify/SetReader.h"

#include <algorithm>

#include "boundary/TSpanning.h"

namespace qzs::verify {

SetReader::SetReader(TSpanning& spanning, std::int32_t lastVolume, bool switchesVolumes)
    : s_(spanning), last_(lastVolume), switchesVolumes_(switchesVolumes), volume_(lastVolume) {
    block_.UseArena(&s_.WorkingMemory());
    const std::int64_t position = s_.platform().Seek(s_.InputFile, 0, SeekOrigin::Current);
    const std::int64_t size = s_.platform().GetFileSize(s_.InputFile);
    if (position < 0 || size < 0) s_.Raise(msg::kSeekError);
    offset_ = static_cast<std::uint64_t>(position);
    volumeSize_ = static_cast<std::uint64_t>(size);
}

Place SetReader::Normalized(Place place) const {
    // Only the volume being read has a known end.
    if (place.volume == volume_ && place.volume < last_ && switchesVolumes_ && place.offset == volumeSize_) {
        return {place.volume + 1, 0};
    }
    return place;
}

void SetReader::OpenVolume(std::int32_t volume) {
    if (!switchesVolumes_ || volume == volume_) {
        // The one file, or the volume already in place.
        return;
    }
    s_.SwitchVolume(volume);
    volume_ = volume;
    offset_ = 0;
    const std::int64_t size = s_.platform().GetFileSize(s_.InputFile);
    if (size < 0) s_.Raise(msg::kSeekError);
    volumeSize_ = static_cast<std::uint64_t>(size);
}

bool SetReader::MoveTo(Place place) {
    if (place.volume < 0 || place.volume > last_ || (!switchesVolumes_ && place.volume != volume_)) {
        return false;
    }
    OpenVolume(place.volume);
    if (place.offset > volumeSize_) return false;
    if (place.offset == offset_) return true;
    const auto to = static_cast<std::int64_t>(place.offset);
    if (s_.platform().Seek(s_.InputFile, to, SeekOrigin::Begin) != to) s_.Raise(msg::kSeekError);
    offset_ = place.offset;
    return true;
}

std::uint64_t SetReader::RoomOnVolume() const {
    const std::uint64_t left = volumeSize_ - offset_;
    if (limit_.volume > volume_) return left;
    if (limit_.volume < volume_ || limit_.offset <= offset_) return 0;
    return std::min(left, limit_.offset - offset_);
}

Piece SetReader::Next(std::size_t count, MessageId failure) {
    count = std::min(count, kBlockSize);
    while (count > 0) {
        if (AtLimit()) return {};
        if (offset_ == volumeSize_) {
            // The stream goes on at the start of the next volume.
            if (volume_ >= last_ || !switchesVolumes_) return {};
            OpenVolume(volume_ + 1);
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, RoomOnVolume()));
        if (n == 0) return {};
        const auto asked = static_cast<std::int32_t>(n);
        if (const std::uint8_t* held = s_.ReadHeldInput(asked)) {
            offset_ += n;
            return {held, n};
        }
        // A buffer that agrees with the file position within a page takes
        // the system's copy fastest.
        block_.Restart(static_cast<std::size_t>(offset_));
        block_.resize(n);
        // The volume's size is known, so a read that falls short means the
        // file changed or could not be read.
        if (s_.ReadInput(block_.data(), asked) != asked) s_.Raise(failure);
        offset_ += n;
        return {block_.data(), n};
    }
    return {};
}

bool SetReader::ReadExactly(std::uint8_t* into, std::size_t count, MessageId failure) {
    while (count > 0) {
        const Piece piece = Next(count, failure);
        if (piece.size == 0) return false;
        std::copy_n(piece.data, piece.size, into);
        into += piece.size;
        count -= piece.size;
    }
    return true;
}

std::uint64_t SetReader::Skip(std::uint64_t count, MessageId failure) {
    std::uint64_t skipped = 0;
    while (skipped < count) {
        if (AtLimit()) break;
        if (offset_ == volumeSize_) {
            if (volume_ >= last_ || !switchesVolumes_) break;
            OpenVolume(volume_ + 1);
            continue;
        }
        const std::uint64_t n = std::min(count - skipped, RoomOnVolume());
        if (n == 0) break;
        // A move from where the reader stands stays within what the
        // read-ahead holds, where it can.
        const auto to = static_cast<std::int64_t>(offset_ + n);
        if (s_.platform().Seek(s_.InputFile, static_cast<std::int64_t>(n), SeekOrigin::Current) != to) {
            s_.Raise(failure);
        }
        offset_ += n;
        skipped += n;
    }
    return skipped;
}

}  // namespace qzs::verify
