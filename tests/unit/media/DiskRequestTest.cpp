/*
 * Checks how a multi-volume archive gets the disk it needs and how it recognises the one it got. A
 * test sets the request's inputs on the shared spanning object (DriveRoot, DiskNumber,
 * NewDiskNeeded and the like), scripts the person's reaction through host.answer or sim.boxAnswer,
 * and calls RequestVolume. The outcome is read from the returned drive kind or raised message,
 * from the questions recorded in host.prompts or sim.boxes, and from fields written back. The
 * second group passes that drive kind on to IdentifyVolume, which compares the volume in place
 * with DiskNumber, so DiskNumber and InputName must be set before that call.
 */
#include <new>
#include <optional>

#include "unit/media/MediaFixture.h"

namespace qzs::test {
namespace {

// Adds a scripted person to the media fixture, for tests where the answer and the state of the
// drive must change together.
class DiskRequest : public MediaFixture {
protected:
    // A host that inserts a good disk while the question is shown, then
    // answers with the given code.
    void InsertAndAnswer(std::int32_t code) {
        // Both hooks get the same behaviour, so one call serves tests that run with the callback
        // and with message boxes. The code is captured by value because the hooks outlive this
        // call.
        host.answer = [this, code](const PromptEvent&) {
            InsertFloppy();
            return code;
        };
        sim.boxAnswer = [this, code](const sim::ShownBox&) {
            InsertFloppy();
            return code;
        };
    }
};

TEST_F(DiskRequest, NumberedFileDrivesAreNeverAskedFor) {
    sim.AddShare("\\\\server\\share");
    const struct {
        const char* root;
        std::uint32_t kind;
    } cases[] = {{"D:\\", kDriveFixed}, {"\\\\server\\share\\", kDriveRemote}};
    for (const auto& c : cases) {
        // The result must be the same when the capacity query fails, because drives of numbered
        // files do not depend on it.
        for (const bool checkFails : {false, true}) {
            sim.spaceQueriesFail = checkFails;
            spanning.DriveRoot = c.root;
            // Set again in each round, because the request clears it even when no question is
            // asked.
            spanning.NewDiskNeeded = true;
            EXPECT_EQ(spanning.RequestVolume(), c.kind) << c.root;
            EXPECT_FALSE(spanning.NewDiskNeeded) << c.root;
        }
    }
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(sim.boxes.empty());
}

// The capacity is measured where it decides something: whether a lettered
// drive holds a disk, and the total that a question for a disk shows.
// Before each volume on a drive of numbered files without a letter (every
// POSIX drive) it would decide nothing.
TEST_F(DiskRequest, TheCapacityIsMeasuredOnlyWhereItCanMatter) {
    sim.AddShare("\\\\server\\share");
    InsertFloppy();
    int queries = 0;
    // The hook sees the name of the simulated system call. rfind with position 0 is a prefix test,
    // so longer names that start the same way are counted too.
    sim.onCall = [&queries](const std::string& call) {
        if (call.rfind("GetDiskFreeSpace", 0) == 0) ++queries;
    };
    const struct {
        const char* root;
        std::uint32_t kind;
        // Whether at least one capacity query is expected. The exact number is left open, so an
        // extra query on a lettered drive does not break the test.
        bool measured;
    } cases[] = {
        {"D:\\", kDriveFixed, true},
        {"A:\\", kDriveRemovable, true},
        {"\\", kDriveFixed, false},  // the current drive's root, no letter given
        {"\\\\server\\share\\", kDriveRemote, false},
    };
    for (const auto& c : cases) {
        for (const bool span : {false, true}) {
            // The count belongs to one request. Without the reset, a measured root would make the
            // later unmeasured ones fail.
            queries = 0;
            spanning.SpanActive = span;
            spanning.DriveRoot = c.root;
            // With a disk in A: and no new one needed, the removable case passes without a
            // question, which the check after the loops relies on.
            spanning.NewDiskNeeded = false;
            EXPECT_EQ(spanning.RequestVolume(), c.kind) << c.root;
            EXPECT_EQ(queries > 0, c.measured) << c.root << (span ? " span" : " unspan");
        }
    }
    EXPECT_TRUE(host.prompts.empty());
}

TEST_F(DiskRequest, ADiskInPlaceIsTakenWithoutAQuestionUnlessANewOneIsNeeded) {
    InsertFloppy();
    EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
    EXPECT_TRUE(host.prompts.empty());

    // Even a usable disk is asked for once when a new one is needed.
    host.answer = [](const PromptEvent&) { return kAnswerOk; };
    // The answer inserts nothing, so the disk that was there all along is accepted after the OK.
    // The flag forces one question; it does not demand that the disk differs.
    spanning.NewDiskNeeded = true;
    EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
    EXPECT_EQ(host.prompts.size(), 1u);
    // The flag is used up by the request. Left set, it would make the next request ask again for a
    // disk already in place.
    EXPECT_FALSE(spanning.NewDiskNeeded);
}

// On a large disk of FAT32 (a USB stick) volumes end at 4 GiB - 1: the
// total the question gives counts volumes of that size.
TEST_F(DiskRequest, TheTotalCountsVolumesOfTheLargestFileTheDiskHolds) {
    UseMessageBoxes(false);
    const sim::DiskId stick = sim.NewDisk(std::uint64_t{32} << 30);
    // The disk has 32 GiB free for the set, but one file may hold at most 4294967295 bytes, so the
    // file limit and not the capacity sets the volume size.
    sim.Disk(stick).largestFile = 0xFFFFFFFF;
    sim.Insert('A', stick);
    host.answer = [](const test::PromptEvent&) { return kAnswerOk; };
    spanning.SpanActive = true;
    spanning.NewDiskNeeded = true;
    // DiskNumber counts from 0, so 1 stands for the second volume and the question carries number
    // 2.
    spanning.DiskNumber = 1;
    spanning.ArchiveEnd = 20000000000;  // 20 GB: four volumes and some
    spanning.DriveRoot = "A:\\";
    EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
    ASSERT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(host.prompts[0].kind, kPromptInsertVolumeOf);
    EXPECT_EQ(host.prompts[0].number, 2);
    // 20000000000 / 4294967295 gives 4 whole volumes with 2820130820 bytes left over, hence 5.
    // Dividing by the 32 GiB capacity would give a total of 1.
    EXPECT_EQ(host.prompts[0].total, 5);
}

// Each question as the host's callback gets it and as a message box shows it.
TEST_F(DiskRequest, AsksForTheRightVolumeInTheRightWords) {
    // One request with its inputs first and the question it must lead to after them. The kind,
    // number and total are checked on the callback, the text and style on the box.
    struct Case {
        const char* what;
        bool spanning;
        bool diskIn;  // the full previous disk is still in the drive
        // Volume wanted, counted from 0; -1 means the number of the last disk is not known yet, so
        // the question asks for the last disk instead of a number.
        std::int32_t diskNumber;
        std::int32_t archiveEnd;
        // Upper bound for a volume set by the host; 0 sets no bound.
        std::int32_t maxVolumeSize;
        std::uint16_t lastDiskNumber;  // as UnSpan read it
        const char* driveRoot;
        // expected
        std::int32_t kind;
        // The wanted volume counted from 1, that is diskNumber + 1, so the unknown last disk shows
        // up as 0.
        std::int32_t number;
        // Also compared with LastDiskNumber + 1 after the request, so it has a value even where
        // the text shows no total.
        std::int32_t total;
        const char* text;
        std::uint32_t style;
    };
    // In a span the total is the archive size divided by the volume size, plus one: 3000000 /
    // 1000000 + 1 = 4. A bound of 2000000 would give 2, but 3 is expected, so the smaller disk
    // size wins. Without a disk to measure, the text leaves the total out. When volume 5 is wanted
    // and the estimate is 3, the total rises to 5. In an unspan it comes from the last disk number
    // read: 2 + 1 = 3.
    const Case cases[] = {
        {"second of a three-disk span", true, true, 1, 3000000, 0, 0, "A:\\",
         4, 2, 3, "Please insert disk volume 2 of 3 in drive: A", 0x2001},
        {"volume size bounded by the host", true, true, 1, 3000000, 1000000, 0, "A:\\",
         4, 2, 4, "Please insert disk volume 2 of 4 in drive: A", 0x2001},
        {"bound above the disk size", true, true, 1, 3000000, 2000000, 0, "A:\\",
         4, 2, 3, "Please insert disk volume 2 of 3 in drive: A", 0x2001},
        {"nothing measured yet", true, false, 1, 3000000, 0, 0, "A:\\",
         5, 2, 2, "Please insert disk volume 2 in drive: A", 0x2001},
        {"beyond the estimate", true, true, 4, 3000000, 0, 0, "A:\\",
         4, 5, 5, "Please insert disk volume 5 of 5 in drive: A", 0x2001},
        {"first question of unspan", false, false, -1, 0, 0, 0, "A:\\",
         8, 0, 1, "Please insert last disk in drive: A", 0x2011},
        {"unspan asks for a given volume", false, false, 1, 0, 0, 2, "A:\\",
         4, 2, 3, "Please insert disk volume 2 of 3 in drive: A", 0x2001},
        {"drive letter as the host wrote it", false, false, 0, 0, 0, 2, "a:\\",
         4, 1, 3, "Please insert disk volume 1 of 3 in drive: a", 0x2001},
    };
    const std::string caption = "Backup";
    spanning.SetProperty(QZS_PROPERTY_MESSAGE_CAPTION, caption.c_str());

    for (const bool boxes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (boxes ? " (box)" : " (callback)"));
            UseMessageBoxes(boxes);
            // The previous round left a good disk in the drive; with it still there, a case that
            // starts with an empty drive would pass without a question.
            sim.Eject('A');
            if (c.diskIn) InsertFloppy();
            host.prompts.clear();
            sim.boxes.clear();
            InsertAndAnswer(kAnswerOk);
            spanning.SpanActive = c.spanning;
            // A disk already in the drive would be taken silently, so these cases must demand a
            // new one to get their question.
            spanning.NewDiskNeeded = c.diskIn;
            spanning.DiskNumber = c.diskNumber;
            spanning.ArchiveEnd = c.archiveEnd;
            SetMaxVolumeSize(c.maxVolumeSize);
            // An input for unspan, but the request writes it as well, so it has to be restored for
            // each case.
            spanning.LastDiskNumber = c.lastDiskNumber;
            spanning.DriveRoot = c.driveRoot;

            EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
            // The total is kept in the object, not just shown: volume 2 of 3 leaves LastDiskNumber
            // at 2.
            EXPECT_EQ(spanning.LastDiskNumber + 1, c.total);
            if (boxes) {
                // A fatal check, since the lines below index the first box. It also proves that
                // one OK with a good disk ends the questions.
                ASSERT_EQ(sim.boxes.size(), 1u);
                EXPECT_EQ(sim.boxes[0].text, c.text);
                EXPECT_EQ(sim.boxes[0].caption, caption);
                EXPECT_EQ(sim.boxes[0].style, c.style);
                // The registered callback is not asked while boxes are on.
                EXPECT_TRUE(host.prompts.empty());
            } else {
                ASSERT_EQ(host.prompts.size(), 1u);
                EXPECT_EQ(host.prompts[0].kind, c.kind);
                EXPECT_EQ(host.prompts[0].number, c.number);
                EXPECT_EQ(host.prompts[0].total, c.total);
                // The callback gets the drive letter alone, in the case the host wrote it: "a:\"
                // yields "a". A missing text is turned into a visible marker so that the
                // comparison fails readably.
                EXPECT_EQ(host.prompts[0].text.value_or("<null>"), std::string(c.driveRoot, 1));
                EXPECT_TRUE(sim.boxes.empty());
            }
        }
    }
}

