// How each volume is opened during Span: its name, label and wipe, the size
// settings, the free-space question and the overwrite questions.
#include <gtest/gtest.h>

#include <algorithm>

#include "SpanFixture.h"
#include "media/VolumeNaming.h"
#include "zip/Records.h"

namespace qzs::test {
namespace {

using VolumeOpeningTest = SpanFixture;

// Reduces the prompts to their kinds in the order they were asked, so that one comparison catches
// a missing, an extra and a misplaced question.
std::vector<std::int32_t> PromptKinds(const HostRecorder& host) {
    std::vector<std::int32_t> kinds;
    for (const auto& p : host.prompts) kinds.push_back(p.kind);
    return kinds;
}

// Wiping is switched on here on purpose: on a fixed drive it must have no effect, so the foreign
// file stays, no label is set and no erase event is sent.
TEST_F(VolumeOpeningTest, NumberedFilesNeedNoQuestionLabelOrWipe) {
    // The second target has a dot in its directory and none in its file name. The digits must go
    // to the end of the name there, not in front of \".old\".
    struct Case {
        const char* target;
        const char* first;
        const char* second;
    } cases[] = {
        {"D:\\sets\\backup.zip", "D:\\sets\\backup001.zip", "D:\\sets\\backup002.zip"},
        {"D:\\sets.old\\backup", "D:\\sets.old\\backup001", "D:\\sets.old\\backup002"},
    };
    sim.MakeDirectory("D:\\sets.old");
    sim.PutFile("D:\\sets\\keep.txt", ToBytes("stays"));
    const std::uint8_t yes = 1;
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    // 150000 bytes of data over volumes of 100000 give exactly the two files that each case names.
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 100000);
    const Bytes archive = OneLargeEntry(150000);
    PutSource(archive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_EQ(SpanTo(c.target), QZS_RESULT_OK);
        const auto first = sim.FileContent(c.first), second = sim.FileContent(c.second);
        // Both files must exist before they are dereferenced below, hence ASSERT and not EXPECT.
        ASSERT_TRUE(first && second);
        const auto check = CheckSpanSet(archive, {*first, *second}, 100000);
        EXPECT_EQ(check.problems, std::vector<std::string>{});
        EXPECT_EQ(sim.FileTime(c.first), kSourceTime);
        EXPECT_EQ(sim.FileTime(c.second), kSourceTime);
    }
    EXPECT_TRUE(host.prompts.empty());
    EXPECT_TRUE(sim.Exists("D:\\sets\\keep.txt"));
    EXPECT_EQ(sim.Disk(sim.DiskAt("D:\\")).label, "");
    // The host hears the erase event under the constant plus one, which is why the code is
    // compared that way here and in the wiping test.
    const auto codes = host.ProgressCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kProgressFileErased + 1), 0);  // nothing erased
}

