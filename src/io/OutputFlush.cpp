// Held-back output: writes collected in an OutputBatch go out in one system
// call, and the host is then told of them one by one, as if each had been
// made on its own. What the host sees (every event and message, its numbers
// and order, the cancel after any event, the failure of a given write) and
// the bytes in the file afterwards are those of writing piece by piece.
#include <algorithm>
#include <limits>

#include "boundary/TSpanning.h"

namespace qzs {

namespace {

using Notice = OutputBatch::Notice;
constexpr std::size_t kNoWrite = std::numeric_limits<std::size_t>::max();

// The write that held the first byte the file did not take (the last write,
// should every byte have reached it), given the bytes it took.
std::size_t WriteThatStopped(const OutputBatch::Notices& notices, std::size_t taken) {
    std::size_t stopped = kNoWrite;
    for (std::size_t i = 0; i < notices.size(); ++i) {
        if (notices[i].kind != Notice::Kind::Write) continue;
        stopped = i;
        if (notices[i].write.end > taken) break;
    }
    return stopped;
}

// Whether the last bytes of a write may go out with the next batch: the
// pieces of a copy. A span's piece is told of with its own batch, as a
// failure of those bytes would reach the host after that event anyway; a
// join's piece is told of only once its last bytes are written, with the
// next batch.
bool CanCarry(PieceEvent event) { return event != PieceEvent::None; }

// Whether the host hears of a write whose last bytes go out with the next
// batch only with that batch (Held::carried).
bool ToldWithItsRest(PieceEvent event) { return event == PieceEvent::AfterWrite; }

static_assert(OutputBatch::kByteCapacity - OutputBatch::kWriteEnd >= static_cast<std::size_t>(CopyChunkSize),
              "a batch has room for the piece that crosses its MiB");

}  // namespace

void TSpanning::WriteHeldBack(const std::uint8_t* data, std::int32_t count, MessageId failure,
                              PieceEvent event) {
    if (!largeCalls_) {
        ShowSent(OutputFile, -1, data, count < 0 ? 0 : static_cast<std::size_t>(count));
        const bool wroteAll = platform_.Write(OutputFile, data, count) == count;
        if (!wroteAll && event != PieceEvent::BeforeFailure) Raise(failure);
        if (event != PieceEvent::None && Cancelled(kProgressBytes, count, "")) Raise(msg::kUserCanceled);
        if (!wroteAll) Raise(failure);
        return;
    }
    MakeRoomToHold(static_cast<std::size_t>(count), 1);
    output_.AddWrite(OutputFile, data, count, failure, event);
}

void TSpanning::WriteHeldBack(const OutputPieces& pieces, MessageId failure, PieceEvent event) {
    // Held together they go out and are told of exactly as one by one: a
    // batch boundary between them would change nothing the host sees.
    MakeRoomToHold(pieces.bytes, pieces.count);
    output_.AddWrites(OutputFile, pieces, failure, event);
}

std::uint8_t* TSpanning::RoomToHold(std::int32_t& count, PieceEvent event) {
    auto wanted = static_cast<std::size_t>(count);
    constexpr auto kPiece = static_cast<std::size_t>(CopyChunkSize);
    // The rest of a batch for this file takes what fits of a long run; a
    // small rest would make a small read, and goes ahead first.
    if (output_.Holding() && output_.File() == OutputFile) {
        std::size_t room = output_.ByteRoom() / kPiece * kPiece;
        bool reachesEnd = false;
        // A run that would fill the batch stops at the piece that reaches
        // its write end: the batch is then written up to there, however
        // short the read.
        const std::int64_t end = WriteEnd();
        if (room < wanted && end >= 0 && CanCarry(event)) {
            const std::int64_t runStart = heldFrom_ + static_cast<std::int64_t>(output_.HeldBytes());
            if (end > runStart) {
                room = std::min(room, (static_cast<std::size_t>(end - runStart) + kPiece - 1) / kPiece * kPiece);
                reachesEnd = true;
            }
        }
        if (room < wanted && (reachesEnd || room >= static_cast<std::size_t>(ReadAheadPlatform::kDirectReadSize))) {
            wanted = room;
        }
    }
    MakeRoomToHold(wanted, (wanted + kPiece - 1) / kPiece);
    count = static_cast<std::int32_t>(wanted);
    return output_.Room(wanted);
}

std::int64_t TSpanning::WriteEnd() const {
    if (heldFrom_ < 0) return -1;
    constexpr auto kEnd = static_cast<std::int64_t>(OutputBatch::kWriteEnd);
    const std::int64_t end = (heldFrom_ + static_cast<std::int64_t>(OutputBatch::kByteCapacity)) / kEnd * kEnd;
    return end > heldFrom_ ? end : -1;
}

bool TSpanning::ReachesWriteEnd() const {
    const std::int64_t end = WriteEnd();
    if (end < 0) return false;
    const Notice& last = output_.Last();
    return last.kind == Notice::Kind::Write && CanCarry(last.event) &&
           heldFrom_ + static_cast<std::int64_t>(last.write.start) < end &&
           end <= heldFrom_ + static_cast<std::int64_t>(last.write.end);
}

void TSpanning::HoldFilled(std::int32_t count, MessageId failure, PieceEvent event) {
    output_.AddFilledWrites(OutputFile, static_cast<std::size_t>(count), CopyChunkSize, failure, event);
}

void TSpanning::MakeRoomToHold(std::size_t bytes, std::size_t writes) {
    if (sending_ && sending_->file != OutputFile) FlushOutput();
    if (output_.Holding()) {
        if (output_.File() != OutputFile) {
            FlushOutput();
        } else if (output_.Full(bytes, writes) || ReachesWriteEnd()) {
            SendOutputAhead();
        }
    }
    if (!output_.Holding()) {
        // Where the batch's bytes will begin in the file: after those being
        // written ahead, which the file's position does not show yet.
        heldFrom_ = sending_ ? sendingFrom_ + static_cast<std::int64_t>(sending_->Sent())
                             : platform_.Seek(OutputFile, 0, SeekOrigin::Current);
        output_.StartAt(heldFrom_);
    }
}

void TSpanning::UseLargeCalls(bool on) {
    on = on && !PieceByPiece;
    largeCalls_ = on;
    readAhead_.Enable(on);
    if (on) return;
    // Nothing is held by now; the buffers are given back.
    AbandonSending();
    output_.Release();
    // The memory goes back to the system between operations; what is still
    // in use (an entry table) goes back when it is freed.
    arena_.Close();
}

std::int64_t TSpanning::OutputPosition() {
    if (!output_.Holding()) {
        if (sending_) return sendingFrom_ + static_cast<std::int64_t>(sending_->Sent());
        return platform_.Seek(OutputFile, 0, SeekOrigin::Current);
    }
    // Nothing held has reached the file yet, so the file stands where the
    // held bytes begin.
    if (heldFrom_ < 0) heldFrom_ = platform_.Seek(output_.File(), 0, SeekOrigin::Current);
    if (heldFrom_ < 0) return -1;
    return heldFrom_ + static_cast<std::int64_t>(output_.HeldBytes());
}

void TSpanning::SendOutputAhead() {
    // Without the batch's place in the file, a failure could not be told
    // from the file's position later: the batch is written now.
    if (heldFrom_ < 0) {
        FinishSending();
        FlushOutput();
        return;
    }
    // Taken out before it is written: should the write throw, nothing is
    // held back any more, and the failure reaches the host at once.
    OutputBatch::Held batch = output_.Take();
    const std::int64_t from = heldFrom_;
    heldFrom_ = -1;
    CarryPastWriteEnd(batch, from);
    const auto count = static_cast<std::int32_t>(batch.Sent());
    ShowSent(batch.file, from, batch.bytes.data(), batch.Sent());
    // Begun behind the batch being written, this one is written as soon as
    // that one is done, while the host hears of that one. Should the host
    // cancel there, or that batch fail, this one is waited for and its
    // bytes cut away again or never made (CancelTold, FinishSending): the
    // file then holds what writing piece by piece would have left.
    if (sending_ && sendingInBackground_ && platform_.BeginWrite(batch.file, batch.bytes.data(), count)) {
        queued_ = std::move(batch);
        try {
            FinishSending();
        } catch (...) {
            AbandonQueued();
            throw;
        }
        sending_ = std::move(queued_);
        queued_.reset();
        sendingFrom_ = from;
        sendingInBackground_ = !queuedAnswered_;
        // Not made behind a batch that failed, yet nothing was raised (a
        // batch without bytes): it is written now, and told of in turn.
        sendingPut_ = queuedAnswered_ ? platform_.Write(sending_->file, sending_->bytes.data(), count) : 0;
        queuedAnswered_ = false;
        HoldCarried(*sending_, from);
        return;
    }
    FinishSending();
    const bool inBackground = platform_.BeginWrite(batch.file, batch.bytes.data(), count);
    const std::int32_t put = inBackground ? 0 : platform_.Write(batch.file, batch.bytes.data(), count);
    // (Moving the batch leaves its bytes where the write takes them from.)
    sending_ = std::move(batch);
    sendingFrom_ = from;
    sendingInBackground_ = inBackground;
    sendingPut_ = put;
    HoldCarried(*sending_, from);
}

void TSpanning::CarryPastWriteEnd(OutputBatch::Held& batch, std::int64_t from) {
    if (batch.notices.empty()) return;
    const Notice& last = batch.notices[batch.notices.size() - 1];
    const std::size_t size = batch.bytes.size();
    if (last.kind != Notice::Kind::Write || !CanCarry(last.event) || last.write.end != size) return;
    constexpr auto kEnd = static_cast<std::int64_t>(OutputBatch::kWriteEnd);
    const std::int64_t end = (from + static_cast<std::int64_t>(size)) / kEnd * kEnd;
    if (end <= from + static_cast<std::int64_t>(last.write.start)) return;  // ends there, or crosses none
    batch.carried = size - static_cast<std::size_t>(end - from);
}

void TSpanning::HoldCarried(const OutputBatch::Held& batch, std::int64_t from) {
    if (batch.carried == 0) return;
    // The write's bytes past the MiB open the next batch, as a write of
    // their own. A span's piece tells the host nothing there: the host
    // hears of the write with this batch, and should those bytes fail, of
    // that failure next, as it would of the write failing on its own; a
    // cancel at the write puts them in the file first (CancelTold). A
    // join's piece is told of there, once they are written, and a failure
    // of them is the failure of the piece. Held only once the batch before
    // is told of, so that its buffer takes them.
    const Notice& last = batch.notices[batch.notices.size() - 1];
    const std::size_t sent = batch.Sent();
    heldFrom_ = from + static_cast<std::int64_t>(sent);
    output_.StartAt(heldFrom_);
    output_.AddCarried(batch.file, batch.bytes.data() + sent, static_cast<std::int32_t>(batch.carried),
                       sent - last.write.start, last.write.failure,
                       ToldWithItsRest(last.event) ? last.event : PieceEvent::None);
}

void TSpanning::FinishSending() {
    if (!sending_) return;
    OutputBatch::Held sent = std::move(*sending_);
    sending_.reset();
    const std::int32_t put = sendingInBackground_ ? platform_.FinishWrite() : sendingPut_;
    sendingInBackground_ = false;
    // Behind a batch that did not go out whole, the system made nothing;
    // its answer is taken before the host hears of the failure, which it
    // then never hears of (the failure raised ends the copy).
    if (queued_ && put != static_cast<std::int32_t>(sent.Sent())) {
        platform_.FinishWrite();
        queuedAnswered_ = true;
    }
    // What was held meanwhile is set aside while the host hears of the
    // batch before it: after a cancel or a failure there, it is never written.
    const bool setAside = output_.Holding();
    OutputBatch::Held later;
    if (setAside) later = output_.Take();
    const std::int64_t laterFrom = heldFrom_;
    heldFrom_ = -1;
    TellOfWrites(sent, sendingFrom_, put);
    if (setAside) output_.Restore(std::move(later));
    heldFrom_ = laterFrom;
}

void TSpanning::AbandonSending() {
    if (sending_) {
        if (sendingInBackground_) platform_.FinishWrite();
        sendingInBackground_ = false;
        sending_.reset();
    }
    AbandonQueued();
}

void TSpanning::AbandonQueued() {
    if (!queued_) return;
    if (!queuedAnswered_) platform_.FinishWrite();
    queuedAnswered_ = false;
    queued_.reset();
}

void TSpanning::FlushOutput() {
    FinishSending();
    if (!output_.Holding()) return;
    OutputBatch::Held held = output_.Take();
    const std::int64_t heldFrom = heldFrom_;
    heldFrom_ = -1;

    // All bytes in one call.
    const std::size_t total = held.bytes.size();
    const std::int64_t base =
        heldFrom >= 0 || total == 0 ? heldFrom : platform_.Seek(held.file, 0, SeekOrigin::Current);
    if (total != 0) ShowSent(held.file, base, held.bytes.data(), total);
    const std::int32_t put =
        total == 0 ? 0 : platform_.Write(held.file, held.bytes.data(), static_cast<std::int32_t>(total));
    TellOfWrites(held, base, put);
}

void TSpanning::CancelTold(OutputBatch::Held& held, std::int64_t base, std::size_t done,
                           std::size_t writtenThrough) {
    // The bytes of later writes would never have been written, those of a
    // batch begun behind this one included: it is waited for first.
    const bool queued = queued_.has_value();
    AbandonQueued();
    bool cut = done > writtenThrough || queued;
    // The last bytes of the write told of were to go out with the next
    // batch, which never will: they go now.
    const std::size_t sent = held.Sent();
    if (writtenThrough > sent && base >= 0) {
        const std::int64_t at = base + static_cast<std::int64_t>(sent);
        BestEffort([&] {
            if (platform_.Seek(held.file, at, SeekOrigin::Begin) == at) {
                platform_.Write(held.file, held.bytes.data() + sent, static_cast<std::int32_t>(writtenThrough - sent));
            }
        });
        cut = true;
    }
    if (cut && base >= 0) {
        const std::int64_t cut = base + static_cast<std::int64_t>(writtenThrough);
        BestEffort([&] {
            if (platform_.Seek(held.file, cut, SeekOrigin::Begin) == cut) platform_.SetEndOfFile(held.file);
        });
    }
    Raise(msg::kUserCanceled);
}

void TSpanning::TellOfWrites(OutputBatch::Held& held, std::int64_t base, std::int32_t put) {
    // Should the write have fallen short, the file took the bytes up to
    // where it stopped (a failed call may still have written some, and the
    // file's position tells how many): the write that held the first byte
    // not taken is the one that failed, as it would have on its own, and
    // the writes before it succeeded. A failed write is not made again.
    std::size_t done = 0;
    std::size_t failedWrite = kNoWrite;
    const std::size_t total = held.Sent();
    if (put >= 0 && static_cast<std::size_t>(put) == total) {
        done = total;
    } else {
        if (put >= 0) {
            done = static_cast<std::size_t>(put);
        } else if (base >= 0) {
            const std::int64_t reached = platform_.Seek(held.file, 0, SeekOrigin::Current);
            if (reached > base) done = std::min(total, static_cast<std::size_t>(reached - base));
        }
        failedWrite = WriteThatStopped(held.notices, done);
        // The rest of a write that the batch before began, failing having
        // written nothing: the write fails as it would have on its own,
        // without the head that went ahead.
        if (failedWrite == 0 && done == 0 && held.carriedHead != 0 && base >= 0) {
            const std::int64_t start = base - static_cast<std::int64_t>(held.carriedHead);
            BestEffort([&] {
                if (platform_.Seek(held.file, start, SeekOrigin::Begin) == start) platform_.SetEndOfFile(held.file);
            });
        }
    }

    // Then the host hears of everything in turn.
    std::size_t writtenThrough = 0;  // end of the last write that succeeded
    bool failing = false;
    MessageId failure = 0;
    // An event the host may cancel at; after a failed write, the failure
    // follows it.
    const auto tell = [&](std::int8_t kind, std::int64_t number, const char* text, bool cancellable) {
        if (DeliverProgress(kind, number, text) == 1 && cancellable) {
            CancelTold(held, base, failing ? 0 : done, writtenThrough);
        }
        if (failing) Raise(failure);
    };
    for (std::size_t i = 0; i < held.notices.size(); ++i) {
        const Notice& n = held.notices[i];
        switch (n.kind) {
        case Notice::Kind::Write: {
            if (i == failedWrite) {
                if (n.event != PieceEvent::BeforeFailure) Raise(n.write.failure);
                failing = true;
                failure = n.write.failure;
            } else if (n.write.end > total && ToldWithItsRest(n.event)) {
                break;  // told of with the next batch, which writes its rest
            } else {
                writtenThrough = n.write.end;
            }
            // A write that the batch before began is told of whole.
            const std::size_t head = i == 0 ? held.carriedHead : 0;
            if (n.event != PieceEvent::None) {
                tell(kProgressBytes, static_cast<std::int32_t>(n.write.end - n.write.start + head), "", true);
            }
            break;
        }
        case Notice::Kind::Progress:
            tell(n.progressKind, n.told.Number(), held.TextOf(n), n.cancellable);
            break;
        case Notice::Kind::Message:
            DeliverMessage(static_cast<std::int32_t>(n.told.Number()), held.TextOf(n));
            break;
        }
    }
    if (failing) Raise(failure);
    output_.Recycle(std::move(held));
}

}  // namespace qzs