TEST_F(DiskRequest, TextsFallBackToTheirDefaultsWhenTheTableHasNone) {
    UseMessageBoxes(true);
    sim.RemoveString(msg::kInsertLastDisk);
    sim.RemoveString(msg::kInDrive);
    InsertAndAnswer(kAnswerOk);
    // Asks for the last disk, whose text was removed from the table above.
    spanning.DiskNumber = -1;
    spanning.RequestVolume();
    ASSERT_EQ(sim.boxes.size(), 1u);
    // The words "in set" prove that the default was used: with the table in place the same
    // question reads "Please insert last disk in drive: A".
    EXPECT_EQ(sim.boxes[0].text, "Please insert last disk in set in drive: A");
}

TEST_F(DiskRequest, OkWithTheDriveStillEmptyAsksAgain) {
    int asked = 0;
    host.answer = [&](const PromptEvent&) {
        // The person presses OK twice before the disk is in.
        if (++asked == 3) InsertFloppy();
        return kAnswerOk;
    };
    spanning.SpanActive = true;
    spanning.DiskNumber = 1;
    EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
    EXPECT_EQ(host.prompts.size(), 3u);
    // Pending window messages are dispatched once per request.
    EXPECT_EQ(sim.processMessagesCalls, 1);
}

TEST_F(DiskRequest, ADiskSwappedBetweenTwoQuestionsIsCheckedAfresh) {
    // First an unreadable disk goes in, then a good one.
    int asked = 0;
    host.answer = [&](const PromptEvent&) {
        if (++asked == 1) {
            // InsertFloppy returns the id of the new disk, which lets the callback spoil it right
            // after it goes in.
            sim.Disk(InsertFloppy()).unreadable = true;
        } else {
            InsertFloppy("PKBACK# 002");
        }
        return kAnswerOk;
    };
    spanning.DiskNumber = 1;
    spanning.LastDiskNumber = 2;
    EXPECT_EQ(spanning.RequestVolume(), kDriveRemovable);
    EXPECT_EQ(host.prompts.size(), 2u);
    // The label must come from the second disk. A result kept from the first check would either
    // ask again or leave a wrong label for IdentifyVolume.
    EXPECT_EQ(spanning.VolumeLabel, "PKBACK# 002");
}