// The reserve shortens the first volume only, while the volume limit holds for the first and the
// second alike. A floppy takes 1457664 bytes, so a reserve of 100000 leaves 1357664 on the first
// disk and the full 1457664 on the second.
TEST_F(VolumeOpeningTest, SizeSettingsShapeTheVolumesOfFloppies) {
    struct Case {
        const char* name;
        std::int32_t firstDiskReserve;
        std::int32_t maxVolumeSize;
        std::size_t firstVolume, secondVolume;
    } cases[] = {
        {"defaults", 0, 0, 1457664, 1457664},
        {"first disk reserve", 100000, 0, 1357664, 1457664},
        {"volume limit", 0, 1000000, 1000000, 1000000},
    };
    // 3000000 bytes exceed two whole floppies (2915328), so even the defaults need a third volume
    // and the first two are filled to their limit.
    const Bytes archive = OneLargeEntry(3000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A platform and a TSpanning object of its own for each case keep the settings and disks
        // of one from reaching the next.
        sim::SimPlatform fresh;
        fresh.AddDrive('A', kDriveRemovable);
        fresh.AddDrive('C', kDriveFixed);
        fresh.PutFile(kSource, archive, kSourceTime);
        TSpanning other(fresh);
        HostRecorder recorder(other);
        const std::uint8_t no = 0;
        other.SetProperty(QZS_PROPERTY_USE_MESSAGE_BOXES, &no);
        other.SetProperty(QZS_PROPERTY_FIRST_DISK_RESERVE, &c.firstDiskReserve);
        other.SetProperty(QZS_PROPERTY_MAX_VOLUME_SIZE, &c.maxVolumeSize);
        std::vector<sim::DiskId> disks;
        recorder.answer = [&](const PromptEvent& e) {
            // -1 stands for no answer; a question other than a disk request is not expected here.
            if (e.kind != kPromptInsertVolume && e.kind != kPromptInsertVolumeOf) return -1;
            // Volumes are asked for by numbers that begin at 1. The list has not grown yet at this
            // point, so its size plus one is the volume due, and a repeated or skipped request
            // fails here.
            EXPECT_EQ(e.number, static_cast<std::int32_t>(disks.size()) + 1);
            disks.push_back(fresh.NewDisk());
            fresh.Insert('A', disks.back());
            return kAnswerOk;
        };
        ASSERT_EQ(other.Span(kSource, kFloppyTarget), QZS_RESULT_OK);

        std::vector<Bytes> volumes;
        for (std::size_t i = 0; i < disks.size(); ++i) {
            // The drive holds one disk at a time, so each must be put back before its file can be
            // read.
            fresh.Insert('A', disks[i]);
            // Every volume has the target's own name, on a disk labelled in turn.
            ASSERT_TRUE(fresh.Exists(kFloppyTarget));
            volumes.push_back(*fresh.FileContent(kFloppyTarget));
            // The label function counts from 0: index 0 gives the first disk's label, the one
            // ending in 001.
            EXPECT_EQ(fresh.Disk(disks[i]).label, VolumeLabelFor(static_cast<std::int32_t>(i)));
            EXPECT_EQ(fresh.FileTime(kFloppyTarget), kSourceTime);
        }
        ASSERT_GE(volumes.size(), 3u);
        EXPECT_EQ(volumes[0].size(), c.firstVolume);
        EXPECT_EQ(volumes[1].size(), c.secondVolume);
        const auto check = CheckSpanSet(archive, volumes, c.maxVolumeSize);
        EXPECT_EQ(check.problems, std::vector<std::string>{});
        // The one central entry points to volume 0 at offset 4, because its local header comes
        // directly after the four marker bytes.
        EXPECT_EQ(check.layout.centralPointsAt, (std::vector<SpanPlace>{{0, 4}}));
        EXPECT_EQ(recorder.SumOf(2), TotalBytes(volumes));
    }
}

// The limit lies between 65534 and 65535 free bytes, with the minimum left as the fixture has it.
// Room is checked after the volume file has been created, so a refusal has to delete that file
// again.
TEST_F(VolumeOpeningTest, DiskWithLessThanMinFreeSpaceIsRefusedAndItsFileDeleted) {
    struct Case {
        const char* name;
        std::uint64_t capacity;
        std::int32_t answer;  // to the free-space question
        std::int32_t result;
        std::vector<std::int32_t> errors;
    } cases[] = {
        {"exactly enough", 65535, -1, QZS_RESULT_OK, {}},
        {"one byte short, retry", 65534, kAnswerRetry, QZS_RESULT_OK, {}},
        {"one byte short, box failed", 65534, kAnswerFailed, QZS_RESULT_FAILED, {msg::kNotEnoughMemory}},
        {"one byte short, cancel", 65534, kAnswerCancel, QZS_RESULT_FAILED, {msg::kUserCanceled}},
        {"one byte short, no answer", 65534, -1, QZS_RESULT_FAILED, {msg::kUserCanceled}},
    };
    // 70000 bytes do not fit into 65535, so the accepted disk is filled to its last byte and a
    // second one is needed.
    const Bytes archive = OneLargeEntry(70000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.prompts.clear();
        host.messages.clear();
        inserted.clear();
        const sim::DiskId small = sim.NewDisk(c.capacity);
        diskQueue = {small};
        // The free-space question carries no volume number, total or text, so the host learns only
        // its kind.
        noSpaceAnswer = [&](const PromptEvent& e) {
            EXPECT_EQ(e.number, 0);
            EXPECT_EQ(e.total, 0);
            EXPECT_FALSE(e.text.has_value());
            return c.answer;
        };
        PutSource(archive);
        EXPECT_EQ(SpanTo(kFloppyTarget), c.result);
        EXPECT_EQ(ErrorCodes(), c.errors);
        // The run may have ended with another disk in the drive; the checks below are about the
        // small one.
        sim.Insert('A', small);
        if (c.capacity >= 65535) {
            // Accepted: the next request is for the second volume.
            ASSERT_EQ(host.prompts.size(), 2u);
            EXPECT_EQ(host.prompts[1].number, 2);
            EXPECT_EQ(sim.FileContent(kFloppyTarget)->size(), c.capacity);
        } else {
            ASSERT_GE(host.prompts.size(), 2u);
            EXPECT_EQ(host.prompts[1].kind, kPromptNotEnoughSpace);
            EXPECT_FALSE(sim.Exists(kFloppyTarget));  // created, then deleted again
            // After Retry another disk is asked for, for the same volume.
            if (c.answer == kAnswerRetry) {
                ASSERT_GE(host.prompts.size(), 3u);
                // The number is still 1: a refused disk does not use up a volume number.
                EXPECT_EQ(host.prompts[2].number, 1);
            }
        }
        ExpectCleanEnd();
    }
}

