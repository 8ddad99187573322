/*
 * Passes file calls on to the simulated platform and records in words what a caller does wrong
 * while a background write is unfinished. Opening a file ties its handle to its path, so calls by
 * handle and calls by path can both be matched against the write under way. BeginWrite queues a
 * write, and FinishWrite takes the oldest, compares the caller's bytes with the copy made at the
 * start and hands them to Put, where direct writes also meet the disk-full limit. The free
 * functions after the class build a large test archive and turn a host's logs into one sequence
 * that can be cut and compared.
 */
#include "support/WriteAheadSim.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace qzs::test {

FileHandle WriteAheadSim::OpenRead(const std::string& path) {
    CheckPath(path, "OpenRead");
    const FileHandle file = sim::SimPlatform::OpenRead(path);
    // Remembered for CheckPath, BeginWrite and Put, which need the path behind a handle. Close
    // leaves the entry in place; a later open that gets the same handle overwrites it.
    if (file != kNoFile) paths_[file] = path;
    return file;
}

FileHandle WriteAheadSim::CreateReadWrite(const std::string& path) {
    CheckPath(path, "CreateReadWrite");
    const FileHandle file = sim::SimPlatform::CreateReadWrite(path);
    if (file != kNoFile) paths_[file] = path;
    return file;
}

std::int32_t WriteAheadSim::Read(FileHandle file, void* buffer, std::int32_t count) {
    Check(file, "Read");
    return sim::SimPlatform::Read(file, buffer, count);
}

std::int32_t WriteAheadSim::Write(FileHandle file, const void* buffer, std::int32_t count) {
    // Check only records. The write goes ahead even when it breaks the rule, so a test sees the
    // violation as well as its effect on the file.
    Check(file, "Write");
    return Put(file, buffer, count);
}

// A refusal comes before begun and pending_ are touched, so it leaves nothing behind but its
// violation. The caller gets the same false as with inBackground off, which is no misuse and
// records nothing.
bool WriteAheadSim::BeginWrite(FileHandle file, const void* buffer, std::int32_t count) {
    if (!inBackground) return false;
    if (pending_.size() == 2) {
        violations.push_back("BeginWrite while two writes are under way");
        return false;
    }
    // This keeps the queue to a single file, which is why Check and CheckPath need to look at the
    // front write only.
    if (!pending_.empty() && pending_.back().file != file) {
        violations.push_back("BeginWrite of another file while a write is under way");
        return false;
    }
    if (count < 0 || (count > 0 && buffer == nullptr)) {
        violations.push_back("BeginWrite of " + std::to_string(count) + " bytes without a buffer");
        return false;
    }
    // The first of two writes has not moved the file's position yet, so the place of the second is
    // worked out: behind 8192 bytes begun at 0 it is 8192. That reads the last record in begun, so
    // ClearRecord must not come between the two.
    BegunWrite b;
    const auto known = paths_.find(file);
    b.path = known == paths_.end() ? std::string() : known->second;
    // Behind a write under way, where that one will end.
    b.at = pending_.empty() ? sim::SimPlatform::Seek(file, 0, SeekOrigin::Current)
                            : begun.back().at + begun.back().count;
    b.count = count;
    b.heardBefore = clock ? clock() : 0;
    begun.push_back(b);
    PendingWrite write;
    write.file = file;
    // The pointer is kept beside the copy because FinishWrite reads the caller's buffer again; the
    // buffer must stay alive until then.
    write.data = static_cast<const std::uint8_t*>(buffer);
    write.copy.assign(write.data, write.data + count);
    pending_.push_back(std::move(write));
    return true;
}

std::int32_t WriteAheadSim::FinishWrite() {
    if (pending_.empty()) {
        violations.push_back("FinishWrite without a write under way");
        return -1;
    }
    // Moved out first, because the erase destroys the queue's element.
    const PendingWrite write = std::move(pending_.front());
    pending_.erase(pending_.begin());
    const std::size_t count = write.copy.size();
    if (count > 0 && std::memcmp(write.data, write.copy.data(), count) != 0) {
        violations.push_back("the bytes of a write under way were changed");
    }
    // The write the system would have made meanwhile, from the caller's
    // buffer, as the disk takes it; behind one that failed, none.
    std::int32_t put = 0;
    // If the first of two writes puts 4096 of its 8192 bytes, the second is still taken off the
    // queue and checked for changes, but it is not made and answers 0.
    if (!pendingFailed_) {
        put = Put(write.file, write.data, static_cast<std::int32_t>(count));
        pendingFailed_ = put != static_cast<std::int32_t>(count);
    }
    // A failure counts only for writes queued together; once the queue is empty, the next one
    // begun starts afresh.
    if (pending_.empty()) pendingFailed_ = false;
    return put;
}

std::int64_t WriteAheadSim::Seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    Check(file, "Seek");
    return sim::SimPlatform::Seek(file, offset, origin);
}

std::int64_t WriteAheadSim::GetFileSize(FileHandle file) {
    Check(file, "GetFileSize");
    return sim::SimPlatform::GetFileSize(file);
}