TEST_F(DiskRequest, AnythingButOkEndsTheRequestEvenWithAGoodDiskIn) {
    const struct {
        std::int32_t answer;
        // Of these answers just kAnswerFailed means the question could not be shown; the rest,
        // including the unlisted code -1, count as a cancel.
        MessageId raised;
    } cases[] = {
        {kAnswerCancel, msg::kUserCanceled},
        {kAnswerFailed, msg::kNotEnoughMemory},
        {-1, msg::kUserCanceled},
        {kAnswerNo, msg::kUserCanceled},
        {kAnswerYes, msg::kUserCanceled},
        {kAnswerRetry, msg::kUserCanceled},
    };
    for (const bool boxes : {false, true}) {
        UseMessageBoxes(boxes);
        for (const auto& c : cases) {
            // With the disk of the previous case still in, the request would succeed without
            // asking and nothing would be raised.
            sim.Eject('A');
            // The disk goes in before the answer returns, so a request that looked at the drive
            // first would wrongly succeed.
            InsertAndAnswer(c.answer);
            spanning.NewDiskNeeded = false;
            EXPECT_EQ(RaisedBy([&] { spanning.RequestVolume(); }), c.raised)
                << "answer " << c.answer << (boxes ? " (box)" : " (callback)");
            EXPECT_FALSE(spanning.NewDiskNeeded);
        }
    }
}