// On a fixed drive no disk is asked for first, so the free-space question is the only prompt. The
// test gives it no answer of its own, and the run ends as cancelled without leaving the new file
// behind.
TEST_F(VolumeOpeningTest, NumberedFileWithoutRoomAsksTheFreeSpaceQuestion) {
    sim.AddDrive('E', kDriveFixed, 65534);
    PutSource(TwoEntryArchive());
    EXPECT_EQ(SpanTo("E:\\backup.zip"), QZS_RESULT_FAILED);
    EXPECT_EQ(PromptKinds(host), (std::vector<std::int32_t>{kPromptNotEnoughSpace}));
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
    EXPECT_FALSE(sim.Exists("E:\\backup001.zip"));
    ExpectCleanEnd();
}

// The question about an earlier disk of the set needs a later volume than the first, the source's
// date on the old file, and a label that is an earlier volume's or empty. If one of these fails,
// the plain overwrite question is asked instead.
TEST_F(VolumeOpeningTest, ExistingFileDrawsTheQuestionThatFitsIt) {
    struct Case {
        const char* name;
        int offeredAt;          // volume for which the prepared disk is offered
        const char* label;
        bool sourceDate;
        std::int32_t kind;
        // In these cases the number is the one in the disk's label, and 1 for the disk without a
        // label.
        std::int32_t number;
    } cases[] = {
        {"earlier disk of this set", 1, "PKBACK# 001", true, kPromptOverwritePreviousDisk, 1},
        {"same label, first volume", 0, "PKBACK# 001", true, kPromptOverwriteFile, 1},
        {"label of a later disk", 1, "PKBACK# 002", true, kPromptOverwriteFile, 2},
        {"another date", 1, "PKBACK# 001", false, kPromptOverwriteFile, 1},
        {"no label", 1, "", true, kPromptOverwritePreviousDisk, 1},
    };
    // 1500000 bytes are more than one floppy holds (1457664), so a second volume exists for the
    // cases that offer the disk there.
    const Bytes archive = OneLargeEntry(1500000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.prompts.clear();
        inserted.clear();
        const sim::DiskId prepared = sim.NewDisk(sim::kFloppyBytes, c.label);
        sim.Insert('A', prepared);
        // The old file's date is what the second condition looks at: either the source's own or
        // the simulator's default.
        sim.PutFile(kFloppyTarget, ToBytes("old"), c.sourceDate ? kSourceTime : sim::kDefaultDosTime);
        sim.Eject('A');
        diskQueue.clear();
        // For an offer at the second volume a blank disk goes ahead of the prepared one and takes
        // the first volume.
        if (c.offeredAt == 1) diskQueue.push_back(sim.NewDisk());
        diskQueue.push_back(prepared);
        PutSource(archive);
        ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);

        std::vector<PromptEvent> overwrite;
        for (const auto& p : host.prompts) {
            if (p.kind == kPromptOverwritePreviousDisk || p.kind == kPromptOverwriteFile) overwrite.push_back(p);
        }
        // Disk requests are filtered out above, so this proves that one old file draws one
        // question and not both kinds.
        ASSERT_EQ(overwrite.size(), 1u);
        EXPECT_EQ(overwrite[0].kind, c.kind);
        EXPECT_EQ(overwrite[0].number, c.number);
        EXPECT_EQ(overwrite[0].total, 0);
        EXPECT_EQ(overwrite[0].text, std::optional<std::string>(kFloppyTarget));
        // Yes (the default answer here) replaced the file.
        sim.Insert('A', prepared);
        EXPECT_NE(sim.FileContent(kFloppyTarget), ToBytes("old"));
    }
}

