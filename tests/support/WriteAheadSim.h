// A simulated machine whose writes in the background are as unforgiving as a
// real one's could be: a write begun is only noted, and its bytes reach the
// file when the caller finishes it. Whatever the caller does meanwhile to the
// file or to the bytes shows up as a violation instead of passing unseen, as
// it might on a fast disk: any other call on that file, a third write begun
// before the first is finished, a change to the bytes handed over. Two
// writes may be under way at once, as the platform allows: the second is
// made when it is finished, after the first, and not at all when the first
// failed or fell short.
//
// It also holds a disk that fills up at a given size of one file, and the
// host calls of a run in one sequence, for runs compared call by call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"
#include "support/ZipBuilder.h"

namespace qzs::test {

// A write begun in the background, as it was handed over.
struct BegunWrite {
    std::string path;             // of the file written
    std::int64_t at = 0;          // the file's position when it was begun
    std::int32_t count = 0;
    std::size_t heardBefore = 0;  // the clock's reading when it was begun
};

class WriteAheadSim : public sim::SimPlatform {
public:

    // False: BeginWrite declines, as a system that writes only in the
    // caller's time does, and the caller writes at once.
    bool inBackground = true;
    // What the host has heard so far (any count that only grows); read
    // whenever a write is begun.
    std::function<std::size_t()> clock;

    // A disk that fills up: a write that would take the file at fullPath
    // past fullAt bytes fails, having written what fits when partly is set
    // (nothing otherwise). With once set, only the first such write fails,
    // and later ones succeed as if room had been made. With fallsShort set,
    // the write that takes what fits answers with the bytes it took instead
    // of failing. A fullPath that ends in '\' stands for each file directly
    // in that directory (a join writes into a file of a new name there).
    std::string fullPath;
    std::int64_t fullAt = -1;
    bool partly = false;
    bool once = false;
    bool fallsShort = false;

    std::vector<BegunWrite> begun;             // every write begun, in order
    std::vector<std::string> violations;  // every misuse seen, in order

    // True while a write begun is not finished.
    bool Pending() const { return !pending_.empty(); }
    // Forgets the writes and violations seen (not the disk-full setting).
    void ClearRecord() {
        begun.clear();
        violations.clear();
    }

    FileHandle OpenRead(const std::string& path) override;
    FileHandle CreateReadWrite(const std::string& path) override;
    std::int32_t Read(FileHandle file, void* buffer, std::int32_t count) override;
    std::int32_t Write(FileHandle file, const void* buffer, std::int32_t count) override;
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override;
    std::int32_t FinishWrite() override;
    std::int64_t Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) override;
    std::int64_t GetFileSize(FileHandle file) override;
    bool SetEndOfFile(FileHandle file) override;
    bool Close(FileHandle file) override;
    bool GetFileDosTime(FileHandle file, std::uint32_t& dosTime) override;
    bool SetFileDosTime(FileHandle file, std::uint32_t dosTime) override;
    bool FindFile(const std::string& path, FileFacts& facts) override;
    bool DeleteFile(const std::string& path) override;
    bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override;
    bool FlushFile(FileHandle file) override;
    bool RenameFile(const std::string& from, const std::string& to, bool replaceExisting) override;

private:
    // Records a call on a file while a write to it is under way.
    void Check(FileHandle file, const char* call);
    void CheckPath(const std::string& path, const char* call);
    // The file at path is one that fullPath names.
    bool FillsUp(const std::string& path) const;
    // The disk's side of a write, the disk-full limit applied.
    std::int32_t Put(FileHandle file, const void* buffer, std::int32_t count);

    // A write begun and not finished: its file, the bytes handed over, and
    // a copy of them to tell whether they were changed.
    struct PendingWrite {
        FileHandle file = kNoFile;
        const std::uint8_t* data = nullptr;
        std::vector<std::uint8_t> copy;
    };

    std::map<FileHandle, std::string> paths_;
    std::vector<PendingWrite> pending_;  // oldest first; at most two
    // A write of the ones under way failed: those after it are not made.
    bool pendingFailed_ = false;
};

// One call the host received, whatever its kind.
struct HostCall {
    LoggedCall::Kind kind;
    std::int32_t code;    // progress code, message code or question kind
    std::int32_t number;  // progress number or question number (0 for messages)
    std::string text;
    bool operator==(const HostCall&) const = default;
};

// Every call the host received, in order.
std::vector<HostCall> CallsOf(const HostRecorder& host);
// Empties all of the recorder's logs.
void ClearCalls(HostRecorder& host);
// Where two sequences of calls first part, in words; empty when they are
// the same. Long sequences are compared without printing them whole.
std::string FirstDifference(const std::vector<HostCall>& seen, const std::vector<HostCall>& expected);
// For a run that stopped: the first `heard` calls of the complete run, then
// the one error report with errorCode, then the end event; empty when so.
std::string StoppedAfter(const std::vector<HostCall>& seen, const std::vector<HostCall>& complete,
                         std::size_t heard, std::int32_t errorCode);

// True for a call that reports a piece of output (a byte-count event).
bool IsPieceCall(const HostCall& call);
// The places of the calls that report a piece, in order.
std::vector<std::size_t> PieceCalls(const std::vector<HostCall>& calls);
// Bytes of the pieces reported among the first `heard` calls.
std::int64_t PieceBytes(const std::vector<HostCall>& calls, std::size_t heard);
// The first of pieces (as PieceCalls gives them) at call `from` or after it.
std::size_t FirstPieceFrom(const std::vector<std::size_t>& pieces, std::size_t from);

// An archive of about 6.9 MB that fills many output batches in every way:
// 5000 entries of a few bytes each (many notices to few bytes), one entry of
// 4,000,000 bytes (bytes alone), and 2500 entries of 300 to 1500 bytes.
const Bytes& ManyEntryArchive();
// The name and size of its big entry.
inline constexpr const char* kManyEntryBigName = "big.bin";
inline constexpr std::size_t kManyEntryBigSize = 4000000;

}  // namespace qzs::test
