// One operation at a time. Span and UnSpan called from inside a callback of
// the operation in progress, or from another thread while it runs, are
// refused at once with a message of their own, and the operation in
// progress goes on as if they had never been made: the host hears the same
// calls (the refusals aside) and the files end the same. IsLast from a
// callback answers as it would on its own, and leaves the operation alone.
// Under the sanitizers none of this may raise a report.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "media/VolumeNaming.h"
#include "support/WriteAheadSim.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

constexpr const char* kJoined = "C:\\out\\joined.zip";
// A complete archive of its own, for calls made while an operation runs.
constexpr const char* kOtherArchive = "C:\\other.zip";

// Entries enough for three floppies, many of them small, so that each kind
// of callback is called often while output is held back.
Bytes FloppySetArchive() {
    ZipBuilder builder;
    for (int i = 0; i < 300; ++i) {
        ZipEntrySpec e;
        e.name = "part/" + std::to_string(i) + ".bin";
        e.data = PatternBytes(i % 10 == 0 ? 90000 : 700 + static_cast<std::size_t>(i) * 13, static_cast<std::uint32_t>(i));
        builder.Add(e);
    }
    return builder.Build();
}

enum class Outer { Span, UnSpan };
enum class From { Progress, Message, Prompt };
enum class Inner { Span, UnSpan, IsLast };

struct OuterRun {
    std::int32_t result = 0;
    std::vector<HostCall> calls;
    std::vector<Bytes> files;
};

class OneOperationAtATimeTest : public SpanMachine<> {
protected:
    void SetUp() override {
        PutSource(FloppySetArchive());
        sim.PutFile(kOtherArchive, TwoEntryArchive());
        sim.MakeDirectory("C:\\out");
        // The set the joins read, on floppies of their own.
        ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
        set = inserted;
        ASSERT_EQ(set.size(), 3u);
    }

    // The host's answer in a join: the disk asked for goes in.
    std::int32_t SwapIn(const PromptEvent& e) {
        if (e.kind == kPromptInsertLastDisk) {
            sim.Insert('A', set.back());
        } else if (e.kind == kPromptInsertVolumeOf && e.number >= 1 && static_cast<std::size_t>(e.number) <= set.size()) {
            sim.Insert('A', set[static_cast<std::size_t>(e.number - 1)]);
        } else {
            return kAnswerCancel;
        }
        return kAnswerOk;
    }

    // The outer operation from scratch, with `nest` called from inside the
    // callbacks of one kind (messages: status texts only).
    OuterRun RunOuter(Outer outer, From from, const std::function<void()>& nest) {
        inserted.clear();
        sim.Eject('A');
        if (outer == Outer::UnSpan) {
            sim.DeleteFile(kJoined);
            sim.Insert('A', set.front());  // the join must ask for the last disk
        }
        ClearCalls(host);
        host.cancelWhen = [&](const ProgressEvent&) {
            if (from == From::Progress) nest();
            return std::uint8_t{0};
        };
        host.onMessage = [&](const MessageEvent& m) {
            if (from == From::Message && m.code == 0) nest();
        };
        host.answer = [&](const PromptEvent& e) {
            if (from == From::Prompt) nest();
            return outer == Outer::Span ? Answer(e) : SwapIn(e);
        };
        OuterRun run;
        run.result = outer == Outer::Span ? SpanTo(kFloppyTarget) : spanning.UnSpan(kFloppyTarget, kJoined);
        host.cancelWhen = nullptr;
        host.onMessage = nullptr;
        host.answer = [this](const PromptEvent& e) { return Answer(e); };
        run.calls = CallsOf(host);
        if (outer == Outer::Span) {
            run.files = FloppyVolumes();
        } else if (auto joined = sim.FileContent(kJoined)) {
            run.files.push_back(*joined);
        }
        ExpectCleanEnd();
        return run;
    }

