// A platform that reads ahead: files opened for reading are read from the
// system in large blocks and handed out from memory, so that the many small
// reads of headers and names cost no system call each. Where the caller
// stands in such a file, or in a file just created, it answers itself.
// Every other call goes straight through to the platform underneath.
//
// Callers see exactly what the platform underneath would answer: the same
// bytes, positions, end of file and failures. Whenever a block cannot be
// read whole, the read asked for is made again directly at its own position,
// and its answer (a failure included) is returned as it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/AlignedBytes.h"
#include "platform/ForwardingPlatform.h"

namespace qzs {

class ReadAheadPlatform final : public ForwardingPlatform {
public:
    // Buffers come from arena (null: the heap).
    explicit ReadAheadPlatform(Platform& inner, PageArena* arena = nullptr)
        : ForwardingPlatform(inner), arena_(arena) {}

    // Bytes fetched from the system at a time.
    static constexpr std::int32_t kBlockSize = 256 * 1024;
    // Reads of at least this many bytes go straight to the caller's buffer.
    static constexpr std::int32_t kDirectReadSize = kBlockSize / 2;
    // The first block of a file just opened: one page, or the read asked
    // for when that is longer (a read falls short only at the end of the
    // file). A file's first reading is often a glance at its start (a
    // volume's marker and first header) before a look at its end, and a
    // whole block would be read for nothing there.
    static constexpr std::int32_t kFirstBlockSize = 4096;

    // Files opened while enabled are read ahead. Disabling hands every open
    // file back at the caller's position and frees the buffers.
    void Enable(bool on);

    // The next count bytes of a file that are held already, handed out in
    // place (the file moves on past them): valid until the next call on the
    // file. Null when fewer are held; the caller then reads as usual.
    const std::uint8_t* TakeHeld(FileHandle file, std::int32_t count);
    // The bytes of a file held beyond its position, left in place (the file
    // does not move): count is set to how many. Valid until the next call
    // on the file; null, with count 0, when none are held.
    const std::uint8_t* PeekHeld(FileHandle file, std::size_t& count);

    // True when the file is read ahead (opened while enabled).
    bool ReadsAhead(FileHandle file) { return Find(file) != nullptr; }

    // Reads count bytes at a place named outright, exactly those (as many as
    // the file holds): nothing is fetched beyond them, and nothing held is
    // handed out. The bytes read, kSeekFailed when the place cannot be
    // reached (the file then stands where it stood), or -1 when the read
    // fails.
    static constexpr std::int32_t kSeekFailed = -2;
    std::int32_t ReadAt(FileHandle file, std::int64_t at, void* buffer, std::int32_t count);

    // Bytes of a file read before, from bytesAt to the file's end: the file
    // moves to at (within them), and reads from there on are answered from
    // them as from bytes read ahead, with no system call. False, and
    // nothing changes, where the file is not read ahead or they do not run
    // to its end.
    bool HoldGiven(FileHandle file, std::int64_t bytesAt, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                   std::int64_t at);

    // Bytes of one file that the caller has read already, to be handed out
    // again when the file is next opened under the same path: its first
    // bytes (head), and the bytes from tailAt to its end (tail). They are
    // taken only where the file opened is still the one they came from, of
    // the same size and last-write date; reading ahead then stops where the
    // tail begins, and reads there are answered from it with no system
    // call. A read that fails or goes elsewhere reads the file as usual.
    struct Remembered {
        std::string path;
        std::int64_t size = -1;
        std::uint32_t dosTime = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> head;
        std::int64_t tailAt = -1;
        std::shared_ptr<const std::vector<std::uint8_t>> tail;
    };
    void Remember(Remembered bytes) { remembered_ = std::move(bytes); }
    void ForgetRemembered() { remembered_ = Remembered(); }

    FileHandle OpenRead(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override {
        // Where the caller stands, asked for every entry of an archive, is
        // known without a call when the file is read ahead; so is the
        // start of a file just created.
        if (offset == 0 && origin == SeekOrigin::Current) {
            if (file == created_) return 0;
            const Stream* stream = Find(file);
            if (stream != nullptr && stream->position >= 0) return stream->position;
        }
        Touched(file);
        return SeekElsewhere(file, offset, origin);
    }
    std::int64_t GetFileSize(FileHandle file) override;
    bool Close(FileHandle file) override;
    // A file created while enabled stands at its start until it is next
    // read, written, moved, cut or closed.
    FileHandle CreateReadWrite(const std::string& path) override {
        const FileHandle file = inner_.CreateReadWrite(path);
        if (enabled_) created_ = file;
        return file;
    }
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override {
        Touched(file);
        return inner_.Write(file, buffer, count);
    }
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override {
        Touched(file);
        return inner_.BeginWrite(file, buffer, count);
    }
    bool SetEndOfFile(FileHandle file) override {
        Touched(file);
        return inner_.SetEndOfFile(file);
    }

private:
    // What has been read ahead of one file opened for reading. The system's
    // position of the file is always at the end of the bytes held.
    struct Stream {
        FileHandle file = kNoFile;
        AlignedBytes bytes;
        // Bytes given by the caller (HoldGiven), held in place of a block
        // read ahead until the next block is read.
        std::shared_ptr<const std::vector<std::uint8_t>> given;
        std::size_t next = 0;         // first byte not yet handed out
        std::size_t end = 0;          // end of the bytes held
        std::int64_t position = -1;   // the caller's position; -1 while unknown
        bool endOfFile = false;       // the bytes held run to the end of the file
        std::int64_t size = -1;       // the file's size once asked; -1 until then
        bool opened = true;           // no block read yet since the file was opened
        // Remembered bytes from tailAt to the end of the file, handed out
        // when reading reaches tailAt; no block is fetched past it before.
        std::shared_ptr<const std::vector<std::uint8_t>> tail;
        std::int64_t tailAt = -1;

        const std::uint8_t* Held() const { return given ? given->data() : bytes.data(); }
        // Nothing held any more.
        void Drop() {
            next = end = 0;
            endOfFile = false;
            given.reset();
        }
    };

    Stream* Find(FileHandle file) {
        // The same file is read many times in a row.
        if (last_ != nullptr && last_->file == file) return last_;
        return FindAnew(file);
    }
    Stream* FindAnew(FileHandle file);
    // Seek for every other move.
    std::int64_t SeekElsewhere(FileHandle file, std::int64_t offset, SeekOrigin origin);
    // Forgets the bytes held and brings the system's position to the
    // caller's; false when that position cannot be had.
    bool Settle(Stream& stream);
    // The read asked for, made directly at the caller's position.
    std::int32_t ReadDirectly(Stream& stream, std::int64_t at, void* buffer, std::int32_t count);

    void Touched(FileHandle file) {
        if (file == created_) created_ = kNoFile;
    }

    PageArena* arena_;
    bool enabled_ = false;
    FileHandle created_ = kNoFile;  // created, and not used since
    std::vector<std::unique_ptr<Stream>> streams_;
    Stream* last_ = nullptr;  // the stream Find gave last, while it lives
    // The buffer of the last file closed, for the next one (volumes are read
    // one after another).
    AlignedBytes spare_;
    Remembered remembered_;
    void Forget(FileHandle file);
    // Gives a file just opened the bytes remembered of it, where it is
    // still the file they came from.
    void TakeRemembered(Stream& stream);
    // Where the caller stands at the start of the remembered tail: it is
    // held from now on (true). False where there is none there, or the
    // system cannot be moved past it.
    bool EnterTail(Stream& stream);
    void Hold(Stream& stream, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t next,
              std::int64_t fileSize);
};

}  // namespace qzs
