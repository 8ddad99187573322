// The library's one object: the host's settings and the working state of the
// operation in progress, and every operation of the library. Its operations
// are defined across the subsystem folders (boundary/, zip/, media/, span/,
// unspan/); this header is their common declaration.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QuirnZipSpan.h"
#include "boundary/ExceptionSpanning.h"
#include "boundary/MessageId.h"
#include "boundary/OperationGate.h"
#include "io/AlignedBytes.h"
#include "io/OutputBatch.h"
#include "io/OutputWatcher.h"
#include "io/PageArena.h"
#include "io/ReadAheadPlatform.h"
#include "platform/Platform.h"
#include "zip/Records.h"

namespace qzs {

class EntryTable;
namespace verify {
class SourceVolumes;
class WrittenData;
}
struct EntryInfo;
struct EndRecords;

// The piece in which every copy between input and output moves: the host
// hears of each one, and may cancel at each one.
constexpr std::int32_t CopyChunkSize = 8192;
// What a copy reads from the system at once: a whole number of pieces.
constexpr std::int32_t CopyBlockSize = 128 * CopyChunkSize;

// Members of the option set; only EraseDisks is in use.
constexpr std::uint16_t kOptionEraseDisks = 1u << 11;

// Progress kinds as the operations raise them (the host receives kind + 1).
enum ProgressKind : std::int8_t {
    kProgressEntry = 0,
    kProgressBytes = 1,
    kProgressEnd = 2,
    kProgressEntryCount = 3,
    kProgressTotalBytes = 4,
    kProgressFileErased = 5,
};

// Question kinds.
enum PromptKind : std::int32_t {
    kPromptOverwritePreviousDisk = 1,
    kPromptOverwriteFile = 2,
    kPromptNotEnoughSpace = 3,
    kPromptInsertVolumeOf = 4,
    kPromptInsertVolume = 5,
    kPromptInsertLastDisk = 8,
};

// Message box styles (sums of MB_* flags) and answers.
constexpr std::uint32_t kMbOkCancel = 0x1;
constexpr std::uint32_t kMbIconHand = 0x10;
constexpr std::uint32_t kMbTaskModal = 0x2000;
constexpr std::uint32_t kStyleOverwrite = 0x2133;   // Yes/No/Cancel, exclamation, 2nd default
constexpr std::uint32_t kStyleNoSpace = 0x2015;     // Retry/Cancel, stop icon
constexpr std::uint32_t kStyleInsertDisk = 0x2001;  // OK/Cancel
constexpr std::uint32_t kStyleInsertLast = 0x2011;  // OK/Cancel, stop icon
constexpr std::int32_t kAnswerFailed = 0;
constexpr std::int32_t kAnswerOk = 1;
constexpr std::int32_t kAnswerCancel = 2;
constexpr std::int32_t kAnswerRetry = 4;
constexpr std::int32_t kAnswerYes = 6;
constexpr std::int32_t kAnswerNo = 7;

class TSpanning {
public:
    explicit TSpanning(Platform& platform);
    ~TSpanning();
    TSpanning(const TSpanning&) = delete;
    TSpanning& operator=(const TSpanning&) = delete;

    // The platform every call of an operation goes through: the read-ahead
    // over the one given. Its own type, which no class derives from, lets
    // the compiler call it directly.
    ReadAheadPlatform& platform() { return platform_; }
    // Where an operation's large buffers (its entry table among them) come from.
    PageArena& WorkingMemory() { return arena_; }

