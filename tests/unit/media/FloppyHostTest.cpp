// Disk requests as a host meets them: joining a set from three floppies in
// drive A:, and spanning onto floppies, with the person at the machine
// swapping disks between questions.
#include <algorithm>

#include "support/SetCutter.h"
#include "support/ZipBuilder.h"
#include "unit/media/MediaFixture.h"

namespace qzs::test {
namespace {

class FloppySet : public MediaFixture {
protected:
    FloppySet() {
        const Bytes archive = ZipBuilder()
                                  .Add("one.txt", std::string(3000, '1'))
                                  .Add("two.txt", std::string(3000, '2'))
                                  .Add("three.txt", std::string(3000, '3'))
                                  .Build();
        const StreamLayout layout = LayoutOf(archive);
        const std::vector<Bytes> volumes =
            CutAt(archive, {layout.entries[1].header, layout.entries[2].header});
        // The first disk carries no label: it is known by the marker it begins with.
        const char* labels[] = {"", "PKBACK# 002", "PKBACK# 003"};
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            disks.push_back(sim.NewDisk(sim::kFloppyBytes, labels[i]));
            sim.Insert('A', disks.back());
            sim.PutFile("A:\\backup.zip", volumes[i]);
        }
        sim.Eject('A');
    }

    // What the person does when asked for a volume (counted from 1; 0 for
    // the last): the wrong disk the first time volume 2 is wanted.
    void Swap(std::int32_t kind, std::int32_t number) {
        if (kind == kPromptInsertLastDisk) {
            sim.Insert('A', disks[2]);
        } else if (number == 2 && !fooledOnce) {
            fooledOnce = true;
            sim.Insert('A', disks[2]);
        } else {
            sim.Insert('A', disks[number - 1]);
        }
    }

    std::vector<sim::DiskId> disks;
    bool fooledOnce = false;
};

TEST_F(FloppySet, EachVolumeIsAskedForUntilTheRightDiskIsIn) {
    host.answer = [this](const PromptEvent& e) {
        Swap(e.kind, e.number);
        return kAnswerOk;
    };
    ASSERT_EQ(spanning.UnSpan("A:\\backup.zip", "C:\\joined.zip"), 0);
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_TRUE(sim.Exists("C:\\joined.zip"));

    struct Asked {
        std::int32_t kind, number, total;
    };
    const Asked expected[] = {{8, 0, 1}, {4, 1, 3}, {4, 2, 3}, {4, 2, 3}, {4, 3, 3}};
    ASSERT_EQ(host.prompts.size(), std::size(expected));
    for (std::size_t i = 0; i < host.prompts.size(); ++i) {
        EXPECT_EQ(host.prompts[i].kind, expected[i].kind) << i;
        EXPECT_EQ(host.prompts[i].number, expected[i].number) << i;
        EXPECT_EQ(host.prompts[i].total, expected[i].total) << i;
        EXPECT_EQ(host.prompts[i].text.value_or("<null>"), "A") << i;
    }
}

TEST_F(FloppySet, TheSameQuestionsInMessageBoxes) {
    UseMessageBoxes(true);
    sim.boxAnswer = [this](const sim::ShownBox& box) {
        if (box.text.rfind("Please insert last disk", 0) == 0) {
            Swap(kPromptInsertLastDisk, 0);
        } else {
            // The volume wanted is the number after "volume ".
            Swap(kPromptInsertVolumeOf, box.text[box.text.find("volume ") + 7] - '0');
        }
        return kAnswerOk;
    };
    ASSERT_EQ(spanning.UnSpan("A:\\backup.zip", "C:\\joined.zip"), 0);
    EXPECT_TRUE(host.prompts.empty());

    const sim::ShownBox expected[] = {
        {"Please insert last disk in drive: A", "QuirnZip", 0x2011},
        {"Please insert disk volume 1 of 3 in drive: A", "QuirnZip", 0x2001},
        {"Please insert disk volume 2 of 3 in drive: A", "QuirnZip", 0x2001},
        {"Please insert disk volume 2 of 3 in drive: A", "QuirnZip", 0x2001},
        {"Please insert disk volume 3 of 3 in drive: A", "QuirnZip", 0x2001},
    };
    ASSERT_EQ(sim.boxes.size(), std::size(expected));
    for (std::size_t i = 0; i < sim.boxes.size(); ++i) {
        EXPECT_EQ(sim.boxes[i].text, expected[i].text) << i;
        EXPECT_EQ(sim.boxes[i].caption, expected[i].caption) << i;
        EXPECT_EQ(sim.boxes[i].style, expected[i].style) << i;
    }
}

TEST_F(FloppySet, CancelAtADiskRequestEndsTheJoin) {
    host.answer = [this](const PromptEvent& e) {
        if (e.kind == kPromptInsertLastDisk) {
            Swap(e.kind, e.number);
            return kAnswerOk;
        }
        sim.Insert('A', disks[e.number - 1]);  // the right disk, yet Cancel
        return kAnswerCancel;
    };
    EXPECT_EQ(spanning.UnSpan("A:\\backup.zip", "C:\\joined.zip"), -7);
    ASSERT_EQ(host.Errors().size(), 1u);
    EXPECT_EQ(host.Errors()[0].code, msg::kUserCanceled);
    EXPECT_EQ(host.prompts.size(), 2u);
}

// Spanning onto floppies: the questions carry the estimate of the number of
// disks, and a disk with old files on it is wiped when the host asked for it.
class SpanToFloppies : public MediaFixture {
protected:
    SpanToFloppies() {
        archive = ZipBuilder()
                      .Add("one.bin", std::string(1000000, '1'))
                      .Add("two.bin", std::string(1000000, '2'))
                      .Add("three.bin", std::string(1000000, '3'))
                      .Build();
        sim.PutFile("C:\\backup.zip", archive);
        host.answer = [this](const PromptEvent& e) {
            if (e.kind == kPromptInsertVolume || e.kind == kPromptInsertVolumeOf) {
                disks.push_back(sim.NewDisk());
                sim.Insert('A', disks.back());
                if (onInsert) onInsert(disks.size());
            }
            return kAnswerOk;
        };
    }