TEST_F(DiskRequest, NoQuestionCallbackWithBoxesOffCancels) {
    // Removes the one way left to ask. The drive is empty, so the request cannot do without a
    // question and ends as if the person had cancelled.
    spanning.SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    EXPECT_EQ(RaisedBy([&] { spanning.RequestVolume(); }), msg::kUserCanceled);
    // Also when a good disk is in but a new one is needed.
    InsertFloppy();
    spanning.NewDiskNeeded = true;
    EXPECT_EQ(RaisedBy([&] { spanning.RequestVolume(); }), msg::kUserCanceled);
}

TEST_F(DiskRequest, ADriveThatDisappearsBetweenTwoQuestionsIsReported) {
    // Cancel is included to fix the order: the missing drive is noticed before the answer is
    // judged, so even a cancel reports the drive.
    for (const std::int32_t answer : {kAnswerOk, kAnswerCancel}) {
        // The callback removes the drive, so each round has to bring it back.
        sim.AddDrive('A', kDriveRemovable);
        host.answer = [&](const PromptEvent&) {
            sim.RemoveDrive('A');
            return answer;
        };
        try {
            spanning.RequestVolume();
            // Reached only if nothing was raised; without it the test would pass silently.
            ADD_FAILURE() << "answer " << answer;
        } catch (const ExceptionSpanning& e) {
            EXPECT_EQ(e.Id(), msg::kDriveNotDefined);
            EXPECT_EQ(e.Message(), "Drive A:\\ is not defined");
        }
    }
}

