// Output held back for one large write. The operations write records and
// pieces of a few bytes to a few KiB, and tell the host of each one as it is
// written; a system call per piece costs more than the copy itself. The
// batch collects the bytes of consecutive writes to one file together with
// everything the host is told in between, in order, so that the bytes can go
// out in one call and the host then hears of each write exactly as if it had
// been made on its own (see TSpanning::FlushOutput).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "boundary/MessageId.h"
#include "io/AlignedBytes.h"
#include "io/PageArena.h"
#include "platform/Platform.h"

namespace qzs {

// Whether a write to the output is a piece of a copy, of which the host
// hears (a byte-count progress event of its size, which the host may
// cancel at), and how that event and a failure of the write are ordered.
enum class PieceEvent : std::uint8_t {
    None,           // no event; a failed write fails at once
    AfterWrite,     // a failed write fails at once; otherwise the event follows
    BeforeFailure,  // the event comes first, even when the write failed
};

// One write of a run of writes made together: count bytes at data. (No
// member initializers: arrays of them are filled as they are used.)
struct OutputPiece {
    const std::uint8_t* data;
    std::int32_t count;
};

// The writes of one record, made together: a few pieces and their bytes.
struct OutputPieces {
    static constexpr std::size_t kCapacity = 16;
    OutputPiece piece[kCapacity];
    std::size_t count = 0;
    std::size_t bytes = 0;
    void Add(const std::uint8_t* data, std::int32_t length) {
        piece[count++] = OutputPiece{data, length};
        bytes += static_cast<std::size_t>(length);
    }
};

class OutputBatch {
public:
    // The long copies of a span or a join are written in parts that end on whole
    // MiBs of the file: a write that stops elsewhere leaves the system's
    // cache of the file to begin its next part in small pieces, which
    // costs about a tenth more to fill (ext4 on Linux 7.3, 1 MiB writes).
    static constexpr std::size_t kWriteEnd = 1u << 20;
    // Bytes and notices held before they must go out: a MiB, and room for
    // the piece of a copy that crosses its end.
    static constexpr std::size_t kByteCapacity = kWriteEnd + 8192;
    static constexpr std::size_t kNoticeCapacity = 16384;
    // Room for texts taken at the first one, so that a batch seldom grows it.
    static constexpr std::size_t kTextCapacity = 64 * 1024;