    // ---- Fields, in declaration order, with their defaults ---------------
    std::string MessageCaption = "QuirnZip";
    bool UseMessageBoxes = true;
    // The callbacks are stored and read as atomic values (std::atomic_ref),
    // as SetCallback may come from any thread.
    QzsProgressCallback ProgressCallback = nullptr;
    QzsProgress64Callback Progress64Callback = nullptr;
    QzsPromptCallback PromptCallback = nullptr;
    QzsMessageCallback MessageCallback = nullptr;
    std::string DriveRoot;
    std::int32_t DiskNumber = 0;
    std::int64_t FreeBytes = 0;
    std::int64_t DiskBytes = 0;
    bool NewDiskNeeded = false;
    std::int64_t VolumeBytesWritten = 0;
    std::string InputName;
    std::string OutputName;
    FileHandle InputFile = kNoFile;
    FileHandle OutputFile = kNoFile;
    std::uint32_t SourceDate = 0;
    bool SpanActive = false;
    std::uint16_t Options = 0;
    std::int32_t DriveIndex = 0;
    std::string VolumeLabel;
    std::int64_t MaxVolumeSize = 0;
    std::int64_t FirstDiskReserve = 0;
    std::int64_t MinFreeSpace = 65535;
    std::int64_t ArchiveEnd = 0;
    std::int64_t FileEnd = 0;
    // Where the end record that LocateEndRecord took begins in its input.
    std::int64_t EndRecordOffset = 0;
    std::uint32_t LastDiskNumber = 0;
    bool UseRecycleBin = true;
    // Property 11: each volume written as a numbered file (on a fixed or
    // network drive) is flushed to the disk when it is finished.
    bool FlushNumberedVolumes = true;
    // The volume being written is a numbered file.
    bool VolumeIsNumbered = false;
    // Verification: UnSpan's check of the joined archive (property 12),
    // Span's read-back (property 13) and the report callback (kind 5).
    bool VerifyJoin = false;
    bool VerifyVolumes = false;
    QzsVerifyCallback VerifyCallback = nullptr;

    // How volume files on drives of numbered files are named (property 10).
    std::int32_t VolumeNaming = QZS_NAMING_NUMBERED;
    // Span: the file of the volume written last on such a drive, which the
    // split naming renames once the set is complete; empty on disks.
    std::string VolumeFileName;
    // UnSpan: the volumes are read under the split names made from the last
    // volume's name as given. While the naming is undecided (the numbered
    // one chosen, no volume opened by name yet), a first volume missing under
    // its numbered name is looked for under its split name.
    bool ReadingSplitNames = false;
    bool NamingUndecided = false;
    std::string LastVolumeName;

    bool EraseDisks() const { return (Options & kOptionEraseDisks) != 0; }
    bool SplitNaming() const { return VolumeNaming == QZS_NAMING_SPLIT; }

    // ---- Exports (boundary/Exports.cpp); the C exports call these -------
    // One operation runs at a time. Span and UnSpan called from a callback
    // of the operation in progress are refused (-7 with 420), and so are
    // calls from another thread while one runs (421; IsLast then answers
    // false and SetProperty changes nothing). IsLast from a callback works
    // on state of its own, leaving the operation's as it was; SetProperty
    // and SetCallback from a callback take effect at once.
    std::int32_t Span(const char* source, const char* target);
    std::int32_t UnSpan(const char* source, const char* target);
    bool IsLast(const char* path);
    std::int32_t Verify(const char* path);
    void SetProperty(std::int32_t number, const void* value);
    void SetCallback(std::int32_t kind, void* function);

    // ---- Around fork() (boundary/Exports.cpp) ----------------------------
    // HoldSettings waits until no setting is being written and keeps any
    // from being written until ReleaseSettings: a child process can then
    // copy them whole into a fresh object with TakeSettingsOf.
    void HoldSettings();
    void ReleaseSettings();
    void TakeSettingsOf(const TSpanning& parent);

    // ---- Messages and errors (boundary/Messages.cpp) --------------------
    std::string MessageText(MessageId id, const std::string& defaultText);
    void ReportException(const ExceptionSpanning& e);
    void ReportError(MessageId id, const std::string& detail);
    void DoMessage(std::int32_t code, const std::string& text);
    [[noreturn]] void Raise(MessageId id);
    [[noreturn]] void Raise(MessageId id, std::int32_t number);
    [[noreturn]] void Raise(MessageId id, const std::string& text);
    [[noreturn]] void Raise(MessageId id, const std::vector<std::string>& texts);
    // Runs an operation's guarded block with the three failure handlers;
    // returns 0, -7, -8 or -9.
    template <typename Work>
    std::int32_t Guarded(Work&& work);
    // Reports a failure that was not raised (out of memory, say) as id and
    // returns result; but output still held back goes out first, and a
    // failed write or a cancel among it is reported instead, with -7: the
    // piece by piece copy would have stopped there, before this failure.
    std::int32_t ReportOtherFailure(MessageId id, std::int32_t result);

