// fork() while the library-wide object runs a Span on real files. However
// often and wherever the process forks (from another thread, or from a
// callback of the Span itself), the child starts clean: nothing held back,
// no writer, none of the parent's files; it can span and join at once, and
// it does not hang. The parent's Span goes on untouched, and its set is
// whole and right.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boundary/TSpanning.h"
#include "media/VolumeNaming.h"
#include "support/SpanSetCheck.h"
#include "support/ZipBuilder.h"
#include "unit/platform/RealFiles.h"
#include "unit/platform/TempDirectory.h"

namespace qzs::test {
namespace {

constexpr std::int32_t kVolumeSize = 3 << 20;
constexpr std::int32_t kChildVolumeSize = 20000;

// About 20 MB over seven volumes: large entries and many small ones, so
// that batches go out in the background and notices are held back.
const Bytes& LargeArchive() {
    static const Bytes archive = [] {
        ZipBuilder builder;
        for (int i = 0; i < 4000; ++i) {
            ZipEntrySpec e;
            e.name = "small/" + std::to_string(i) + ".bin";
            e.data = PatternBytes(static_cast<std::size_t>(300 + i % 900), static_cast<std::uint32_t>(i));
            builder.Add(e);
            if (i % 500 == 0) {
                ZipEntrySpec large;
                large.name = "large/" + std::to_string(i) + ".bin";
                large.data = PatternBytes(2 << 20, static_cast<std::uint32_t>(i));
                builder.Add(large);
            }
        }
        return builder.Build();
    }();
    return archive;
}

const Bytes& SmallArchive() {
    static const Bytes archive = [] {
        ZipBuilder builder;
        for (int i = 0; i < 20; ++i) {
            ZipEntrySpec e;
            e.name = "child/" + std::to_string(i) + ".bin";
            e.data = PatternBytes(5000, static_cast<std::uint32_t>(i + 1000));
            builder.Add(e);
        }
        return builder.Build();
    }();
    return archive;
}

std::vector<Bytes> Volumes(const std::string& stem) {
    std::vector<Bytes> volumes;
    for (int v = 0; v < 999; ++v) {
        const std::string name = stem + VolumeDigits(v) + ".zip";
        if (!std::filesystem::exists(name)) break;
        volumes.push_back(ReadFile(name));
    }
    return volumes;
}

// The process that runs the test; the callbacks do nothing in a child.
pid_t gParent = 0;
std::atomic<int> gEvents{0};
// Set by a test to act at a given event of the parent's Span.
std::function<void(int)> gAtEvent;

void QZS_CALL OnProgress(std::int32_t, const char*, std::int32_t, std::uint8_t*) {
    if (::getpid() != gParent) return;
    const int event = ++gEvents;
    if (gAtEvent) gAtEvent(event);
}

void QZS_CALL OnMessage(std::int32_t, const char*) {}

// What a child does with the library, as its exit status: 0 when it could
// span a small archive and join the set back at once.
int UseTheLibraryInTheChild(const std::string& directory) {
    TSpanning& library = TheSpanning();
    const std::string source = directory + "/child-source.zip";
    WriteFile(source, SmallArchive());
    const std::string stem = directory + "/child";
    if (library.Span(source.c_str(), (stem + ".zip").c_str()) != QZS_RESULT_OK) return 2;
    const std::vector<Bytes> volumes = Volumes(stem);
    if (volumes.size() < 3 || !CheckSpanSet(SmallArchive(), volumes, kChildVolumeSize).problems.empty()) return 3;
    const std::string last = stem + VolumeDigits(static_cast<std::int32_t>(volumes.size() - 1)) + ".zip";
    const std::string joined = directory + "/child-joined.zip";
    if (library.UnSpan(last.c_str(), joined.c_str()) != QZS_RESULT_OK) return 4;
    if (ReadFile(joined) != SmallArchive()) return 5;
    if (!library.IsLast(joined.c_str())) return 6;
    return 0;
}

// Waits for a child; its exit status, or -1 (after killing it) when it has
// not ended within the time given.
int WaitForChild(pid_t child, std::chrono::seconds patience = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
        if (ended < 0 || std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class PosixForkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        gParent = ::getpid();
        gEvents = 0;
        gAtEvent = nullptr;
        source = dir / "source.zip";
        WriteFile(source, LargeArchive());
        TSpanning& library = TheSpanning();
        const std::uint8_t no = 0;
        library.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
        library.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &kVolumeSize);
        library.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&OnProgress));
        library.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage));
    }

    void TearDown() override {
        TSpanning& library = TheSpanning();
        library.SetCallback(QZS_CALLBACK_PROGRESS, nullptr);
        library.SetCallback(QZS_CALLBACK_MESSAGE, nullptr);
        const std::int32_t none = 0;
        library.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &none);
        gAtEvent = nullptr;
    }

    // A child for the n-th fork: a directory of its own, where it uses the
    // library; the parent's settings carry over, but not its volume size.
    std::string ChildDirectory(int n) {
        const std::string child = dir / ("child" + std::to_string(n));
        std::filesystem::create_directory(child);
        return child;
    }

    [[noreturn]] static void RunChild(const std::string& directory) {
        const std::int32_t size = kChildVolumeSize;
        TheSpanning().SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &size);
        ::_exit(UseTheLibraryInTheChild(directory));
    }

    // The parent's Span and its set, which must be the source's.
    void SpanAndCheck(const std::string& name) {
        const std::string stem = dir / name;
        EXPECT_EQ(TheSpanning().Span(source.c_str(), (stem + ".zip").c_str()), QZS_RESULT_OK);
        const std::vector<Bytes> volumes = Volumes(stem);
        EXPECT_EQ(volumes.size(), 7u);
        EXPECT_EQ(CheckSpanSet(LargeArchive(), volumes, kVolumeSize).problems, std::vector<std::string>{});
    }

    TempDirectory dir;
    std::string source;
};