TEST_F(DiskRequest, DriveRootsThatNameNoDriveFailBeforeAnyQuestion) {
    const struct {
        const char* root;
        // A root that does not start with a letter is told apart from a proper letter without a
        // drive behind it.
        MessageId raised;
    } cases[] = {{"1:\\", msg::kNotAValidDrive}, {"Q:\\", msg::kDriveNotDefined}};
    for (const auto& c : cases) {
        spanning.DriveRoot = c.root;
        EXPECT_EQ(RaisedBy([&] { spanning.RequestVolume(); }), c.raised) << c.root;
    }
    EXPECT_TRUE(host.prompts.empty());
}

// ---- Recognising the volume in place ----------------------------------------

using IdentifyVolume = MediaFixture;

TEST_F(IdentifyVolume, NumberedFilesAreRenamedToTheWantedVolume) {
    sim.AddShare("\\\\server\\share");
    const struct {
        const char* root;
        const char* lastFile;
        // Counted from 0, while the number in the name has three digits and counts from 1: volume
        // 0 gives 001, volume 1 gives 002.
        std::int32_t volume;
        const char* wanted;
    } cases[] = {
        {"D:\\", "D:\\sets\\backup003.zip", 0, "D:\\sets\\backup001.zip"},
        {"D:\\", "D:\\sets.old\\backup003", 1, "D:\\sets.old\\backup002"},
        {"\\\\server\\share\\", "\\\\server\\share\\b\\set003.zip", 1,
         "\\\\server\\share\\b\\set002.zip"},
    };
    for (const auto& c : cases) {
        spanning.DriveRoot = c.root;
        // The name starts as that of the last volume. Its three digits are replaced and the
        // extension is kept. With "sets.old\backup003" the dot belongs to the directory and must
        // not be taken for the start of an extension.
        spanning.InputName = c.lastFile;
        spanning.DiskNumber = c.volume;
        // Nothing exists there: that is for the caller's open to find out.
        EXPECT_TRUE(spanning.IdentifyVolume(spanning.RequestVolume())) << c.lastFile;
        EXPECT_EQ(spanning.InputName, c.wanted);
    }
}