    // ---- Host callbacks (boundary/Callbacks.cpp) -------------------------
    // Progress numbers are 64-bit: the host's 32-bit callback receives
    // those that do not fit it saturated (DeliverProgress).
    std::uint8_t DoProgress(std::int8_t kind, std::int64_t number, const std::string& text);
    std::int32_t DoPrompt(std::int32_t kind, std::int32_t number, std::int32_t total,
                          const char* text);
    // Asks a question: a task-modal message box with boxText, caption and
    // style while UseMessageBoxes is true, else DoPrompt with the raw
    // arguments (promptText may be null).
    std::int32_t Ask(std::int32_t kind, std::int32_t number, std::int32_t total,
                     const char* promptText, const std::string& boxText,
                     const std::string& caption, std::uint32_t style);
    // True when the progress event was cancelled (flag exactly 1). While
    // output is held back the event waits its turn, and a cancel then comes
    // from FlushOutput, as the exception this call's caller would raise.
    bool Cancelled(std::int8_t kind, std::int64_t number, const std::string& text);
    // DoMessage of code 0 with status + the row's display name, then
    // Cancelled of a progress event of kind with number and that name, as
    // one step.
    bool StatusThenCancelled(const std::string& status, const EntryInfo& row, std::int8_t kind,
                             std::int64_t number);

    // ---- Large system calls (io/OutputFlush.cpp) --------------------------
    // For the length of an operation, the files are read and written in
    // large calls: inputs are read ahead, and output is held back. What the
    // host sees and what the files hold afterwards stay those of the piece
    // by piece copy; outside an operation every call is made as asked.
    void UseLargeCalls(bool on);
    // Set, every read and write is made as the copy asks for it, none read
    // ahead or held back: the plain copy that the large calls must be
    // indistinguishable from, for comparing the two.
    bool PieceByPiece = false;
    bool UsingLargeCalls() const { return largeCalls_; }

    // Writes count bytes to the output, raising failure when the write
    // fails or falls short, and tells the host of the piece as event says
    // (a cancel there raises 347). While an operation holds output back, the
    // write and its event wait in a batch and all this happens when their
    // turn comes; otherwise at once.
    void WriteHeldBack(const std::uint8_t* data, std::int32_t count, MessageId failure,
                       PieceEvent event);
    // The writes of the pieces, one after another, as WriteHeldBack makes
    // each; only while output is held back, and for at least one piece.
    void WriteHeldBack(const OutputPieces& pieces, MessageId failure, PieceEvent event);
    // The next count bytes of the input, when the read-ahead holds them
    // already: read in place, valid until the input is read again. Null
    // otherwise, and always outside an operation.
    const std::uint8_t* ReadHeldInput(std::int32_t count) {
        return largeCalls_ ? readAhead_.TakeHeld(InputFile, count) : nullptr;
    }
    // Reads count bytes of the input as platform().Read would, taking
    // them straight from the read-ahead when it holds them all.
    // The bytes of the input that the read-ahead holds beyond its
    // position, left in place: count is set to how many. Valid until the
    // input is next read or moved; null, with count 0, outside an operation.
    const std::uint8_t* PeekHeldInput(std::size_t& count) {
        count = 0;
        return largeCalls_ ? readAhead_.PeekHeld(InputFile, count) : nullptr;
    }
    std::int32_t ReadInput(void* into, std::int32_t count) {
        if (const std::uint8_t* held = ReadHeldInput(count)) {
            std::memcpy(into, held, static_cast<std::size_t>(count));
            return count;
        }
        return platform_.Read(InputFile, into, count);
    }
    // Room held back in place for up to count bytes of output to
    // OutputFile, in pieces of CopyChunkSize: the caller fills it (a read
    // straight into the batch) and then holds the bytes with HoldFilled,
    // which tells of each piece as WriteHeldBack would. Where the batch has
    // room for a good part only, count is cut to the whole pieces it takes;
    // a batch with little room left goes ahead first. Only while output is
    // held back, and for count > 0.
    std::uint8_t* RoomToHold(std::int32_t& count, PieceEvent event);
    void HoldFilled(std::int32_t count, MessageId failure, PieceEvent event);
    // Writes out what is held back and tells the host all it was told
    // meanwhile, in order; raises what the first failing write or cancelled
    // event would have raised, after cutting off bytes written past it.
    // A batch still being written is finished and told of first.
    void FlushOutput();
    // The output's position, bytes held back included.
    std::int64_t OutputPosition();
    // From now on watcher sees every byte written to file as it is handed
    // to the system (null: none is watched). The watcher must stay until
    // it is replaced.
    void WatchOutput(FileHandle file, OutputWatcher* watcher) {
        watchedFile_ = file;
        watcher_ = watcher;
    }