// With boxes on, the same two questions go to the platform's message box. The two runs share one
// list of boxes, so the second run's box is at index 1.
TEST_F(VolumeOpeningTest, QuestionsInMessageBoxes) {
    spanning.UseMessageBoxes = true;
    sim.AddDrive('E', kDriveFixed, 1000);
    sim.PutFile("D:\\sets\\backup001.zip", ToBytes("old"));
    // The style tells the two questions apart: the overwrite box gets Yes, the free-space box gets
    // Cancel.
    sim.boxAnswer = [](const sim::ShownBox& box) {
        return box.style == kStyleOverwrite ? kAnswerYes : kAnswerCancel;
    };
    PutSource(TwoEntryArchive());

    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    ASSERT_EQ(sim.boxes.size(), 1u);
    EXPECT_EQ(sim.boxes[0].caption, "Confirm");
    EXPECT_EQ(sim.boxes[0].style, 0x2133u);
    EXPECT_NE(sim.boxes[0].text.find("D:\\sets\\backup001.zip"), std::string::npos);

    EXPECT_EQ(SpanTo("E:\\backup.zip"), QZS_RESULT_FAILED);
    ASSERT_EQ(sim.boxes.size(), 2u);
    EXPECT_EQ(sim.boxes[1].caption, "QuirnZip");
    EXPECT_EQ(sim.boxes[1].style, 0x2015u);
    EXPECT_EQ(sim.boxes[1].text, "Not enough free space on disk");
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
    // The host's callback is never asked while boxes are on.
    EXPECT_TRUE(host.prompts.empty());
}

// No on a numbered file repeats the question for the same name, since there is no disk to change.
// A box that failed counts as a cancel here, while the free-space question reports
// kNotEnoughMemory for it.
TEST_F(VolumeOpeningTest, AnswersToTheOverwriteQuestion) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> answers;  // in turn
        std::int32_t result;
        std::vector<std::int32_t> errors;
        int overwriteQuestions;
    } cases[] = {
        {"Yes replaces", {kAnswerYes}, QZS_RESULT_OK, {}, 1},
        {"No asks again", {kAnswerNo, kAnswerYes}, QZS_RESULT_OK, {}, 2},
        {"Cancel", {kAnswerCancel}, QZS_RESULT_FAILED, {msg::kUserCanceled}, 1},
        {"box failed", {kAnswerFailed}, QZS_RESULT_FAILED, {msg::kUserCanceled}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.prompts.clear();
        host.messages.clear();
        // Put back for each case, because a Yes in the one before has replaced it.
        sim.PutFile("D:\\sets\\backup001.zip", ToBytes("old"));
        std::size_t turn = 0;
        overwriteAnswer = [&](const PromptEvent&) {
            // Yes after the listed answers run out lets a run with too many questions end, and the
            // count below then shows them.
            return turn < c.answers.size() ? c.answers[turn++] : kAnswerYes;
        };
        PutSource(TwoEntryArchive());
        EXPECT_EQ(SpanTo(kNumberedTarget), c.result);
        EXPECT_EQ(ErrorCodes(), c.errors);
        EXPECT_EQ(static_cast<int>(host.prompts.size()), c.overwriteQuestions);
        const auto content = sim.FileContent("D:\\sets\\backup001.zip");
        // The old content must survive exactly when Span failed, so both directions are checked at
        // once.
        EXPECT_EQ(content == ToBytes("old"), c.result != QZS_RESULT_OK);
        ExpectCleanEnd();
    }
}