    // The calls without the refusals with code.
    static std::vector<HostCall> Without(const std::vector<HostCall>& calls, std::int32_t code) {
        std::vector<HostCall> kept;
        for (const HostCall& c : calls) {
            if (!(c.kind == LoggedCall::Kind::Message && c.code == code)) kept.push_back(c);
        }
        return kept;
    }

    static std::size_t Count(const std::vector<HostCall>& calls, std::int32_t code) {
        return calls.size() - Without(calls, code).size();
    }

    std::vector<sim::DiskId> set;
};

TEST_F(OneOperationAtATimeTest, CallsFromInsideACallbackAreRefusedOrAnsweredAndTheOperationGoesOn) {
    const struct {
        Outer outer;
        const char* name;
    } outers[] = {{Outer::Span, "Span"}, {Outer::UnSpan, "UnSpan"}};
    const struct {
        From from;
        const char* name;
    } froms[] = {{From::Progress, "progress"}, {From::Message, "message"}, {From::Prompt, "question"}};
    const struct {
        Inner inner;
        const char* name;
    } inners[] = {{Inner::Span, "Span"}, {Inner::UnSpan, "UnSpan"}, {Inner::IsLast, "IsLast"}};

    for (const auto& outer : outers) {
        const OuterRun plain = RunOuter(outer.outer, From::Progress, [] {});
        ASSERT_EQ(plain.result, QZS_RESULT_OK);
        for (const auto& from : froms) {
            for (const auto& inner : inners) {
                SCOPED_TRACE(std::string(inner.name) + " from a " + from.name + " callback of " + outer.name);
                std::size_t made = 0;
                std::vector<std::int32_t> results;
                const OuterRun run = RunOuter(outer.outer, from.from, [&] {
                    // Not from inside the refusal's own report.
                    ++made;
                    switch (inner.inner) {
                        case Inner::Span:
                            results.push_back(spanning.Span(kOtherArchive, "D:\\sets\\nested.zip"));
                            break;
                        case Inner::UnSpan:
                            results.push_back(spanning.UnSpan(kFloppyTarget, "C:\\out\\nested.zip"));
                            break;
                        case Inner::IsLast:
                            results.push_back(spanning.IsLast(kOtherArchive) ? 1 : 0);
                            break;
                    }
                });
                ASSERT_GT(made, 0u) << "no callback of that kind was made";
                EXPECT_EQ(run.result, plain.result);
                EXPECT_TRUE(run.files == plain.files) << "the operation's files differ";
                EXPECT_EQ(FirstDifference(Without(run.calls, msg::kOperationInProgress), plain.calls), "");
                const bool answered = inner.inner == Inner::IsLast;
                EXPECT_EQ(results, std::vector<std::int32_t>(made, answered ? 1 : QZS_RESULT_FAILED));
                EXPECT_EQ(Count(run.calls, msg::kOperationInProgress), answered ? 0u : made);
                EXPECT_FALSE(sim.Exists("D:\\sets\\nested.zip"));
                EXPECT_FALSE(sim.Exists("C:\\out\\nested.zip"));
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(OneOperationAtATimeTest, IsLastFromAQuestionSeesTheDiskInsertedAndReportsToTheHost) {
    // A host that checks the disk it was asked for before it answers, and
    // names a file that is not there.
    std::vector<bool> answers;
    host.answer = [&](const PromptEvent& e) {
        const std::int32_t answer = SwapIn(e);
        answers.push_back(spanning.IsLast(kFloppyTarget));
        answers.push_back(spanning.IsLast("C:\\missing.zip"));
        return answer;
    };
    sim.Insert('A', set.front());
    ClearCalls(host);
    EXPECT_EQ(spanning.UnSpan(kFloppyTarget, kJoined), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent(kJoined), FloppySetArchive());
    ASSERT_GE(answers.size(), 4u);
    // The last disk first, then the others.
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[2]);
    for (std::size_t i = 1; i < answers.size(); i += 2) EXPECT_FALSE(answers[i]);
    EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>(answers.size() / 2, msg::kCouldNotOpenZipFile));
    ExpectCleanEnd();
}

TEST_F(OneOperationAtATimeTest, CallsFromAnotherThreadWhileAnOperationRunsAreRefused) {
    // At one of the operation's events, another thread makes every call
    // while the operation waits for it: all are refused, and the operation
    // goes on as if none had been made.
    const OuterRun plain = RunOuter(Outer::Span, From::Progress, [] {});
    ASSERT_EQ(plain.result, QZS_RESULT_OK);
    std::int32_t spanResult = 0;
    std::int32_t unspanResult = 0;
    bool isLast = true;
    std::size_t events = 0;
    const std::int32_t volumeSize = 1000;
    const OuterRun run = RunOuter(Outer::Span, From::Progress, [&] {
        if (++events != 40) return;
        std::thread other([&] {
            spanResult = spanning.Span(kOtherArchive, "D:\\sets\\other.zip");
            unspanResult = spanning.UnSpan(kFloppyTarget, "C:\\out\\other.zip");
            isLast = spanning.IsLast(kOtherArchive);
            spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
            spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, "other");
        });
        other.join();
    });
    EXPECT_EQ(spanResult, QZS_RESULT_FAILED);
    EXPECT_EQ(unspanResult, QZS_RESULT_FAILED);
    EXPECT_FALSE(isLast);
    EXPECT_EQ(spanning.MaxVolumeSize, 0);
    EXPECT_EQ(spanning.MessageCaption, "QuirnZip");
    EXPECT_EQ(Count(run.calls, msg::kOperationInAnotherThread), 5u);
    EXPECT_EQ(run.result, plain.result);
    EXPECT_TRUE(run.files == plain.files) << "the operation's files differ";
    EXPECT_EQ(FirstDifference(Without(run.calls, msg::kOperationInAnotherThread), plain.calls), "");
    EXPECT_FALSE(sim.Exists("D:\\sets\\other001.zip"));
}

// Counters for the settings race below, called from both threads at once.
std::atomic<int> gRefusals{0};
void QZS_CALL CountRefusals(std::int32_t code, const char*) {
    if (code == msg::kOperationInAnotherThread) ++gRefusals;
}

TEST_F(OneOperationAtATimeTest, SettingsWrittenFromAnotherThreadNeverStopAnOperationOrChangeUnderIt) {
    // One thread writes settings without pause (the values they already
    // have) while the other runs operation after operation: a setting is
    // written between operations, never during one, and an operation that
    // starts while one is being written waits for it, and is not refused.
    spanning.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&CountRefusals));
    spanning.SetCallback(QZS_CALLBACK_PROGRESS, nullptr);
    spanning.SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    const std::int32_t volumeSize = 400000;
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, volumeSize);
    gRefusals = 0;
    std::atomic<bool> done{false};
    std::size_t writes = 0;
    std::thread writer([&] {
        while (!done) {
            spanning.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &volumeSize);
            spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, "QuirnZip");
            spanning.SetCallback(QZS_CALLBACK_MESSAGE, reinterpret_cast<void*>(&CountRefusals));
            ++writes;
        }
    });
    std::vector<std::int32_t> results;
    for (int i = 0; i < 8; ++i) {
        for (int v = 0; v < 20; ++v) sim.DeleteFile("D:\\sets\\backup" + VolumeDigits(v) + ".zip");
        results.push_back(SpanTo(kNumberedTarget));
        EXPECT_EQ(CheckSpanSet(FloppySetArchive(), NumberedVolumes(), volumeSize).problems,
                  std::vector<std::string>{});
    }
    done = true;
    writer.join();
    EXPECT_EQ(results, std::vector<std::int32_t>(8, QZS_RESULT_OK));
    EXPECT_GT(writes, 0u);
    EXPECT_GT(gRefusals.load(), 0) << "no setting came while an operation ran";
}

}  // namespace
}  // namespace qzs::test