    // ---- Entry table (zip/EntryTable.cpp) --------------------------------
    // The row of the first entry of that name; raises 366 when none has it.
    std::size_t FindEntry(const EntryTable& table, const std::uint8_t* name,
                          std::uint16_t length);

    // ---- End-of-archive locator (zip/EndRecordLocator.cpp) --------------
    // Opens InputName and finds its end records (zip/EndRecords.h); sets
    // ArchiveEnd, FileEnd and EndRecordOffset.
    bool LocateEndRecord(bool raise, EndRecords& end);
    // The same, for a caller that wants the end record alone.
    bool LocateEndRecord(bool raise, EndRecord& record);

    // ---- Drive validation and capacity (media/DriveCheck.cpp) -----------
    void QueryDiskSpace(int mode);
    // capacityShown: a question may show the drive's size (a disk that is
    // asked for); without it, and without a letter, nothing is measured.
    bool CheckDrive(bool capacityShown = true);

    // ---- Disk requests and identification (media/DiskRequest.cpp) -------
    std::uint32_t RequestVolume();
    bool IdentifyVolume(std::uint32_t driveKind);
    // Whether the file begins as a set's first volume does: the span marker,
    // then a local header.
    bool BeginsAsFirstVolume(const std::string& path);

    // ---- Disk wiping (media/DiskWipe.cpp) --------------------------------
    std::int32_t WipeDisk();
    std::int32_t WipeDirectory(const std::string& path);

    // ---- Volume writer (span/VolumeWriter.cpp) ---------------------------
    void WriteToVolumes(const std::uint8_t* buffer, std::int32_t length,
                        std::int32_t keepTogether);
    void CopyToVolumes(std::uint8_t* buffer, std::int64_t count, MessageId failure);
    // Where a write left the writer: the volume and the bytes it has received.
    struct VolumePlace {
        std::int32_t disk = 0;
        std::int64_t bytesWritten = 0;
    };
    // WriteToVolumes of each piece in turn, the first with keepTogether and
    // the others with 0; returns where the first piece's write left the
    // writer.
    VolumePlace WritePiecesToVolumes(const OutputPieces& pieces, std::int32_t keepTogether);
    // The same, each piece through WriteToVolumes: where the volume cannot
    // take them all, or output is not held back.
    VolumePlace WritePiecesOneByOne(const OutputPieces& pieces, std::int32_t keepTogether);
    void OpenVolume();
    // Dates, flushes (see FlushingVolume) and closes the volume being written.
    void FinishVolume();
    // The set is complete: in the split naming, the last volume is finished
    // and takes its final name, the target's with the extension .zip.
    void NameCompleteSet();
    // The set's last volume dated and flushed as FinishVolume would, and
    // the names of the set's files flushed, before Span reports success.
    // The volume stays open until the operation ends.
    void SecureLastVolume();
    // Whether the volume being written is flushed to its medium when it is
    // finished: always on a removable disk, and as FlushNumberedVolumes
    // says for numbered files.
    bool FlushingVolume() const { return !VolumeIsNumbered || FlushNumberedVolumes; }