// On a removable drive No means another disk, not the same question again, and the refused disk
// keeps its old file.
TEST_F(VolumeOpeningTest, NoAnswerOnAFloppyAsksForAnotherDisk) {
    const sim::DiskId prepared = sim.NewDisk();
    sim.Insert('A', prepared);
    sim.PutFile(kFloppyTarget, ToBytes("old"));
    sim.Eject('A');
    diskQueue = {prepared};
    overwriteAnswer = [](const PromptEvent&) { return kAnswerNo; };
    PutSource(TwoEntryArchive());
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    // In order: a disk is asked for, its old file draws the overwrite question, and the No leads
    // to another disk request.
    ASSERT_EQ(PromptKinds(host), (std::vector<std::int32_t>{5, 2, 4}));
    EXPECT_EQ(host.prompts[2].number, 1);  // the same volume again
    sim.Insert('A', prepared);
    EXPECT_EQ(sim.FileContent(kFloppyTarget), ToBytes("old"));
    // The whole archive fits on the replacement disk, so its one volume is the source plus the
    // four marker bytes.
    EXPECT_EQ(FloppyVolumes().back().size(), TwoEntryArchive().size() + 4);
}

TEST_F(VolumeOpeningTest, WithoutAPromptCallback) {
    // Takes away only the prompt callback; errors still reach the recorder and are checked below.
    spanning.SetCallback(QZS_CALLBACK_PROMPT, nullptr);
    PutSource(TwoEntryArchive());

    // Existing numbered files are replaced without a question.
    sim.PutFile("D:\\sets\\backup001.zip", ToBytes("old"));
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup001.zip")->size(), TwoEntryArchive().size() + 4);

    // A volume without room cancels.
    sim.AddDrive('E', kDriveFixed, 1000);
    host.messages.clear();
    EXPECT_EQ(SpanTo("E:\\backup.zip"), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));

    // Swapped disks cannot even be asked for.
    host.messages.clear();
    EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kUserCanceled}));
    // Nor does a missing callback make the library fall back to message boxes.
    EXPECT_TRUE(sim.boxes.empty());
    ExpectCleanEnd();
}

// Wiping removes the files one by one with an event for each, and comes before the volume file is
// created. The host can therefore stop it midway, and a drive that cannot be wiped ends the run
// with an error of its own.
TEST_F(VolumeOpeningTest, WipingDisksBeforeWriting) {
    struct Case {
        const char* name;
        std::string target;
        bool cancelAtErase;
        std::int32_t result;
        std::vector<std::int32_t> errors;
    } cases[] = {
        {"wiped", kFloppyTarget, false, QZS_RESULT_OK, {}},
        {"cancelled", kFloppyTarget, true, QZS_RESULT_FAILED, {msg::kUserCanceled}},
        {"drive that cannot be wiped", "R:\\backup.zip", false, QZS_RESULT_FAILED, {msg::kErasingDisk}},
    };
    sim.AddDrive('R', kDriveRamDisk, 4 << 20);
    const std::uint8_t yes = 1;
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        host.progress.clear();
        const sim::DiskId used = sim.NewDisk();
        sim.Insert('A', used);
        sim.PutFile("A:\\old1.txt", ToBytes("1"));
        sim.PutFile("A:\\old2.txt", ToBytes("2"));
        sim.Eject('A');
        diskQueue = {used};
        // A nonzero return cancels. It comes with the first erase event, so the count below is 1
        // in that case and 2 when both old files go.
        host.cancelWhen = [&](const ProgressEvent& e) {
            return static_cast<std::uint8_t>(c.cancelAtErase && e.code == kProgressFileErased + 1);
        };
        PutSource(TwoEntryArchive());
        EXPECT_EQ(SpanTo(c.target), c.result);
        EXPECT_EQ(ErrorCodes(), c.errors);
        sim.Insert('A', used);
        const auto codes = host.ProgressCodes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kProgressFileErased + 1),
                  c.target == kFloppyTarget ? (c.cancelAtErase ? 1 : 2) : 0);
        if (c.result == QZS_RESULT_OK) {
            // Only the new volume is left on the disk, and the label was set although the disk had
            // been wiped.
            EXPECT_EQ(sim.ListDisk(used), (std::vector<std::string>{"A:\\backup.zip"}));
            EXPECT_EQ(sim.Disk(used).label, "PKBACK# 001");
        } else if (c.cancelAtErase) {
            EXPECT_FALSE(sim.Exists(kFloppyTarget));
        }
        ExpectCleanEnd();
    }
}

