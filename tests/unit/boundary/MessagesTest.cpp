// Message texts and their fallbacks, the exception's text, the reports, and
// the three failure handlers that turn a failure into a result code.
#include <gtest/gtest.h>

#include <stdexcept>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"
#include "support/HostRecorder.h"

namespace qzs {
namespace {

using test::HostRecorder;

class Messages : public ::testing::Test {
protected:
    sim::SimPlatform sim;
    TSpanning spanning{sim};
};

// The default is used both when the table has no entry and when its entry is an empty text. The
// table's own text differs from the default given here, so the result shows which of the two was
// taken.
TEST_F(Messages, MessageTextFallsBackToTheDefaultWhenTheTableHasNoText) {
    EXPECT_EQ(spanning.MessageText(msg::kTransferringFile, "Copying: "), "Transfering file: ");
    sim.RemoveString(msg::kTransferringFile);
    EXPECT_EQ(spanning.MessageText(msg::kTransferringFile, "Copying: "), "Copying: ");
    sim.SetString(msg::kInsertLastDisk, "");
    EXPECT_EQ(spanning.MessageText(msg::kInsertLastDisk, "Please insert last disk in set"),
              "Please insert last disk in set");
    sim.SetString(msg::kInsertLastDisk, "Last one, please");
    EXPECT_EQ(spanning.MessageText(msg::kInsertLastDisk, "default"), "Last one, please");
}

TEST_F(Messages, ExceptionTextsAreFilledFromTheTable) {
    // Removed before the cases are built, so that both cases for 350 get the not-found text.
    sim.RemoveString(msg::kWriteError);
    struct Case {
        ExceptionSpanning e;
        MessageId id;
        std::string text;
    };
    // Each constructor form is covered: a number, a text, or no argument. An id without a table
    // entry, such as 999, still gives a usable exception, whose text names the id and ignores the
    // argument.
    const std::vector<Case> cases = {
        {ExceptionSpanning(sim, msg::kNthDiskInSet, 3), 378,
         "This is the 3th disk in a set,\nplease insert the last disk"},
        {ExceptionSpanning(sim, msg::kNotAValidDrive, std::string("1:\\")), 343, "Not a valid drive: 1:\\"},
        {ExceptionSpanning(sim, msg::kDriveNotDefined, std::string("Q:\\")), 344, "Drive Q:\\ is not defined"},
        {ExceptionSpanning(sim, msg::kUserCanceled), 347, "User canceled operation"},
        {ExceptionSpanning(sim, msg::kWriteError), 350, "Error: Can not find error resource string: 350"},
        // The not-found text has no placeholder to fill.
        {ExceptionSpanning(sim, msg::kWriteError, 7), 350, "Error: Can not find error resource string: 350"},
        {ExceptionSpanning(sim, 999, std::string("x")), 999, "Error: Can not find error resource string: 999"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.e.Id(), c.id);
        EXPECT_EQ(c.e.Message(), c.text);
        // The text from what() must match Message(), so a handler that knows only std::exception
        // sees the same words.
        EXPECT_STREQ(c.e.what(), c.text.c_str());
        EXPECT_EQ(c.e.HelpContext(), 0);
    }
    // Copies carry the same id and text.
    const ExceptionSpanning copy = cases[0].e;
    EXPECT_EQ(copy.Id(), 378);
    EXPECT_EQ(copy.Message(), cases[0].text);
}

TEST_F(Messages, RaiseThrowsTheExceptionOfTheId) {
    try {
        spanning.Raise(msg::kNthDiskInSet, 12);
        // Reached only if Raise returns. FAIL records the failure and leaves the test, so a
        // missing exception cannot pass unnoticed.
        FAIL();
    } catch (const ExceptionSpanning& e) {
        EXPECT_EQ(e.Id(), 378);
        EXPECT_EQ(e.Message(), "This is the 12th disk in a set,\nplease insert the last disk");
    }
}

TEST_F(Messages, ReportsReachTheMessageCallbackWithIdAndText) {
    HostRecorder host(spanning);
    spanning.ReportError(msg::kIncorrectDataAtEnd, "");
    // The second argument is appended to the table's text as it stands, so the caller supplies the
    // colon and space.
    spanning.ReportError(msg::kCouldNotOpenZipFile, ": C:\\x.zip");
    sim.RemoveString(msg::kCouldNotOpenZipFile);
    // With the table entry gone the report is still sent: the code stays 342 and only the text
    // changes to the not-found one.
    spanning.ReportError(msg::kCouldNotOpenZipFile, "");
    spanning.ReportException(ExceptionSpanning(sim, msg::kSeekError));
    // DoMessage does no table lookup. Code 0 marks a status text, and the text reaches the host
    // unchanged.
    spanning.DoMessage(0, "Copying: a.txt");
    ASSERT_EQ(host.messages.size(), 5u);
    EXPECT_EQ(host.messages[0].code, 264);
    EXPECT_EQ(host.messages[0].text, "Incorrect data at the end of the zipfile!");
    EXPECT_EQ(host.messages[1].text, "Could not open zip file: C:\\x.zip");
    EXPECT_EQ(host.messages[2].code, 342);
    EXPECT_EQ(host.messages[2].text, "Error: Can not find error resource string: 342");
    EXPECT_EQ(host.messages[3].code, 348);
    EXPECT_EQ(host.messages[3].text, "Seek error in input file");
    EXPECT_EQ(host.messages[4].code, 0);
    EXPECT_EQ(host.messages[4].text, "Copying: a.txt");
}

TEST_F(Messages, WithoutAMessageCallbackReportsGoNowhere) {
    spanning.ReportError(msg::kIncorrectDataAtEnd, "");
    spanning.DoMessage(0, "status");
    // The result code does not depend on the report being delivered: the exception still becomes
    // -7 when no host listens.
    EXPECT_EQ(spanning.Guarded([&] { spanning.Raise(msg::kUserCanceled); }), -7);
}

TEST_F(Messages, TheFailureHandlersTurnEachFailureIntoItsResult) {
    struct Case {
        const char* what;
        // Work that Guarded runs. It may throw anything, including values that are not exceptions.
        std::function<void()> work;
        std::int32_t result;
        std::vector<std::pair<std::int32_t, std::string>> reported;
    };
    // The results sort failures into three groups: -7 for ExceptionSpanning, reported with its own
    // id and text, -8 for lack of memory and -9 for the rest. std::bad_array_new_length derives
    // from std::bad_alloc, so it gives -8 too. The text "boom" is not passed on, and the thrown 42
    // shows that types outside std::exception are also caught. Success returns 0 and reports
    // nothing.
    const std::vector<Case> cases = {
        {"success", [] {}, 0, {}},
        {"exception of the library", [&] { spanning.Raise(msg::kWriteError); }, -7,
         {{350, "Write error in output file"}}},
        {"exception of the library, with a number", [&] { spanning.Raise(msg::kNthDiskInSet, 2); }, -7,
         {{378, "This is the 2th disk in a set,\nplease insert the last disk"}}},
        {"out of memory", [] { throw std::bad_alloc(); }, -8, {{203, "Not enough memory"}}},
        {"array too long", [] { throw std::bad_array_new_length(); }, -8, {{203, "Not enough memory"}}},
        {"standard exception", [] { throw std::runtime_error("boom"); }, -9, {{364, "Unknown error"}}},
        {"something else", [] { throw 42; }, -9, {{364, "Unknown error"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case, so its messages come from this case alone.
        HostRecorder host(spanning);
        EXPECT_EQ(spanning.Guarded(c.work), c.result);
        std::vector<std::pair<std::int32_t, std::string>> reported;
        for (const auto& m : host.messages) reported.emplace_back(m.code, m.text);
        EXPECT_EQ(reported, c.reported);
    }
}

TEST_F(Messages, TheOutOfMemoryReportIsTextTwoHundredThreeNotTheQuestionsText) {
    HostRecorder host(spanning);
    // Two table entries speak of lack of memory. Giving them different texts shows which one
    // Guarded reads; with the default texts a mix-up could go unseen.
    sim.SetString(msg::kNotEnoughMemory, "question text");
    sim.SetString(msg::kNotEnoughMemoryReport, "report text");
    EXPECT_EQ(spanning.Guarded([] { throw std::bad_alloc(); }), -8);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "report text");
}

}  // namespace
}  // namespace qzs