TEST_F(PosixForkTest, AChildForkedByAnotherThreadStartsCleanAndTheParentsSetStaysWhole) {
    // Each round spans the large archive while another thread forks at
    // events spread over it: some while the Span waits in its callback
    // (with output held back or being written), the others while it runs
    // on, wherever it is then.
    const int kRounds = 6;
    const int kForksPerRound = 8;
    const int total = [&] {
        gEvents = 0;
        SpanAndCheck("count");
        return gEvents.load();
    }();
    ASSERT_GT(total, 1000);

    std::vector<int> statuses;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        gEvents = 0;
        std::mutex lock;
        std::condition_variable changed;
        int waitingAt = -1;  // the event the Span waits at, for a fork
        bool forked = false;
        std::vector<int> at;
        for (int f = 0; f < kForksPerRound; ++f) at.push_back((total * (2 * f + 1) + round * 97) / (2 * kForksPerRound));
        const auto waits = [&](int f) { return (f + round) % 2 == 0; };
        gAtEvent = [&](int event) {
            for (int f = 0; f < kForksPerRound; ++f) {
                if (event != at[static_cast<std::size_t>(f)] || !waits(f)) continue;
                std::unique_lock<std::mutex> held(lock);
                waitingAt = event;
                forked = false;
                changed.notify_all();
                changed.wait(held, [&] { return forked; });
                waitingAt = -1;
            }
        };
        std::vector<pid_t> children;
        std::thread forker([&] {
            for (int f = 0; f < kForksPerRound; ++f) {
                const int event = at[static_cast<std::size_t>(f)];
                const std::string childDir = ChildDirectory(round * kForksPerRound + f);
                if (waits(f)) {
                    std::unique_lock<std::mutex> held(lock);
                    changed.wait(held, [&] { return waitingAt == event; });
                } else {
                    while (gEvents.load() < event) std::this_thread::yield();
                }
                const pid_t child = ::fork();
                if (child == 0) RunChild(childDir);
                children.push_back(child);
                if (waits(f)) {
                    const std::lock_guard<std::mutex> held(lock);
                    forked = true;
                    changed.notify_all();
                }
            }
        });
        SpanAndCheck("round" + std::to_string(round));
        forker.join();
        gAtEvent = nullptr;
        for (const pid_t child : children) statuses.push_back(child > 0 ? WaitForChild(child) : -2);
        if (HasFailure()) break;
    }
    EXPECT_EQ(statuses, std::vector<int>(statuses.size(), 0)) << "a child failed (2-6), was killed (100+) or hung (-1)";
    EXPECT_EQ(statuses.size(), static_cast<std::size_t>(kRounds * kForksPerRound));
}

TEST_F(PosixForkTest, ASpanGoingOnInAChildForkedByItsCallbackTouchesNoneOfTheParentsFiles) {
    // The callback forks; in the child it returns into the Span, which must
    // fail there without writing, cutting, dating or deleting anything of
    // the parent's, and the child can then use the library afresh.
    const int total = [&] {
        gEvents = 0;
        SpanAndCheck("count");
        return gEvents.load();
    }();
    std::vector<pid_t> children;
    std::vector<std::string> childDirs;
    const std::vector<int> at{total / 9, total / 3, total / 2, total * 4 / 5, total - 2};
    gEvents = 0;
    gAtEvent = [&](int event) {
        for (const int when : at) {
            if (event != when) continue;
            childDirs.push_back(ChildDirectory(static_cast<int>(childDirs.size())));
            const pid_t child = ::fork();
            if (child == 0) gParent = -1;  // the child's own Span is no parent's
            if (child == 0) return;
            children.push_back(child);
        }
    };
    const std::string stem = dir / "forked";
    const std::int32_t result = TheSpanning().Span(source.c_str(), (stem + ".zip").c_str());
    if (gParent == -1) {
        // The child, back from its Span.
        // It fails at its next write, or ends at once when nothing was
        // left to write.
        if (result != QZS_RESULT_FAILED && result != QZS_RESULT_OK) ::_exit(7);
        RunChild(childDirs.back());
    }
    gAtEvent = nullptr;
    EXPECT_EQ(result, QZS_RESULT_OK);
    std::vector<int> statuses;
    for (const pid_t child : children) statuses.push_back(WaitForChild(child));
    EXPECT_EQ(statuses, std::vector<int>(at.size(), 0)) << "a child's Span gave another result (7), a child failed (2-6) or hung (-1)";
    const std::vector<Bytes> volumes = Volumes(stem);
    EXPECT_EQ(volumes.size(), 7u);
    EXPECT_EQ(CheckSpanSet(LargeArchive(), volumes, kVolumeSize).problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace qzs::test
