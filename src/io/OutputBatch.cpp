/*
 * Gathers an operation's writes, messages and progress into one batch, to be handed on together
 * and in order. The batch in held_ has three growing stores: raw bytes, fixed-size notices and
 * NUL-ended texts. Notices refer to bytes and texts by offset, so those stores can move as they
 * grow. StartAt prepares an empty batch before the Add calls fill it; Take hands it out and puts
 * the spare in its place, and Recycle brings the used buffers back for another round.
 */
#include "io/OutputBatch.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace qzs {

static_assert(sizeof(OutputBatch::Notice) == 16, "a batch holds thousands of notices");
// Grow copies notices with memcpy and drops the old block without running destructors, which only
// trivial types allow.
static_assert(std::is_trivially_copyable_v<OutputBatch::Notice> &&
              std::is_trivially_destructible_v<OutputBatch::Notice>);

// Takes the larger of the request and twice the present room, starting from 1024: asking for 1025
// at 1024 gives 2048. Notice pointers obtained earlier are stale afterwards.
void OutputBatch::Notices::Grow(std::size_t capacity) {
    capacity = std::max(capacity, capacity_ == 0 ? std::size_t{1024} : 2 * capacity_);
    PageStorage grown;
    grown.UseArena(storage_.Arena());
    grown.Allocate(capacity * sizeof(Notice));
    // Notices are plain values, placed in raw storage and copied as bytes.
    auto* const into = reinterpret_cast<Notice*>(grown.data());
    // The copy must come before the move below, which gives up the block data_ still points into.
    if (size_ != 0) std::memcpy(into, data_, size_ * sizeof(Notice));
    storage_ = std::move(grown);
    data_ = into;
    capacity_ = capacity;
}

// An empty batch is never full, so a piece larger than kByteCapacity can still be added, and the
// bytes grow to fit it. Filling a limit exactly is allowed for bytes and notices. The coming
// text's length is not asked for, so texts may pass their limit by the last one added.
bool OutputBatch::Full(std::size_t count, std::size_t writes) const {
    if (!Holding()) return false;
    return held_.bytes.size() + count > kByteCapacity ||
           held_.notices.size() + writes > kNoticeCapacity ||
           held_.texts.size() >= kByteCapacity;
}

// Does nothing once something is held, since Restart would empty the bytes that existing notices
// point into.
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

// A count of zero or less copies nothing but still adds a notice, with start equal to end.
void OutputBatch::AddWrite(FileHandle file, const std::uint8_t* data, std::int32_t count,
                           MessageId failure, PieceEvent event) {
    held_.file = file;
    const auto start = static_cast<std::uint32_t>(held_.bytes.size());
    if (count > 0) held_.bytes.append(data, static_cast<std::size_t>(count));
    PlaceWrite(*held_.notices.Extend(1), start, static_cast<std::uint32_t>(held_.bytes.size()), failure, event);
}

void OutputBatch::AddCarried(FileHandle file, const std::uint8_t* data, std::int32_t count, std::size_t head,
                             MessageId failure, PieceEvent event) {
    AddWrite(file, data, count, failure, event);
    held_.carriedHead = head;
}

// With 100 bytes held, adjacent pieces of 10 and 20 bytes get the ranges 100 to 110 and 110 to
// 130, and one 30-byte copy.
void OutputBatch::AddWrites(FileHandle file, const OutputPieces& pieces, MessageId failure,
                            PieceEvent event) {
    held_.file = file;
    std::uint32_t at = static_cast<std::uint32_t>(held_.bytes.size());
    Notice* const notices = held_.notices.Extend(pieces.count);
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
        const std::uint32_t end = at + static_cast<std::uint32_t>(piece.count);
        PlaceWrite(notices[i], at, end, failure, event);
        at = end;
    }
    // The loop copies a run only when the next one begins, so the last is still waiting here.
    if (runLength != 0) held_.bytes.append(runFrom, runLength);
}

// Leaves the size unchanged: the caller fills the space, then AddFilledWrites counts it in.
// Nothing may be added to the bytes in between, and no more may be counted than was asked for
// here, as growing copies only the bytes already counted.
std::uint8_t* OutputBatch::Room(std::size_t count) {
    held_.bytes.reserve(held_.bytes.size() + count);
    return held_.bytes.data() + held_.bytes.size();
}