bool WriteAheadSim::SetEndOfFile(FileHandle file) {
    Check(file, "SetEndOfFile");
    return sim::SimPlatform::SetEndOfFile(file);
}

bool WriteAheadSim::Close(FileHandle file) {
    Check(file, "Close");
    return sim::SimPlatform::Close(file);
}

bool WriteAheadSim::GetFileDosTime(FileHandle file, std::uint32_t& dosTime) {
    Check(file, "GetFileDosTime");
    return sim::SimPlatform::GetFileDosTime(file, dosTime);
}

bool WriteAheadSim::SetFileDosTime(FileHandle file, std::uint32_t dosTime) {
    Check(file, "SetFileDosTime");
    return sim::SimPlatform::SetFileDosTime(file, dosTime);
}

bool WriteAheadSim::FindFile(const std::string& path, FileFacts& facts) {
    CheckPath(path, "FindFile");
    return sim::SimPlatform::FindFile(path, facts);
}

bool WriteAheadSim::DeleteFile(const std::string& path) {
    CheckPath(path, "DeleteFile");
    return sim::SimPlatform::DeleteFile(path);
}


bool WriteAheadSim::SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    CheckPath(path, "SetFileAttributes");
    return sim::SimPlatform::SetFileAttributes(path, attributes);
}

bool WriteAheadSim::FlushFile(FileHandle file) {
    Check(file, "FlushFile");
    return sim::SimPlatform::FlushFile(file);
}
// Both ends are checked, as the file being written may be the one moved or the one replaced. If
// both name it, two violations are recorded.
bool WriteAheadSim::RenameFile(const std::string& from, const std::string& to, bool replaceExisting) {
    CheckPath(from, "RenameFile");
    CheckPath(to, "RenameFile");
    return sim::SimPlatform::RenameFile(from, to, replaceExisting);
}

void WriteAheadSim::Check(FileHandle file, const char* call) {
    if (!pending_.empty() && file == pending_.front().file) {
        violations.push_back(std::string(call) + " on a file while a write to it is under way");
    }
}

// Compares the path with the one given at opening, character by character, so another spelling of
// the same file does not match.
void WriteAheadSim::CheckPath(const std::string& path, const char* call) {
    if (pending_.empty()) return;
    const auto known = paths_.find(pending_.front().file);
    if (known != paths_.end() && known->second == path) {
        violations.push_back(std::string(call) + " of " + path + " while a write to it is under way");
    }
}

// With fullPath "A:\out\" the file "A:\out\x.bin" matches, but "A:\out\sub\x.bin" does not, as a
// further backslash follows the directory; nor does the directory's own path. Without a backslash
// at the end, only the exact path matches.
bool WriteAheadSim::FillsUp(const std::string& path) const {
    if (fullPath.empty() || fullPath.back() != '\\') return path == fullPath;
    return path.size() > fullPath.size() && path.compare(0, fullPath.size(), fullPath) == 0 &&
           path.find('\\', fullPath.size()) == std::string::npos;
}

// Seeks and writes through the base class: this class's own Seek would record a violation when
// FinishWrite comes here with a second write still queued.
std::int32_t WriteAheadSim::Put(FileHandle file, const void* buffer, std::int32_t count) {
    const auto known = paths_.find(file);
    if (fullAt >= 0 && known != paths_.end() && FillsUp(known->second)) {
        const std::int64_t at = sim::SimPlatform::Seek(file, 0, SeekOrigin::Current);
        // A write that ends exactly at fullAt still succeeds. With fullAt 1000, 200 bytes at
        // position 900 do not fit: fits is 100, and with partly set those 100 are written. The
        // answer is then 100 with fallsShort and -1 without it. From a position past fullAt, fits
        // is 0 and nothing is written.
        if (at + count > fullAt) {
            const auto fits = static_cast<std::int32_t>(std::max<std::int64_t>(0, fullAt - at));
            const std::int32_t took = partly && fits > 0 ? sim::SimPlatform::Write(file, buffer, fits) : 0;
            // A negative fullAt switches the limit off, so later writes pass.
            if (once) fullAt = -1;
            return partly && fallsShort ? took : -1;
        }
    }
    return sim::SimPlatform::Write(file, buffer, count);
}

// Built at the first call and kept for the rest of the program, so all callers share one archive
// of 7501 entries.
const Bytes& ManyEntryArchive() {
    static const Bytes archive = [] {
        ZipBuilder builder;
        for (int i = 0; i < 5000; ++i) {
            // The lengths run from 0 to 40 and start over, so empty entries are among them.
            builder.Add("tiny/" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i % 41), 't'));
        }
        ZipEntrySpec big;
        big.name = kManyEntryBigName;
        big.data = PatternBytes(kManyEntryBigSize, 11);
        builder.Add(big);
        for (int i = 0; i < 2500; ++i) {
            ZipEntrySpec small;
            small.name = "small/" + std::to_string(i) + ".bin";
            // The remainder lies between 0 and 1200, which gives 300 to 1500 bytes; entry 100 gets
            // 3700 % 1201 = 97, so 397 bytes. The index as seed gives the entries different
            // contents.
            small.data = PatternBytes(300 + static_cast<std::size_t>(i * 37 % 1201), static_cast<std::uint32_t>(i));
            builder.Add(small);
        }
        return builder.Build();
    }();
    return archive;
}