TEST_F(VolumeOpeningTest, EarlierDiskOfTheSetIsNotWipedWithoutAsking) {
    // The first disk put back when the second is asked for: wiping it
    // silently would break the set while Span reported success.
    const std::uint8_t yes = 1;
    spanning.SetProperty(QZS_PROPERTY_ERASE_DISKS, &yes);
    const sim::DiskId first = sim.NewDisk();
    const sim::DiskId second = sim.NewDisk();
    // The first disk comes up twice: once for volume 1 and again, by mistake, when volume 2 is
    // due. The third entry is the disk that ends the set.
    diskQueue = {first, first, second};
    overwriteAnswer = [](const PromptEvent&) { return kAnswerNo; };
    ZipEntrySpec big;
    big.name = "big.bin";
    // 2000000 bytes fill one floppy (1457664) and fit on two, so the set needs exactly the two
    // disks.
    big.data = PatternBytes(2'000'000);
    PutSource(ZipBuilder().Add(big).Build());
    ASSERT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_OK);
    // In order: the first disk, the second disk, the question about the earlier disk that came
    // back, and the second disk once more.
    ASSERT_EQ(PromptKinds(host), (std::vector<std::int32_t>{5, 4, 1, 4}));
    EXPECT_EQ(host.prompts[2].number, 1);
    EXPECT_EQ(host.prompts[2].text, std::optional<std::string>(kFloppyTarget));
    EXPECT_EQ(host.prompts[3].number, 2);  // the same volume asked for again
    EXPECT_EQ(sim.Disk(first).label, "PKBACK# 001");
    // Still full to the last byte, so the first volume was neither wiped nor shortened.
    EXPECT_EQ(sim.UsedBytes(first), sim::kFloppyBytes);
    EXPECT_EQ(sim.Disk(second).label, "PKBACK# 002");
}

// A volume that takes no byte brings the copy no further, so going on to the next one could repeat
// without end. Span gives up with a write error after the first such disk.
TEST_F(VolumeOpeningTest, VolumesThatCanTakeNothingFailInsteadOfAskingForever) {
    struct Case {
        const char* name;
        std::int32_t minFreeSpace;
        std::int32_t maxVolumeSize;
        bool fullDisk;
    } cases[] = {
        {"full disk with no free-space minimum", 0, 0, true},
        {"negative minimum and full disk", -5, 0, true},
        {"negative volume limit", 65535, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.prompts.clear();
        host.messages.clear();
        // Both settings outlast a run, so each case sets both. A minimum of 0 or less lets the
        // full disk past the free-space question, which would otherwise refuse it before a write
        // is tried.
        SetInt(QZS_PROPERTY_MIN_FREE_SPACE, c.minFreeSpace);
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, c.maxVolumeSize);
        const sim::DiskId disk = sim.NewDisk(c.fullDisk ? 2000 : sim::kFloppyBytes);
        if (c.fullDisk) {
            sim.Insert('A', disk);
            // The filler takes all 2000 bytes of the disk, leaving none free.
            sim.PutFile("A:\\filler.bin", Bytes(2000));
            sim.Eject('A');
        }
        diskQueue = {disk};
        PutSource(TwoEntryArchive());
        EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kWriteError}));
        EXPECT_EQ(host.prompts.size(), 1u);  // one disk asked for, no more
        ExpectCleanEnd();
    }
}