    // ---- Reading finished volumes back (verify/VolumeReadBack.cpp) -------
    // With VerifyVolumes set, the bytes that go to a volume are summed up
    // (a CRC-32 and a count) from its creation on, and once it is finished
    // it is read back from the medium and must give the same: otherwise
    // 458 is raised, naming the volume. Every way bytes go to a volume
    // (WriteToVolumes, WritePiecesToVolumes, CopyToVolumes' blocks read
    // into the batch) notes them with NoteVolumeBytes.
    void BeginVolumeRecord(const std::string& name);
    void NoteVolumeBytes(const std::uint8_t* data, std::int32_t count) {
        if (VerifyVolumes) RecordVolumeBytes(data, count);
    }
    void ReadBackVolume();

    // ---- Span operation (span/SpanOperation.cpp) -------------------------
    std::int32_t SpanOperation(const std::string& source, const std::string& target);

    // ---- Spanned reader (unspan/SpannedReader.cpp) -----------------------
    // Sets the reader up for the set whose last volume is named source (or
    // whose last disk is in source's drive), in the naming chosen, no
    // volume open yet and the last one to be found first.
    void BeginReadingSet(const std::string& source);
    void SwitchVolume(std::int32_t volume);
    void WriteOutput(const std::uint8_t* data, std::int32_t count, bool progress,
                     MessageId failure);
    void CopySpanned(std::uint8_t* buffer, std::int32_t count, bool progress,
                     MessageId failure);

    // ---- UnSpan operation (unspan/UnSpanOperation.cpp) -------------------
    std::int32_t UnSpanOperation(const std::string& source, std::string target);
    std::int32_t RemoveExistingFile(const std::string& path, bool useRecycleBin);

    // ---- The joined archive before it takes its name (verify/JoinCheck.cpp)
    // Called once UnSpan's joined archive is complete, dated, flushed and
    // closed at `joined` (a temporary name beside the target), before an
    // existing file at the target goes to the recycle bin and the archive
    // takes the target's name (finalName). Raising fails the join: the file
    // at `joined` is deleted then, unless the check has moved it elsewhere.
    // With VerifyJoin (property 12) the archive is checked as Verify checks
    // one, sources naming the set's volumes in the findings; one that fails
    // is moved to finalName with .failed-verification before its extension
    // (457 says where), and the failure raised. written: what the entries'
    // data came to as the join handed it to the system, where the check
    // then need not read it again (null: it reads all of it).
    void CheckJoined(const std::string& joined, const std::string& finalName,
                     const verify::SourceVolumes* sources, const verify::WrittenData* written = nullptr);
    // ---- Verification (verify/) ------------------------------------------
    std::int32_t VerifyOperation(const std::string& source);
    // Keeps a joined archive that failed its check under a name that says
    // so, beside finalName (never as it), and says where (457).
    void KeepFailedJoin(const std::string& joined, const std::string& finalName) noexcept;
    // Tells the host of a finding of a check: through VerifyCallback when
    // the host has one (volume counted from 1, entry null when it lies in
    // no entry), else as a report of id (a problem) or a status text.
    void TellVerification(MessageId id, bool problem, std::int32_t volume, const char* entry,
                          const std::string& text);

    // Closes a file field if open and sets it back to kNoFile.
    void CloseFile(FileHandle& field);

private:
    // True while anything waits to be written or told: every notice then
    // waits its turn.
    bool HoldingOutput() const { return output_.Holding() || sending_.has_value(); }
    // A full batch goes on being written while the operation goes on; the
    // host hears of it when the next one is full, or at the next flush.
    // Where the system takes a second write, the full batch is begun
    // before the host hears of the one being written, and waits behind it.
    void SendOutputAhead();
    // Where a full batch's last write crosses a whole MiB of the file, the
    // batch is written up to that MiB (OutputBatch::kWriteEnd), and the
    // bytes past it begin the next batch, once held (HoldCarried).
    void CarryPastWriteEnd(OutputBatch::Held& batch, std::int64_t from);
    void HoldCarried(const OutputBatch::Held& batch, std::int64_t from);
    // The last whole MiB of the file that the held batch can reach (-1:
    // none, or its place is not known): where its writing should end.
    std::int64_t WriteEnd() const;
    // True when the last write held is a piece of a copy that reaches that
    // MiB: the batch is full.
    bool ReachesWriteEnd() const;
    // Readies the batch to take bytes more, in writes, for OutputFile: a
    // batch of another file is flushed first, and a full one sent ahead.
    void MakeRoomToHold(std::size_t bytes, std::size_t writes);
    // Waits for the batch being written, and tells the host of it.
    void FinishSending();
    // Tells the host of a batch whose bytes from base were written (put as
    // Write returned it), as if each write had been made alone.
    void TellOfWrites(OutputBatch::Held& held, std::int64_t base, std::int32_t put);
    // A cancel at an event of that batch, which had put done bytes from
    // base: the file is cut back to the end of the last write told of
    // (writtenThrough), and the cancel raised.
    [[noreturn]] void CancelTold(OutputBatch::Held& held, std::int64_t base, std::size_t done,
                                 std::size_t writtenThrough);
    // Waits for a batch still being written, and forgets it untold.
    void AbandonSending();
    // The same for a batch begun behind the one being told of.
    void AbandonQueued();

