// Output batches written by the POSIX writer thread while the copy goes on,
// on real files: a set of several volumes spanned and joined back, a
// volume write that the system refuses past a size, and a cancel while a
// batch is under way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/posix/PosixPlatform.h"
#include "support/SpanSetCheck.h"
#include "support/WriteAheadSim.h"
#include "unit/platform/RealFiles.h"
#include "unit/platform/TempDirectory.h"

namespace qzs::test {
namespace {

constexpr std::int32_t kVolumeSize = 2500000;

// The POSIX platform, noting every write it takes on in the background.
class NotingPosix : public posix::PosixPlatform {
public:
    std::function<std::size_t()> clock;
    std::vector<BegunWrite> begun;

    FileHandle CreateReadWrite(const std::string& path) override {
        const FileHandle file = posix::PosixPlatform::CreateReadWrite(path);
        if (file != kNoFile) paths_[file] = path;
        return file;
    }
    bool BeginWrite(FileHandle file, const void* buffer, std::int32_t count) override {
        // Taken before the write begins, while the file may still be used;
        // behind a write under way, where that one will end.
        const std::int64_t at = underWay_ != 0 ? begun.back().at + begun.back().count
                                               : posix::PosixPlatform::Seek(file, 0, SeekOrigin::Current);
        if (!posix::PosixPlatform::BeginWrite(file, buffer, count)) return false;
        begun.push_back({paths_[file], at, count, clock ? clock() : 0});
        ++underWay_;
        return true;
    }
    std::int32_t FinishWrite() override {
        if (underWay_ != 0) --underWay_;
        return posix::PosixPlatform::FinishWrite();
    }

private:
    std::map<FileHandle, std::string> paths_;
    int underWay_ = 0;  // writes begun and not finished
};

// A limit on the size of every file this process writes, with the signal
// that would end the process ignored: a write past it writes what fits and
// then fails. Both are restored on leaving.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return set_; }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
    bool set_ = false;
};

struct PosixRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::vector<Bytes> volumes;
    std::vector<BegunWrite> begun;
};

class WriteAheadPosixTest : public ::testing::Test {
protected:
    WriteAheadPosixTest() {
        const std::uint8_t no = 0;
        spanning.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
        const std::int32_t limit = kVolumeSize;
        spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &limit);
        platform.clock = [this] { return host.log.size(); };
        source = dir / "source.zip";
        WriteFile(source, ManyEntryArchive());
        std::filesystem::create_directory(dir / "out");
    }

    std::string VolumePath(std::size_t v) const {
        return dir / ("out/set00" + std::to_string(v + 1) + ".zip");
    }

    PosixRun SpanOnce() {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        ClearCalls(host);
        platform.begun.clear();
        PosixRun run;
        run.result = spanning.Span(source.c_str(), (dir / "out/set.zip").c_str());
        run.calls = CallsOf(host);
        for (std::size_t v = 0; std::filesystem::exists(VolumePath(v)); ++v) run.volumes.push_back(ReadFile(VolumePath(v)));
        run.begun = platform.begun;
        EXPECT_EQ(spanning.InputFile, kNoFile);
        EXPECT_EQ(spanning.OutputFile, kNoFile);
        return run;
    }

    void RunComplete() {
        full = SpanOnce();
        ASSERT_EQ(full.result, QZS_RESULT_OK);
        ASSERT_GE(full.begun.size(), 4u) << "the archive must fill several batches";
        pieces = PieceCalls(full.calls);
        for (const Bytes& v : full.volumes) fullStream.insert(fullStream.end(), v.begin(), v.end());
    }

    std::size_t FirstPieceOf(std::size_t batch) const {
        return FirstPieceFrom(pieces, full.begun[batch].heardBefore);
    }
    // The volumes laid end to end are the first bytes of the complete run's.
    void ExpectCompletePrefix(const std::vector<Bytes>& volumes, std::int64_t bytes) {
        Bytes stream;
        for (const Bytes& v : volumes) stream.insert(stream.end(), v.begin(), v.end());
        EXPECT_EQ(static_cast<std::int64_t>(stream.size()), bytes);
        ASSERT_LE(stream.size(), fullStream.size());
        EXPECT_TRUE(std::equal(stream.begin(), stream.end(), fullStream.begin()));
        for (std::size_t v = 0; v + 1 < volumes.size(); ++v) EXPECT_EQ(volumes[v].size(), full.volumes[v].size());
    }

    TempDirectory dir;
    NotingPosix platform;
    TSpanning spanning{platform};
    HostRecorder host{spanning};
    std::string source;
    PosixRun full;
    Bytes fullStream;
    std::vector<std::size_t> pieces;
};

