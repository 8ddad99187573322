#include "io/ReadAheadPlatform.h"

#include <algorithm>
#include <cstring>

#include "platform/ReadUpTo.h"

namespace qzs {

void ReadAheadPlatform::Enable(bool on) {
    enabled_ = on;
    created_ = kNoFile;
    if (on) return;
    for (const auto& stream : streams_) Settle(*stream);
    streams_.clear();
    last_ = nullptr;
    spare_ = AlignedBytes();
}

void ReadAheadPlatform::Forget(FileHandle file) {
    for (auto at = streams_.begin(); at != streams_.end(); ++at) {
        if ((*at)->file != file) continue;
        if ((*at)->bytes.size() > spare_.size()) spare_ = std::move((*at)->bytes);
        if (at->get() == last_) last_ = nullptr;
        streams_.erase(at);
        return;
    }
}

FileHandle ReadAheadPlatform::OpenRead(const std::string& path) {
    const FileHandle file = inner_.OpenRead(path);
    if (file == kNoFile || !enabled_) return file;
    // A handle number the system hands out again belongs to the new file.
    Forget(file);
    auto stream = std::make_unique<Stream>();
    stream->file = file;
    stream->position = 0;
    streams_.push_back(std::move(stream));
    if (remembered_.size >= 0 && path == remembered_.path) TakeRemembered(*streams_.back());
    return file;
}

void ReadAheadPlatform::TakeRemembered(Stream& s) {
    const Remembered& r = remembered_;
    // The file is open: a call here that runs out of memory closes it
    // before the failure goes on to the caller, as a failed opening.
    try {
        std::uint32_t dosTime = 0;
        if (inner_.GetFileSize(s.file) != r.size || !inner_.GetFileDosTime(s.file, dosTime) || dosTime != r.dosTime) {
            return;
        }
        s.size = r.size;
        if (r.tail && r.tailAt >= 0 && r.tailAt + static_cast<std::int64_t>(r.tail->size()) == r.size) {
            s.tail = r.tail;
            s.tailAt = r.tailAt;
        }
        if (s.tailAt == 0) {
            EnterTail(s);
            return;
        }
        const std::size_t head = r.head ? r.head->size() : 0;
        if (head == 0 || (s.tail && static_cast<std::int64_t>(head) > s.tailAt)) return;
        const auto end = static_cast<std::int64_t>(head);
        if (inner_.Seek(s.file, end, SeekOrigin::Begin) != end) return;
        Hold(s, r.head, 0, r.size);
    } catch (...) {
        const FileHandle file = s.file;
        Forget(file);
        inner_.Close(file);
        throw;
    }
}

void ReadAheadPlatform::Hold(Stream& s, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::size_t next,
                             std::int64_t fileSize) {
    const std::int64_t bytesAt = s.position - static_cast<std::int64_t>(next);
    s.Drop();
    s.given = std::move(bytes);
    s.next = next;
    s.end = s.given->size();
    s.endOfFile = bytesAt + static_cast<std::int64_t>(s.end) == fileSize;
    s.opened = false;
}

bool ReadAheadPlatform::EnterTail(Stream& s) {
    if (!s.tail || s.position != s.tailAt) return false;
    std::shared_ptr<const std::vector<std::uint8_t>> tail = std::move(s.tail);
    s.tailAt = -1;
    const std::int64_t end = s.position + static_cast<std::int64_t>(tail->size());
    if (inner_.Seek(s.file, end, SeekOrigin::Begin) != end) return false;
    Hold(s, std::move(tail), 0, end);
    return true;
}

ReadAheadPlatform::Stream* ReadAheadPlatform::FindAnew(FileHandle file) {
    for (const auto& stream : streams_) {
        if (stream->file == file) return last_ = stream.get();
    }
    return nullptr;
}

std::int64_t ReadAheadPlatform::GetFileSize(FileHandle file) {
    // A file is read ahead on the understanding that it does not change
    // while it is open for reading; its size is asked once.
    Stream* stream = Find(file);
    if (stream == nullptr) return inner_.GetFileSize(file);
    if (stream->size < 0) stream->size = inner_.GetFileSize(file);
    return stream->size;
}

bool ReadAheadPlatform::Close(FileHandle file) {
    Touched(file);
    Forget(file);
    return inner_.Close(file);
}

bool ReadAheadPlatform::Settle(Stream& stream) {
    const std::size_t held = stream.end - stream.next;
    stream.Drop();
    if (stream.position < 0) return false;
    if (held == 0) return true;
    if (inner_.Seek(stream.file, stream.position, SeekOrigin::Begin) == stream.position) return true;
    stream.position = -1;
    return false;
}

std::int32_t ReadAheadPlatform::ReadDirectly(Stream& stream, std::int64_t at, void* buffer,
                                             std::int32_t count) {
    stream.Drop();
    stream.position = -1;
    if (inner_.Seek(stream.file, at, SeekOrigin::Begin) != at) return -1;
    const std::int32_t got = inner_.Read(stream.file, buffer, count);
    if (got >= 0) stream.position = at + got;
    return got;
}

std::int32_t ReadAheadPlatform::Read(FileHandle file, void* buffer, std::int32_t count) {
    Touched(file);
    Stream* stream = Find(file);
    if (stream == nullptr || count <= 0 || stream->position < 0) {
        if (stream != nullptr) Settle(*stream);
        return inner_.Read(file, buffer, count);
    }
    Stream& s = *stream;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t wanted = static_cast<std::size_t>(count);
    const std::size_t held = s.end - s.next;

    if (wanted <= held || s.endOfFile) {
        // Every backend reads until the count or the end of the file, so a
        // block that came back short ended at the end of the file.
        const std::size_t given = std::min(wanted, held);
        if (given != 0) std::memcpy(out, s.Held() + s.next, given);
        s.next += given;
        s.position += static_cast<std::int64_t>(given);
        return static_cast<std::int32_t>(given);
    }

    const std::int64_t start = s.position;
    if (held != 0) std::memcpy(out, s.Held() + s.next, held);
    s.Drop();
    s.position += static_cast<std::int64_t>(held);
    const std::int32_t rest = count - static_cast<std::int32_t>(held);
    // Bytes the caller has had before are handed out from memory.
    if (EnterTail(s)) return static_cast<std::int32_t>(held) + Read(file, out + held, rest);
    // What the system is asked for stops where they begin.
    const std::int64_t beforeTail = s.tail ? s.tailAt - s.position : -1;

    if (rest >= kDirectReadSize) {
        // A large read goes straight to the caller's buffer.
        const std::int32_t ask = beforeTail > 0 && beforeTail < rest ? static_cast<std::int32_t>(beforeTail) : rest;
        const std::int32_t got = inner_.Read(file, out + held, ask);
        if (got < 0) return ReadDirectly(s, start, buffer, count);
        s.position += got;
        if (got == ask && ask < rest) return static_cast<std::int32_t>(held) + got + Read(file, out + held + got, rest - got);
        return static_cast<std::int32_t>(held) + got;
    }

    // A small file gets a buffer of its own size; a large one takes over
    // the last one's. A buffer first sized near the end of a file (its
    // size is asked once) grows when reading goes on from further back.
    const std::int64_t size = GetFileSize(file);
    const std::int64_t left = size > s.position ? size - s.position : 0;
    const auto bufferSize = std::max(static_cast<std::size_t>(std::clamp<std::int64_t>(left + 1, 4096, kBlockSize)),
                                     static_cast<std::size_t>(rest));
    if (s.bytes.size() < bufferSize) {
        if (spare_.size() >= bufferSize) {
            s.bytes = std::move(spare_);
            spare_ = AlignedBytes();
        }
        s.bytes.UseArena(arena_);
        s.bytes.resize(bufferSize);
    }
    auto blockSize = static_cast<std::int32_t>(s.bytes.size());
    if (s.opened) blockSize = std::min(blockSize, std::max(rest, kFirstBlockSize));
    if (beforeTail > 0 && beforeTail < blockSize) blockSize = static_cast<std::int32_t>(beforeTail);
    s.opened = false;
    const std::int32_t got = inner_.Read(file, s.bytes.data(), blockSize);
    if (got < 0) return ReadDirectly(s, start, buffer, count);
    s.end = static_cast<std::size_t>(got);
    s.endOfFile = got < blockSize;
    const std::size_t given = std::min(static_cast<std::size_t>(rest), s.end);
    if (given != 0) std::memcpy(out + held, s.bytes.data(), given);
    s.next = given;
    s.position += static_cast<std::int64_t>(given);
    // A block that stopped where the tail begins: the rest comes from there.
    if (given < static_cast<std::size_t>(rest) && !s.endOfFile) {
        const std::int32_t more = Read(file, out + held + given, rest - static_cast<std::int32_t>(given));
        if (more < 0) return ReadDirectly(s, start, buffer, count);
        return static_cast<std::int32_t>(held + given) + more;
    }
    return static_cast<std::int32_t>(held + given);
}

std::int32_t ReadAheadPlatform::ReadAt(FileHandle file, std::int64_t at, void* buffer, std::int32_t count) {
    Touched(file);
    Stream* stream = Find(file);
    if (inner_.Seek(file, at, SeekOrigin::Begin) != at) {
        // The system stands where it stood, at the end of what is held.
        return kSeekFailed;
    }
    if (stream != nullptr) {
        stream->Drop();
        stream->position = -1;
        // The glance at a file's start that the first block is kept short
        // for is made here, if at all.
        stream->opened = false;
    }
    // Every backend reads until the count or the end of the file; a short
    // read is still asked for the rest, as a reader of records would.
    const std::int32_t total = ReadUpTo(inner_, file, static_cast<std::uint8_t*>(buffer), count);
    if (total < 0) return -1;
    if (stream != nullptr) stream->position = at + total;
    return total;
}

bool ReadAheadPlatform::HoldGiven(FileHandle file, std::int64_t bytesAt,
                                  std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::int64_t at) {
    Stream* stream = Find(file);
    if (stream == nullptr || bytes == nullptr || bytesAt < 0 || at < bytesAt) return false;
    const std::int64_t end = bytesAt + static_cast<std::int64_t>(bytes->size());
    // The system stands at the end of the bytes held, as after a read of them.
    if (at > end || GetFileSize(file) != end || inner_.Seek(file, end, SeekOrigin::Begin) != end) return false;
    Touched(file);
    Stream& s = *stream;
    s.position = at;
    Hold(s, std::move(bytes), static_cast<std::size_t>(at - bytesAt), end);
    return true;
}

const std::uint8_t* ReadAheadPlatform::TakeHeld(FileHandle file, std::int32_t count) {
    Stream* stream = Find(file);
    if (stream == nullptr || count <= 0 || stream->position < 0) return nullptr;
    Stream& s = *stream;
    if (s.next == s.end) EnterTail(s);
    if (static_cast<std::size_t>(count) > s.end - s.next) return nullptr;
    const std::uint8_t* held = s.Held() + s.next;
    s.next += static_cast<std::size_t>(count);
    s.position += count;
    return held;
}

const std::uint8_t* ReadAheadPlatform::PeekHeld(FileHandle file, std::size_t& count) {
    count = 0;
    Stream* stream = Find(file);
    if (stream == nullptr || stream->position < 0) return nullptr;
    if (stream->next == stream->end) EnterTail(*stream);
    if (stream->next == stream->end) return nullptr;
    count = stream->end - stream->next;
    return stream->Held() + stream->next;
}

std::int64_t ReadAheadPlatform::SeekElsewhere(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    Stream* stream = Find(file);
    if (stream == nullptr) return inner_.Seek(file, offset, origin);
    Stream& s = *stream;
    // Moves from the current position stay within the bytes held when they
    // can. A seek to a place named outright is the start of another reading
    // of the file, and the system is asked afresh.
    if (s.position >= 0 && origin == SeekOrigin::Current) {
        const std::int64_t target = s.position + offset;
        const std::int64_t heldFrom = s.position - static_cast<std::int64_t>(s.next);
        const std::int64_t heldTo = s.position + static_cast<std::int64_t>(s.end - s.next);
        if (target >= heldFrom && target <= heldTo) {
            s.next = static_cast<std::size_t>(target - heldFrom);
            s.position = target;
            return target;
        }
    }
    // A place named outright is sought from wherever the system stands,
    // with no move back to the caller's position first. A seek that fails
    // moves nothing: the bytes held, and the caller's position, stay.
    if (s.position >= 0 && origin != SeekOrigin::Current) {
        const std::int64_t moved = inner_.Seek(file, offset, origin);
        if (moved >= 0) {
            s.Drop();
            s.position = moved;
        }
        return moved;
    }
    // Anywhere else the system answers, from the caller's position; a seek
    // that fails leaves that position as it was.
    Settle(s);
    const std::int64_t moved = inner_.Seek(file, offset, origin);
    if (moved >= 0) s.position = moved;
    return moved;
}

}  // namespace qzs