    // Shows the watcher bytes handed to the system for file.
    void ShowSent(FileHandle file, std::int64_t at, const std::uint8_t* data, std::size_t count) {
        if (watcher_ != nullptr && file == watchedFile_) watcher_->Sent(at, data, count);
    }

    void RecordVolumeBytes(const std::uint8_t* data, std::int32_t count);
    // What went to the volume being written, for reading it back.
    struct WrittenVolume {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t bytes = 0;
    };
    WrittenVolume written_;

    std::uint8_t DeliverProgress(std::int8_t kind, std::int64_t number, const char* text);
    void DeliverMessage(std::int32_t code, const char* text);

    // Runs an operation while holding the gate; refuses it when the gate is
    // held already.
    template <typename Operation>
    std::int32_t Exclusively(Operation&& operation);
    // The IsLast test itself, on this object's state.
    bool TestIsLast(const char* path);
    // Tells the host, at once, why a call was refused.
    void ReportRefusal(OperationGate::Claim claim);

    // The platform given, under the read-ahead.
    Platform& system_;
    OperationGate gate_;
    // Taken while a setting is written (and around fork()).
    std::mutex settingsLock_;
    // The operations' working memory: declared before the buffers, so that
    // it outlives every one taken from it.
    PageArena arena_;
    // Reads of the input files go through the read-ahead; everything else
    // goes straight to the platform given.
    ReadAheadPlatform readAhead_;
    ReadAheadPlatform& platform_;
    OutputBatch output_;
    bool largeCalls_ = false;
    std::int64_t heldFrom_ = -1;  // the output's position where held-back bytes begin; -1 unknown
    // The batch being written ahead, where it begins in the file, and how:
    // by the system while the operation goes on, or already (put).
    std::optional<OutputBatch::Held> sending_;
    std::int64_t sendingFrom_ = -1;
    bool sendingInBackground_ = false;
    std::int32_t sendingPut_ = 0;
    // The batch begun behind it, while the host hears of that one, and
    // whether the system has answered for it already (behind a batch that
    // failed, it was not made).
    std::optional<OutputBatch::Held> queued_;
    bool queuedAnswered_ = false;
    // Sees the bytes of one output file as they go to the system.
    OutputWatcher* watcher_ = nullptr;
    FileHandle watchedFile_ = kNoFile;
};

template <typename Work>
std::int32_t TSpanning::Guarded(Work&& work) {
    try {
        work();
        return QZS_RESULT_OK;
    } catch (const ExceptionSpanning& e) {
        ReportException(e);
        return QZS_RESULT_FAILED;
    } catch (const std::bad_alloc&) {
        return ReportOtherFailure(msg::kNotEnoughMemoryReport, QZS_RESULT_OUT_OF_MEMORY);
    } catch (...) {
        return ReportOtherFailure(msg::kUnknownError, QZS_RESULT_UNKNOWN_ERROR);
    }
}

// Runs one step of an operation's clean-up: nothing in the clean-up may keep
// the later steps from running or escape to the host.
template <typename Step>
void BestEffort(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

// The library-wide object that the C exports work on, created before the
// first export call and never destroyed.
TSpanning& TheSpanning();

}  // namespace qzs