TEST_F(WriteAheadPosixTest, ASetSpannedAndJoinedThroughTheWriterThreadIsTheArchive) {
    ASSERT_FALSE(dir.path().empty());
    RunComplete();
    EXPECT_TRUE(host.Errors().empty());
    ASSERT_EQ(full.volumes.size(), 3u);
    const auto check = CheckSpanSet(ManyEntryArchive(), full.volumes, kVolumeSize);
    EXPECT_EQ(check.problems, std::vector<std::string>{});
    EXPECT_EQ(PieceBytes(full.calls, full.calls.size()), static_cast<std::int64_t>(fullStream.size()));

    platform.begun.clear();
    ClearCalls(host);
    const std::string joined = dir / "joined.zip";
    ASSERT_EQ(spanning.UnSpan(VolumePath(2).c_str(), joined.c_str()), QZS_RESULT_OK);
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_GE(platform.begun.size(), 4u);
    EXPECT_TRUE(ReadFile(joined) == ManyEntryArchive()) << "the join is not the archive";
    EXPECT_EQ(spanning.OutputFile, kNoFile);
}

TEST_F(WriteAheadPosixTest, AVolumeWriteRefusedInTheBackgroundFailsAtItsOwnPiece) {
    ASSERT_FALSE(dir.path().empty());
    RunComplete();
    // The system takes no file past the middle of the last batch written
    // ahead to the first volume (the third batch or so).
    std::size_t last = 0;
    while (last + 1 < full.begun.size() && full.begun[last + 1].path == VolumePath(0)) ++last;
    ASSERT_GE(last, 1u);
    const BegunWrite& batch = full.begun[last];
    const std::int64_t limit = batch.at + batch.count / 2;
    PosixRun failed;
    {
        const FileSizeLimit fileSize(static_cast<rlim_t>(limit));
        ASSERT_TRUE(fileSize.Set());
        failed = SpanOnce();
    }
    EXPECT_EQ(failed.result, QZS_RESULT_FAILED);
    ASSERT_GE(failed.calls.size(), 3u);
    const std::size_t heard = failed.calls.size() - 2;
    EXPECT_EQ(StoppedAfter(failed.calls, full.calls, heard, msg::kWriteError), "");
    // The failing piece is heard last; the volume holds every piece before
    // it and what of it fitted.
    ASSERT_TRUE(IsPieceCall(failed.calls[heard - 1]));
    const std::int64_t before = PieceBytes(failed.calls, heard - 1);
    EXPECT_LE(before, limit);
    EXPECT_GT(before + failed.calls[heard - 1].number, limit);
    ASSERT_EQ(failed.volumes.size(), 1u);
    ExpectCompletePrefix(failed.volumes, limit);

    // The writer and the library are fit for the next run.
    const PosixRun again = SpanOnce();
    EXPECT_EQ(again.result, QZS_RESULT_OK);
    EXPECT_EQ(FirstDifference(again.calls, full.calls), "");
    EXPECT_TRUE(again.volumes == full.volumes);
}

TEST_F(WriteAheadPosixTest, ACancelWhileABatchIsWrittenLeavesExactlyThePiecesHeard) {
    ASSERT_FALSE(dir.path().empty());
    RunComplete();
    // The middle of a batch written ahead on the first and on the second
    // volume, and the first piece of one.
    std::set<std::size_t> at;
    for (const std::size_t batch : {std::size_t{1}, std::size_t{3}}) {
        at.insert(*std::lower_bound(pieces.begin(), pieces.end(), (FirstPieceOf(batch) + FirstPieceOf(batch + 1)) / 2));
    }
    at.insert(FirstPieceOf(2));
    for (const std::size_t call : at) {
        SCOPED_TRACE("cancel at call " + std::to_string(call));
        host.cancelWhen = [&](const ProgressEvent&) { return std::uint8_t{host.log.size() == call + 1}; };
        const PosixRun run = SpanOnce();
        host.cancelWhen = nullptr;
        EXPECT_EQ(run.result, QZS_RESULT_FAILED);
        EXPECT_EQ(StoppedAfter(run.calls, full.calls, call + 1, msg::kUserCanceled), "");
        ExpectCompletePrefix(run.volumes, PieceBytes(full.calls, call + 1));
    }
}

}  // namespace
}  // namespace qzs::test