// The log holds the order across all kinds, and each of its entries points by index into the list
// of its own kind.
std::vector<HostCall> CallsOf(const HostRecorder& host) {
    std::vector<HostCall> calls;
    calls.reserve(host.log.size());
    for (const LoggedCall& c : host.log) {
        switch (c.kind) {
        case LoggedCall::Kind::Progress: {
            const ProgressEvent& e = host.progress[c.index];
            calls.push_back({c.kind, e.code, e.number, e.text});
            break;
        }
        case LoggedCall::Kind::Message: {
            const MessageEvent& m = host.messages[c.index];
            calls.push_back({c.kind, m.code, 0, m.text});
            break;
        }
        case LoggedCall::Kind::Prompt: {
            const PromptEvent& p = host.prompts[c.index];
            // A null text becomes "(null)", which keeps it apart from an empty one in comparisons.
            // The question's total is not carried over.
            calls.push_back({c.kind, p.kind, p.number, p.text.value_or("(null)")});
            break;
        }
        case LoggedCall::Kind::Finding: {
            const FindingEvent& f = host.findings[c.index];
            calls.push_back({c.kind, f.code, f.volume, f.text});
            break;
        }
        }
    }
    return calls;
}

// The log has to go together with the lists, since its indexes would otherwise point at events
// that are gone.
void ClearCalls(HostRecorder& host) {
    host.progress.clear();
    host.messages.clear();
    host.prompts.clear();
    host.findings.clear();
    host.log.clear();
}

namespace {

std::string Describe(const HostCall& c) {
    std::ostringstream out;
    switch (c.kind) {
    case LoggedCall::Kind::Progress: out << "progress " << c.code << " (" << c.number << ")"; break;
    case LoggedCall::Kind::Message: out << "message " << c.code; break;
    case LoggedCall::Kind::Prompt: out << "question " << c.code << " (" << c.number << ")"; break;
    case LoggedCall::Kind::Finding: out << "finding " << c.code << " (volume " << c.number << ")"; break;
    }
    if (!c.text.empty()) out << " \"" << c.text << "\"";
    return out.str();
}

}  // namespace

// Compares the shared length first, so a differing call is reported before a differing count. Runs
// of 3 and 5 calls that agree in the first 3 give the count and call 3 of the longer one as the
// first missing.
std::string FirstDifference(const std::vector<HostCall>& seen, const std::vector<HostCall>& expected) {
    const std::size_t common = std::min(seen.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (!(seen[i] == expected[i])) {
            return "call " + std::to_string(i) + " is " + Describe(seen[i]) + " instead of " +
                   Describe(expected[i]);
        }
    }
    if (seen.size() != expected.size()) {
        return std::to_string(seen.size()) + " calls instead of " + std::to_string(expected.size()) +
               (seen.size() > common ? ", the first extra one " + Describe(seen[common])
                                     : ", the first missing one " + Describe(expected[common]));
    }
    return "";
}

std::string StoppedAfter(const std::vector<HostCall>& seen, const std::vector<HostCall>& complete,
                         std::size_t heard, std::int32_t errorCode) {
    if (heard > complete.size()) return "the complete run has only " + std::to_string(complete.size()) + " calls";
    std::vector<HostCall> expected(complete.begin(), complete.begin() + static_cast<std::ptrdiff_t>(heard));
    // The report's text is the message table's; only its code is held to.
    const std::string text = seen.size() == heard + 2 ? seen[heard].text : std::string();
    expected.push_back({LoggedCall::Kind::Message, errorCode, 0, text});
    // Progress codes reach the host as the kind plus one, hence the addition here and in
    // IsPieceCall.
    expected.push_back({LoggedCall::Kind::Progress, kProgressEnd + 1, 0, ""});
    return FirstDifference(seen, expected);
}

bool IsPieceCall(const HostCall& call) {
    return call.kind == LoggedCall::Kind::Progress && call.code == kProgressBytes + 1;
}

std::vector<std::size_t> PieceCalls(const std::vector<HostCall>& calls) {
    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (IsPieceCall(calls[i])) pieces.push_back(i);
    }
    return pieces;
}

// Adds up the numbers of the piece calls in 64 bits. A heard beyond the end counts the whole
// sequence.
std::int64_t PieceBytes(const std::vector<HostCall>& calls, std::size_t heard) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < heard && i < calls.size(); ++i) {
        if (IsPieceCall(calls[i])) sum += calls[i].number;
    }
    return sum;
}

// Needs ascending places, as PieceCalls returns them, and at least one at or after from, because
// the result is dereferenced without a check for the end. In {3, 7, 9}, both 4 and 7 give 7.
std::size_t FirstPieceFrom(const std::vector<std::size_t>& pieces, std::size_t from) {
    return *std::lower_bound(pieces.begin(), pieces.end(), from);
}

}  // namespace qzs::test
