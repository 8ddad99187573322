// The progress and question dispatchers and the rule by which a question is
// asked: a task-modal message box, or the host's PromptCallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"

namespace qzs {
namespace {

using test::HostRecorder;

// Each test gets a fresh platform and dispatcher. The platform is declared first because the
// dispatcher is constructed with it. A test adds a HostRecorder when it wants a host that listens;
// without one, no callback is registered.
class Callbacks : public ::testing::Test {
protected:
    sim::SimPlatform sim;
    TSpanning spanning{sim};
};

// The kinds 0 to 5 arrive as codes 1 to 6, and each carries its own number and text, so a mixed-up
// event would show.
TEST_F(Callbacks, ProgressGoesOutAsKindPlusOne) {
    HostRecorder host(spanning);
    for (std::int8_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(spanning.DoProgress(kind, 100 + kind, "text " + std::to_string(kind)), 0);
    }
    // The size is asserted, not just expected, because the loop below would index past the end if
    // an event were missing.
    ASSERT_EQ(host.progress.size(), 6u);
    for (std::int32_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(host.progress[kind].code, kind + 1);
        EXPECT_EQ(host.progress[kind].number, 100 + kind);
        EXPECT_EQ(host.progress[kind].text, "text " + std::to_string(kind));
    }
}

TEST_F(Callbacks, KindsOutsideTheListMakeNoCall) {
    HostRecorder host(spanning);
    // This host would cancel at any event, so an answer of 0 shows, along with the empty log, that
    // it was not called. The kinds tried are the neighbours of the valid range and the limits of
    // the 8-bit type.
    host.cancelWhen = [](const test::ProgressEvent&) { return std::uint8_t{1}; };
    for (std::int8_t kind : {-1, 6, 7, 127, -128}) EXPECT_EQ(spanning.DoProgress(kind, 1, ""), 0) << int(kind);
    EXPECT_TRUE(host.progress.empty());
}

TEST_F(Callbacks, TheCancelFlagComesBackAsTheHostLeftIt) {
    HostRecorder host(spanning);
    for (std::uint8_t flag : {0, 1, 2, 255}) {
        host.cancelWhen = [flag](const test::ProgressEvent&) { return flag; };
        // DoProgress hands back the raw flag, while Cancelled is true for exactly 1: flags of 2
        // and 255 come back unchanged and still cancel nothing.
        EXPECT_EQ(spanning.DoProgress(kProgressBytes, 8192, ""), flag);
        EXPECT_EQ(spanning.Cancelled(kProgressBytes, 8192, ""), flag == 1) << int(flag);
    }
    // The flag starts at 0 at every event: a host that sets nothing cancels nothing.
    host.cancelWhen = nullptr;
    EXPECT_EQ(spanning.DoProgress(kProgressBytes, 1, ""), 0);
}

// A number beyond 32 bits reaches the 32-bit callback as the largest it can
// hold, and the 64-bit callback whole; while the 64-bit one is registered,
// it takes every event, and its cancel counts.
TEST_F(Callbacks, SixtyFourBitNumbersAreSaturatedForTheThirtyTwoBitCallback) {
    HostRecorder host(spanning);
    // The values sit on both sides of the 32-bit limit: 2147483647 passes as it is, and 2147483648
    // is the first to be held down to it. Cutting 5000000000 to its low 32 bits would give
    // 705032704, which the comparison would catch.
    const std::int64_t numbers[] = {0, 8192, 2147483647, 2147483648, 5000000000, std::int64_t{1} << 62};
    for (std::int64_t n : numbers) spanning.DoProgress(kProgressTotalBytes, n, "");
    ASSERT_EQ(host.progress.size(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        EXPECT_EQ(host.progress[i].number, std::min<std::int64_t>(numbers[i], 2147483647)) << numbers[i];
    }

    // Static, because the lambda must convert to a plain function pointer and so cannot capture
    // anything. Statics outlive the test, hence the clear before use.
    static std::vector<std::pair<std::int32_t, std::int64_t>> wide;
    static std::uint8_t cancelWide = 0;
    wide.clear();
    const QzsProgress64Callback callback = [](std::int32_t code, const char*, std::int64_t number,
                                              std::uint8_t* cancel) {
        wide.emplace_back(code, number);
        *cancel = cancelWide;
    };
    spanning.SetCallback(QZS_CALLBACK_PROGRESS_64, reinterpret_cast<void*>(callback));
    // Emptied so that the check after the loop sees only events sent while both callbacks are
    // registered.
    host.progress.clear();
    for (std::int64_t n : numbers) spanning.DoProgress(kProgressTotalBytes, n, "");
    EXPECT_TRUE(host.progress.empty());
    ASSERT_EQ(wide.size(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        EXPECT_EQ(wide[i], std::make_pair(std::int32_t{QZS_PROGRESS_TOTAL_BYTES}, numbers[i]));
    }
    // The recorder sets no cancel of its own here, so a true answer can only come from the 64-bit
    // callback.
    cancelWide = 1;
    EXPECT_TRUE(spanning.Cancelled(kProgressBytes, 1, ""));
    cancelWide = 0;
    EXPECT_FALSE(spanning.Cancelled(kProgressBytes, 1, ""));

    // Removed, the 32-bit one hears of the events again.
    spanning.SetCallback(QZS_CALLBACK_PROGRESS_64, nullptr);
    // Again a number beyond 32 bits, to show that the limit applies once more after the switch
    // back.
    spanning.DoProgress(kProgressEntry, 3000000000, "big");
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0].number, 2147483647);
}

TEST_F(Callbacks, WithoutAProgressCallbackNothingCancels) {
    EXPECT_EQ(spanning.DoProgress(kProgressEntry, 5, "x"), 0);
    EXPECT_FALSE(spanning.Cancelled(kProgressEntry, 5, "x"));
}

TEST_F(Callbacks, DoPromptPassesItsArgumentsUnchanged) {
    EXPECT_EQ(spanning.DoPrompt(4, 2, 3, "A"), -1);  // no callback yet

    HostRecorder host(spanning);
    // The answer depends on the kind, so the results also show that the kind arrived and that the
    // host's answer is returned as given.
    host.answer = [](const test::PromptEvent& e) { return e.kind == 3 ? 4 : 7; };
    EXPECT_EQ(spanning.DoPrompt(4, 2, 3, "A"), 7);
    EXPECT_EQ(spanning.DoPrompt(3, 0, 0, nullptr), 4);
    // Unlike DoProgress, a prompt has no range check on its kind: -5 reaches the host, as do a
    // negative number and the largest total.
    EXPECT_EQ(spanning.DoPrompt(-5, -1, 0x7FFFFFFF, ""), 7);
    ASSERT_EQ(host.prompts.size(), 3u);
    EXPECT_EQ(host.prompts[0].kind, 4);
    EXPECT_EQ(host.prompts[0].number, 2);
    EXPECT_EQ(host.prompts[0].total, 3);
    EXPECT_EQ(host.prompts[0].text, "A");
    EXPECT_FALSE(host.prompts[1].text.has_value());  // null stays null
    EXPECT_EQ(host.prompts[2].kind, -5);
    EXPECT_EQ(host.prompts[2].number, -1);
    EXPECT_EQ(host.prompts[2].total, 0x7FFFFFFF);
    EXPECT_EQ(host.prompts[2].text, "");
}

TEST_F(Callbacks, WithMessageBoxesOnTheHostIsNeverAsked) {
    HostRecorder host(spanning);
    // The host would answer 1 and the box answers 4, so the result tells which of them was asked.
    host.answer = [](const test::PromptEvent&) { return 1; };
    sim.boxAnswer = [](const sim::ShownBox&) { return 4; };
    struct Case {
        std::uint32_t style;
        std::uint32_t shown;
    };
    // The second value is the style the box must appear with, which has the task-modal bit 0x2000
    // set: 0x0001 becomes 0x2001.
    const std::vector<Case> cases = {
        {kStyleOverwrite, 0x2133},
        {kStyleNoSpace, 0x2015},
        {kStyleInsertDisk, 0x2001},
        {kStyleInsertLast, 0x2011},
        {0x0001, 0x2001},  // task-modal is added to any style
        {0x0000, 0x2000},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that exactly one box is expected and it is at index 0.
        sim.boxes.clear();
        EXPECT_EQ(spanning.Ask(kPromptNotEnoughSpace, 1, 2, "A", "Box text\nline 2", "Caption", c.style), 4);
        ASSERT_EQ(sim.boxes.size(), 1u);
        EXPECT_EQ(sim.boxes[0].text, "Box text\nline 2");
        EXPECT_EQ(sim.boxes[0].caption, "Caption");
        EXPECT_EQ(sim.boxes[0].style, c.shown);
    }
    EXPECT_TRUE(host.prompts.empty());

    // A box that cannot appear answers 0.
    sim.boxAnswer = nullptr;
    EXPECT_EQ(spanning.Ask(kPromptInsertLastDisk, 0, 1, "A", "", "", kStyleInsertLast), 0);
    EXPECT_EQ(sim.boxes.back().text, "");
    EXPECT_TRUE(host.prompts.empty());
}

TEST_F(Callbacks, WithMessageBoxesOffTheHostGetsTheRawArguments) {
    spanning.UseMessageBoxes = false;
    // With boxes off and no host registered there is nobody to ask, and the answer is -1, as from
    // DoPrompt.
    EXPECT_EQ(spanning.Ask(kPromptInsertVolumeOf, 2, 3, "A", "box", "caption", kStyleInsertDisk), -1);

    HostRecorder host(spanning);
    host.answer = [](const test::PromptEvent&) { return 2; };
    EXPECT_EQ(spanning.Ask(kPromptInsertVolumeOf, 2, 3, "A", "box", "caption", kStyleInsertDisk), 2);
    EXPECT_EQ(spanning.Ask(kPromptNotEnoughSpace, 0, 0, nullptr, "box", "caption", kStyleNoSpace), 2);
    // The box text, caption and style passed above are dropped: no box appeared, and the host
    // received only the first four arguments.
    EXPECT_TRUE(sim.boxes.empty());
    ASSERT_EQ(host.prompts.size(), 2u);
    EXPECT_EQ(host.prompts[0].kind, 4);
    EXPECT_EQ(host.prompts[0].number, 2);
    EXPECT_EQ(host.prompts[0].total, 3);
    EXPECT_EQ(host.prompts[0].text, "A");
    EXPECT_FALSE(host.prompts[1].text.has_value());
}

// A host that removes its progress callback from inside the first event.
TSpanning* gRemoving = nullptr;
int gRemovingCalls = 0;
// A plain function has no access to the fixture, so it finds the dispatcher through gRemoving,
// which the test must set before the first event.
void QZS_CALL RemoveItself(std::int32_t, const char*, std::int32_t, std::uint8_t*) {
    ++gRemovingCalls;
    gRemoving->SetCallback(QZS_CALLBACK_PROGRESS, nullptr);
}

TEST_F(Callbacks, ACallbackRemovedDuringAnEventTakesEffectAtTheNext) {
    // Both globals are set anew, since the pointer refers to this test's own fixture and the count
    // would carry over if the test were repeated.
    gRemoving = &spanning;
    gRemovingCalls = 0;
    spanning.SetCallback(QZS_CALLBACK_PROGRESS, reinterpret_cast<void*>(&RemoveItself));
    spanning.DoProgress(kProgressBytes, 1, "");
    // The first event ran the callback, which removed itself; this second one finds none, so the
    // count stays at 1.
    spanning.DoProgress(kProgressBytes, 1, "");
    EXPECT_EQ(gRemovingCalls, 1);
}

}  // namespace
}  // namespace qzs