// A local header is 30 bytes plus the name, here 230, and is not cut between volumes of 100. The
// first volume already holds the marker, so the header moves on to a second, and there the failure
// is final because a fresh volume offers no more room.
TEST_F(VolumeOpeningTest, RecordLargerThanAnyVolumeFailsOnTheFirstFreshVolume) {
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 100);
    ZipEntrySpec e;
    e.name = std::string(200, 'n');
    e.data = ToBytes("x");
    PutSource(ZipBuilder().Add(e).Build());
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kWriteError}));
    EXPECT_TRUE(sim.Exists("D:\\sets\\backup002.zip"));  // the fresh volume that could not take it
    EXPECT_FALSE(sim.Exists("D:\\sets\\backup003.zip"));
    ExpectCleanEnd();
}

// Numbered names have three digits, so the 1001st volume would be called 001 again. 120000 bytes
// in volumes of 100 need more than 1200 files and are sure to get there; Span must stop with an
// error at that point.
TEST_F(VolumeOpeningTest, NumberedSetNeverWritesOverItsOwnFirstVolume) {
    SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 100);
    const Bytes archive = OneLargeEntry(120000);
    PutSource(archive);
    EXPECT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_FAILED);
    EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{msg::kCreateOutputFailed}));
    // No overwrite question either: a Yes to it would destroy the set's own beginning.
    EXPECT_TRUE(host.prompts.empty());
    // Volume 0 is still the first volume of the set: marker and first header.
    const auto first = sim.FileContent("D:\\sets\\backup001.zip");
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 100u);
    EXPECT_EQ(ReadLe32(first->data()), kSpanMarker);
    EXPECT_EQ(ReadLe32(first->data() + 4), kLocalHeaderSignature);
    // The 1000th volume got the digits 000.
    EXPECT_EQ(sim.FileContent("D:\\sets\\backup000.zip")->size(), 100u);
    ExpectCleanEnd();
}

// A drive whose disks take files but refuse a new label when labelFails is set.
class LabelRefusingSim : public sim::SimPlatform {
public:
    bool labelFails = false;
    // When set to fail, the base class is not called, so the disk keeps its old label; otherwise
    // the simulator does the work.
    bool SetVolumeLabel(const std::string& root, const std::string& label) override {
        return !labelFails && sim::SimPlatform::SetVolumeLabel(root, label);
    }
};

// Builds the fixture around the simulator above, so that Span's label calls reach the override.
class VolumeFailureTest : public SpanMachine<LabelRefusingSim> {};

// The two failures show the order of opening: the file is created first, then the disk is
// labelled, and only then is data written. A write-protected disk fails at the first step and has
// no file, a refused label at the second and leaves an empty one.
TEST_F(VolumeFailureTest, VolumeThatCannotBeCreatedOrLabelledEndsSpan) {
    struct Case {
        const char* name;
        bool writeProtected;
        bool labelFails;
        MessageId expected;
        bool fileLeft;  // the new, still empty volume file stays, dated and closed
    } cases[] = {
        {"write-protected disk", true, false, msg::kCreateOutputFailed, false},
        {"label refused", false, true, msg::kCouldNotSetVolumeLabel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        host.progress.clear();
        sim.cursorChanges.clear();
        const sim::DiskId disk = sim.NewDisk();
        sim.Disk(disk).writeProtected = c.writeProtected;
        sim.labelFails = c.labelFails;
        diskQueue = {disk};
        PutSource(TwoEntryArchive());
        EXPECT_EQ(SpanTo(kFloppyTarget), QZS_RESULT_FAILED);
        EXPECT_EQ(ErrorCodes(), (std::vector<std::int32_t>{c.expected}));
        ExpectCleanEnd();
        // Put back so that the checks below look at the disk of this case.
        sim.Insert('A', disk);
        EXPECT_EQ(sim.Exists(kFloppyTarget), c.fileLeft);
        if (c.fileLeft) {
            EXPECT_EQ(sim.FileContent(kFloppyTarget), Bytes{});
            EXPECT_EQ(sim.FileTime(kFloppyTarget), kSourceTime);
        }
    }
}

}  // namespace
}  // namespace qzs::test