void OutputBatch::AddFilledWrites(FileHandle file, std::size_t count, std::size_t pieceSize, MessageId failure,
                                  PieceEvent event) {
    held_.file = file;
    auto at = static_cast<std::uint32_t>(held_.bytes.size());
    held_.bytes.resize(held_.bytes.size() + count);
    // Rounds up, so pieceSize must not be zero: 10 bytes in pieces of 4 make three notices, of 4,
    // 4 and 2 bytes.
    const std::size_t pieces = (count + pieceSize - 1) / pieceSize;
    Notice* const notices = held_.notices.Extend(pieces);
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto end = static_cast<std::uint32_t>(std::min<std::size_t>(at + pieceSize, held_.bytes.size()));
        PlaceWrite(notices[i], at, end, failure, event);
        at = end;
    }
}

void OutputBatch::PlaceWrite(Notice& notice, std::uint32_t start, std::uint32_t end, MessageId failure,
                             PieceEvent event) {
    notice.kind = Notice::Kind::Write;
    notice.event = event;
    notice.progressKind = 0;
    notice.cancellable = false;
    notice.write.start = start;
    notice.write.end = end;
    notice.write.failure = failure;
}

void OutputBatch::PlaceTold(Notice& notice, Notice::Kind kind, std::int8_t progressKind, std::int64_t number,
                            std::size_t textStart, bool cancellable) {
    notice.kind = kind;
    notice.event = PieceEvent::None;
    notice.progressKind = progressKind;
    notice.cancellable = cancellable;
    // The number is split into 32-bit halves, which need no eight-byte alignment: 5,000,000,000
    // becomes low 705,032,704 and high 1. The sign stays in the high half.
    notice.told.numberLow = static_cast<std::uint32_t>(number);
    notice.told.numberHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(number) >> 32);
    notice.told.textStart = static_cast<std::uint32_t>(textStart);
}

void OutputBatch::AddProgress(std::int8_t kind, std::int64_t number, const std::string& text,
                              bool cancellable) {
    const std::size_t textStart = AddText(text);
    PlaceTold(*held_.notices.Extend(1), Notice::Kind::Progress, kind, number, textStart, cancellable);
}

void OutputBatch::AddMessage(std::int32_t code, const std::string& text) {
    const std::size_t textStart = AddText(text);
    PlaceTold(*held_.notices.Extend(1), Notice::Kind::Message, 0, code, textStart, false);
}

// Both notices share one stored text: the message starts at the prefix, the progress just after
// it. The caller must write nameLength characters at the returned pointer before another text is
// added, as that may move the store.
char* OutputBatch::AddMessageAndProgress(std::int32_t code, const std::string& prefix,
                                         std::size_t nameLength, std::int8_t kind, std::int64_t number) {
    const std::size_t start = TextRoom(prefix.size() + nameLength + 1);
    char* const text = reinterpret_cast<char*>(held_.texts.data()) + start;
    std::memcpy(text, prefix.data(), prefix.size());
    text[prefix.size() + nameLength] = '\0';
    Notice* const notices = held_.notices.Extend(2);
    PlaceTold(notices[0], Notice::Kind::Message, 0, code, start, false);
    PlaceTold(notices[1], Notice::Kind::Progress, kind, number, start + prefix.size(), true);
    return text + prefix.size();
}

// Returns an offset, not a pointer. Offset 0 is kept for the shared NUL, so the first real text
// starts at 1.
std::size_t OutputBatch::TextRoom(std::size_t count) {
    // Most texts are empty: they share a NUL at the start.
    if (held_.texts.empty()) {
        held_.texts.reserve(kTextCapacity);
        held_.texts.resize(1);
        held_.texts.data()[0] = 0;
    }
    const std::size_t start = held_.texts.size();
    held_.texts.resize(start + count);
    return start;
}

std::size_t OutputBatch::AddText(const std::string& text) {
    if (text.empty() || text[0] == '\0') {
        TextRoom(0);  // the NUL at the start, which empty texts share
        return 0;
    }
    // Up to a NUL, as the host will read it, and that NUL.
    const std::size_t count = std::strlen(text.c_str()) + 1;
    const std::size_t start = TextRoom(count);
    std::memcpy(held_.texts.data() + start, text.c_str(), count);
    return start;
}

OutputBatch::Held OutputBatch::Take() {
    Held taken = std::move(held_);
    held_ = std::move(spare_);
    spare_ = Held{};
    return taken;
}

// Makes a taken batch current again. It does not merge, so it belongs before anything new is added
// to held_.
void OutputBatch::Restore(Held&& taken) {
    if (spare_.bytes.capacity() == 0) spare_ = std::move(held_);
    held_ = std::move(taken);
}

// Empties the batch but keeps its byte storage, offering it to held_ first and then to spare_,
// wherever no buffer is present.
void OutputBatch::Recycle(Held&& used) {
    used.bytes.clear();
    used.notices.clear();
    used.texts.clear();
    used.file = kNoFile;
    used.carried = 0;
    used.carriedHead = 0;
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