TEST_F(IdentifyVolume, TheFirstVolumeIsKnownByItsFirstBytesOnAnUnlabelledDisk) {
    const sim::Bytes spanned = {0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03, 0x04, 0x14, 0x00};
    InsertFloppy();
    sim.PutFile("A:\\backup.zip", spanned);
    spanning.InputName = "A:\\backup.zip";
    // One request serves the identifications below, since the disk stays in and the kind does not
    // change.
    const std::uint32_t kind = spanning.RequestVolume();

    spanning.DiskNumber = 0;
    EXPECT_TRUE(spanning.IdentifyVolume(kind));
    spanning.DiskNumber = 1;
    // The same bytes that prove volume 1 say nothing for volume 2, and the disk has no matching
    // label.
    EXPECT_FALSE(spanning.IdentifyVolume(kind));
    EXPECT_EQ(sim.OpenHandleCount(), 0u);

    // A read that fails leaves only the label to go by.
    sim.failReadAt = 1;
    EXPECT_FALSE(spanning.IdentifyVolume(kind));
    EXPECT_EQ(sim.OpenHandleCount(), 0u);

    // The file is closed again even when reading it fails outright.
    spanning.DiskNumber = 0;
    // Throws from inside the read, when the file is already open, so the handle must be released
    // while the exception passes through.
    sim.onCall = [](const std::string& call) {
        if (call == "Read") throw std::bad_alloc();
    };
    EXPECT_THROW(spanning.IdentifyVolume(kind), std::bad_alloc);
    sim.onCall = nullptr;
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(IdentifyVolume, OtherFilesAreNoFirstVolumeButTheLabelStillCounts) {
    const struct {
        const char* what;
        // No value means that the file is not there at all, as opposed to an empty one.
        std::optional<sim::Bytes> content;
    } cases[] = {
        {"ordinary archive", sim::Bytes{0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x08}},
        {"marker alone", sim::Bytes{0x50, 0x4B, 0x07, 0x08}},
        {"seven bytes", sim::Bytes{0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x03}},
        {"marker then central header",
         sim::Bytes{0x50, 0x4B, 0x07, 0x08, 0x50, 0x4B, 0x01, 0x02}},
        {"empty file", sim::Bytes{}},
        {"no file", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each content is tried with and without the label of volume 1, to separate what the bytes
        // prove from what the label proves.
        for (const char* label : {"", "PKBACK# 001"}) {
            sim.Eject('A');
            InsertFloppy(label);
            if (c.content) sim.PutFile("A:\\backup.zip", *c.content);
            spanning.InputName = "A:\\backup.zip";
            spanning.DiskNumber = 0;
            // None of the contents qualifies, so the answer must be yes exactly when the label is
            // there.
            EXPECT_EQ(spanning.IdentifyVolume(spanning.RequestVolume()), *label != '\0')
                << c.what << ", label '" << label << "'";
        }
    }
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(IdentifyVolume, ALabelNamesExactlyOneVolume) {
    const struct {
        std::string label;
        // The label counts from 1 and this from 0: "PKBACK# 003" names volume 2. The near misses
        // differ in case, digit count, the space or trailing characters, so the whole label has to
        // match.
        std::int32_t volume;  // the one it names, -2 for none
    } cases[] = {
        {"PKBACK# 003", 2},
        {"PKBACK# 001", 0},
        {"pkback# 003", -2},
        {"PKBACK# 3", -2},
        {"PKBACK#003", -2},
        {"PKBACK# 0031", -2},
        {"PKBACK# 003 ", -2},
        {"PKBACK# abc", -2},
        {"", -2},
        {"P", -2},
        {"PKBACK# 003" + std::string(300, 'x'), -2},
    };
    for (const auto& c : cases) {
        sim.Eject('A');
        InsertFloppy(c.label);
        // Five volumes are tried per label, so a valid one must be accepted once and refused four
        // times; -2 lies outside the range and matches none.
        for (std::int32_t volume = 0; volume < 5; ++volume) {
            spanning.DiskNumber = volume;
            EXPECT_EQ(spanning.IdentifyVolume(spanning.RequestVolume()), volume == c.volume)
                << "label '" << c.label << "', volume " << volume;
        }
    }
}

}  // namespace
}  // namespace qzs::test
