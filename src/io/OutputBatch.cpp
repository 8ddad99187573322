#include "io/OutputBatch.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace qzs {

static_assert(std::is_trivially_copyable_v<OutputBatch::Notice> &&
              std::is_trivially_destructible_v<OutputBatch::Notice>);

void OutputBatch::Notices::Grow(std::size_t capacity) {
    if (capacity == 0) capacity = capacity_ == 0 ? 1024 : 2 * capacity_;
    PageStorage grown;
    grown.UseArena(storage_.Arena());
    grown.Allocate(capacity * sizeof(Notice));
    // Notices are plain values, placed in raw storage and copied as bytes.
    auto* const into = reinterpret_cast<Notice*>(grown.data());
    if (size_ != 0) std::memcpy(into, data_, size_ * sizeof(Notice));
    storage_ = std::move(grown);
    data_ = into;
    capacity_ = capacity;
}

bool OutputBatch::Full(std::size_t count, std::size_t writes) const {
    if (!Holding()) return false;
    return held_.bytes.size() + count > kByteCapacity ||
           held_.notices.size() + writes > kNoticeCapacity ||
           held_.texts.size() >= kByteCapacity;
}

void OutputBatch::StartAt(std::int64_t position) {
    if (Holding()) return;
    held_.bytes.UseArena(arena_);
    held_.notices.UseArena(arena_);
    held_.bytes.Restart(position < 0 ? 0 : static_cast<std::size_t>(position));
    // Room for a full batch at once: growing by steps would copy the bytes
    // over and over.
    held_.bytes.reserve(kByteCapacity);
    held_.notices.reserve(kNoticeCapacity);
}

void OutputBatch::AddWrite(FileHandle file, const std::uint8_t* data, std::int32_t count,
                           MessageId failure, PieceEvent event) {
    held_.file = file;
    Notice notice{};
    notice.kind = Notice::Kind::Write;
    notice.start = static_cast<std::uint32_t>(held_.bytes.size());
    if (count > 0) held_.bytes.append(data, static_cast<std::size_t>(count));
    notice.end = static_cast<std::uint32_t>(held_.bytes.size());
    notice.failure = failure;
    notice.event = event;
    held_.notices.push_back(notice);
}

void OutputBatch::AddWrites(FileHandle file, const OutputPieces& pieces, MessageId failure,
                            PieceEvent event) {
    held_.file = file;
    std::uint32_t at = static_cast<std::uint32_t>(held_.bytes.size());
    // A notice for each write, over its own bytes; the bytes of each run of
    // pieces that follow one another in memory (a record held in one
    // buffer) go in one copy.
    const std::uint8_t* runFrom = pieces.piece[0].data;
    std::size_t runLength = 0;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        const OutputPiece& piece = pieces.piece[i];
        if (piece.data != runFrom + runLength) {
            if (runLength != 0) held_.bytes.append(runFrom, runLength);
            runFrom = piece.data;
            runLength = 0;
        }
        runLength += static_cast<std::size_t>(piece.count);
        Notice notice{};
        notice.kind = Notice::Kind::Write;
        notice.event = event;
        notice.failure = failure;
        notice.start = at;
        at += static_cast<std::uint32_t>(piece.count);
        notice.end = at;
        held_.notices.push_back(notice);
    }
    if (runLength != 0) held_.bytes.append(runFrom, runLength);
}

void OutputBatch::AddProgress(std::int8_t kind, std::int32_t number, const std::string& text,
                              bool cancellable) {
    Notice notice{};
    notice.kind = Notice::Kind::Progress;
    notice.progressKind = kind;
    notice.number = number;
    notice.cancellable = cancellable;
    notice.textStart = static_cast<std::uint32_t>(AddText(text));
    held_.notices.push_back(notice);
}

void OutputBatch::AddMessage(std::int32_t code, const std::string& text) {
    Notice notice{};
    notice.kind = Notice::Kind::Message;
    notice.number = code;
    notice.textStart = static_cast<std::uint32_t>(AddText(text));
    held_.notices.push_back(notice);
}

void OutputBatch::AddMessageAndProgress(std::int32_t code, const std::string& prefix,
                                        const std::string& name, std::int8_t kind, std::int32_t number) {
    if (held_.texts.empty()) held_.texts.push_back('\0');
    const std::size_t start = held_.texts.size();
    held_.texts.append(prefix).append(name.c_str(), name.size() + 1);  // and its NUL
    Notice message{};
    message.kind = Notice::Kind::Message;
    message.number = code;
    message.textStart = static_cast<std::uint32_t>(start);
    held_.notices.push_back(message);
    Notice progress{};
    progress.kind = Notice::Kind::Progress;
    progress.progressKind = kind;
    progress.number = number;
    progress.cancellable = true;
    progress.textStart = static_cast<std::uint32_t>(start + prefix.size());
    held_.notices.push_back(progress);
}

std::size_t OutputBatch::AddText(const std::string& text) {
    // Most texts are empty: they share the NUL at the start.
    if (held_.texts.empty()) held_.texts.push_back('\0');
    if (text.empty() || text[0] == '\0') return 0;
    const std::size_t start = held_.texts.size();
    // Up to a NUL, as the host will read it, and that NUL.
    held_.texts.append(text.c_str(), std::strlen(text.c_str()) + 1);
    return start;
}

OutputBatch::Held OutputBatch::Take() {
    Held taken = std::move(held_);
    held_ = std::move(spare_);
    spare_ = Held{};
    return taken;
}

void OutputBatch::Restore(Held&& taken) {
    if (spare_.bytes.capacity() == 0) spare_ = std::move(held_);
    held_ = std::move(taken);
}

void OutputBatch::Recycle(Held&& used) {
    used.bytes.clear();
    used.notices.clear();
    used.texts.clear();
    used.file = kNoFile;
    if (!Holding() && held_.bytes.capacity() == 0) {
        held_ = std::move(used);
    } else if (spare_.bytes.capacity() == 0) {
        spare_ = std::move(used);
    }
}

void OutputBatch::Release() {
    held_ = Held{};
    spare_ = Held{};
}

}  // namespace qzs