    // Kept small: a batch holds many of them (offsets fit 32 bits, as a
    // batch is far smaller), and a write needs other fields than an event
    // or a message. No member initializers, so that a batch's store of them
    // is not cleared first.
    struct Notice {
        enum class Kind : std::uint8_t { Write, Progress, Message };
        Kind kind;
        // Write: the piece's own event, if any.
        PieceEvent event;
        // Progress: kind, and whether a cancel raises.
        std::int8_t progressKind;
        bool cancellable;
        // Write: the bytes [start, end) of the batch, and what a failure raises.
        struct Written {
            std::uint32_t start;
            std::uint32_t end;
            MessageId failure;
        };
        // Progress: its number; Message: its code. Both: the text, a
        // NUL-terminated string at textStart of the batch's texts. The
        // 64-bit number is kept in two halves, so that a notice stays as
        // small as one of a write.
        struct Told {
            std::uint32_t numberLow;
            std::uint32_t textStart;
            std::int32_t numberHigh;
            std::int64_t Number() const {
                return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(numberHigh)) << 32) |
                                                 numberLow);
            }
        };
        union {
            Written write;
            Told told;
        };
    };

    // A batch's notices, in order. Every piece of output adds one, so an
    // append is kept to a store and a count.
    class Notices {
    public:
        Notices() = default;
        Notices(Notices&& other) noexcept { *this = std::move(other); }
        Notices& operator=(Notices&& other) noexcept {
            storage_ = std::move(other.storage_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            return *this;
        }
        // Where the store's next room comes from (null: the heap).
        void UseArena(PageArena* arena) { storage_.UseArena(arena); }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        const Notice& operator[](std::size_t i) const { return data_[i]; }
        void clear() { size_ = 0; }
        void reserve(std::size_t capacity) {
            if (capacity > capacity_) Grow(capacity);
        }
        // Room for count more notices at the end, which the caller fills.
        Notice* Extend(std::size_t count) {
            if (capacity_ - size_ < count) Grow(size_ + count);
            Notice* const added = data_ + size_;
            size_ += count;
            return added;
        }

    private:
        // To at least capacity notices, and at least twice as many as now.
        void Grow(std::size_t capacity);
        PageStorage storage_;
        Notice* data_ = nullptr;  // in storage_
        std::size_t size_ = 0;
        std::size_t capacity_ = 0;
    };

    // What a flush works on: the batch's contents, taken out whole.
    struct Held {
        FileHandle file = kNoFile;
        AlignedBytes bytes;
        // The last bytes, which go out at the start of the next batch
        // rather than with this one (TSpanning::SendOutputAhead).
        std::size_t carried = 0;
        // The bytes this batch writes.
        std::size_t Sent() const { return bytes.size() - carried; }
        // Carried bytes of the batch before open this one: its first write
        // goes on from a write of which that batch wrote this many bytes.
        std::size_t carriedHead = 0;
        Notices notices;
        // Every notice's text, one after the other, each ending in a NUL
        // (bytes, so that room for a text is taken without clearing it).
        AlignedBytes texts;
        const char* TextOf(const Notice& n) const {
            return reinterpret_cast<const char*>(texts.data()) + n.told.textStart;
        }
    };

    // Batches take their room from arena (null: the heap).
    explicit OutputBatch(PageArena* arena = nullptr) : arena_(arena) {}

    // True while anything is held: every notice must then wait its turn.
    bool Holding() const { return !held_.notices.empty(); }
    // True when writes of count more bytes, in pieces writes, must wait
    // for a flush first.
    bool Full(std::size_t count, std::size_t writes = 1) const;
    FileHandle File() const { return held_.file; }
    // The last thing held; only while Holding().
    const Notice& Last() const { return held_.notices[held_.notices.size() - 1]; }
    std::size_t HeldBytes() const { return held_.bytes.size(); }

    // Starts an empty batch for bytes that go to the file at position (-1
    // when unknown), placing them in memory to suit it.
    void StartAt(std::int64_t position);
    void AddWrite(FileHandle file, const std::uint8_t* data, std::int32_t count,
                  MessageId failure, PieceEvent event);
    // Begins the batch with the last bytes of a write whose first head
    // bytes went out with the batch before (see Held::carriedHead); event
    // is the one the host hears of with them (of the whole write).
    void AddCarried(FileHandle file, const std::uint8_t* data, std::int32_t count, std::size_t head,
                    MessageId failure, PieceEvent event);
    // The writes of the pieces one after another, each as AddWrite would
    // hold it; pieces that lie one after another in memory are copied at once.
    void AddWrites(FileHandle file, const OutputPieces& pieces, MessageId failure, PieceEvent event);
    // Bytes the batch takes before it is full.
    std::size_t ByteRoom() const { return kByteCapacity - held_.bytes.size(); }
    // Room for count more bytes at the end of the batch, for the caller to
    // fill in place (a read straight into it); they are held once
    // AddFilledWrites counts them. Valid until the batch changes.
    std::uint8_t* Room(std::size_t count);
    // The writes of the count bytes filled in at Room, each piece of
    // pieceSize bytes (the last may be shorter) as AddWrite would hold it.
    void AddFilledWrites(FileHandle file, std::size_t count, std::size_t pieceSize, MessageId failure,
                         PieceEvent event);
    void AddProgress(std::int8_t kind, std::int64_t number, const std::string& text,
                     bool cancellable);
    void AddMessage(std::int32_t code, const std::string& text);
    // A message of code with the text prefix + a name of nameLength bytes,
    // then a cancellable progress event of kind and number with the text
    // name: the one text serves both. Gives the room where the caller
    // writes the name (no NUL among it), valid until the batch changes.
    char* AddMessageAndProgress(std::int32_t code, const std::string& prefix, std::size_t nameLength,
                                std::int8_t kind, std::int64_t number);

    // Empties the batch, handing over what it held.
    Held Take();
    // Puts back what Take handed over, into the emptied batch.
    void Restore(Held&& taken);
    // Takes back emptied storage so that the next batches need no allocation.
    void Recycle(Held&& used);
    // Gives back every buffer; nothing may be held.
    void Release();

private:
    // Fill a notice of a write, and one of an event or a message.
    static void PlaceWrite(Notice& notice, std::uint32_t start, std::uint32_t end, MessageId failure,
                           PieceEvent event);
    static void PlaceTold(Notice& notice, Notice::Kind kind, std::int8_t progressKind, std::int64_t number,
                          std::size_t textStart, bool cancellable);
    // Room for count bytes of text at the end of the texts; gives where it starts.
    std::size_t TextRoom(std::size_t count);
    std::size_t AddText(const std::string& text);

    PageArena* arena_;
    Held held_;
    // Storage for the next batch while a taken one is still being written.
    Held spare_;
};

}  // namespace qzs