    struct Asked {
        std::int32_t kind, number, total;
    };
    void ExpectAsked(const std::vector<Asked>& expected) {
        ASSERT_EQ(host.prompts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(host.prompts[i].kind, expected[i].kind) << i;
            EXPECT_EQ(host.prompts[i].number, expected[i].number) << i;
            EXPECT_EQ(host.prompts[i].total, expected[i].total) << i;
        }
    }

    Bytes archive;
    std::vector<sim::DiskId> disks;
    std::function<void(std::size_t)> onInsert;  // called with the count of disks so far
};

TEST_F(SpanToFloppies, QuestionsCarryTheEstimatedNumberOfDisks) {
    ASSERT_EQ(spanning.Span("C:\\backup.zip", "A:\\backup.zip"), 0);
    // Nothing measured before the first disk: no total yet.
    ExpectAsked({{5, 1, 1}, {4, 2, 3}, {4, 3, 3}});
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(sim.Disk(disks[2]).label, "PKBACK# 003");
}

TEST_F(SpanToFloppies, ABoundOnTheVolumeSizeRaisesTheEstimate) {
    SetMaxVolumeSize(1000000);
    ASSERT_EQ(spanning.Span("C:\\backup.zip", "A:\\backup.zip"), 0);
    ExpectAsked({{5, 1, 1}, {4, 2, 4}, {4, 3, 4}, {4, 4, 4}});
}

TEST_F(SpanToFloppies, OldFilesAreWipedFromEachDiskFirst) {
    SetEraseDisks(true);
    onInsert = [this](std::size_t count) {
        if (count != 2) return;
        sim.MakeDirectory("A:\\old");
        sim.PutFile("A:\\old\\notes.txt", sim::Bytes(500000, 9), sim::kDefaultDosTime,
                    kAttrReadOnly);
        sim.PutFile("A:\\photo.jpg", sim::Bytes(400000, 8), sim::kDefaultDosTime, kAttrHidden);
    };
    ASSERT_EQ(spanning.Span("C:\\backup.zip", "A:\\backup.zip"), 0);
    ASSERT_EQ(disks.size(), 3u);
    // The disk is out of the drive now, so its paths begin at its root.
    EXPECT_EQ(sim.ListDisk(disks[1]), std::vector<std::string>{"\\backup.zip"});
    const std::vector<std::int32_t> codes = host.ProgressCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kProgressFileErased + 1), 2);
}

}  // namespace
}  // namespace qzs::test
