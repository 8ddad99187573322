#include "media/VolumeNaming.h"

#include <gtest/gtest.h>

#include "media/PathParts.h"
#include "platform/sim/SimPlatform.h"

namespace qzs {
namespace {

TEST(VolumeDigits, CountFromOneAndWrapAfterNineHundredNinetyNine) {
    const struct {
        std::int32_t volume;
        const char* digits;
    } cases[] = {
        {0, "001"}, {1, "002"}, {9, "010"}, {98, "099"}, {99, "100"},
        {998, "999"}, {999, "000"}, {1000, "001"}, {1001, "002"},
        // Far beyond the wrap the digits still follow the volume (the 16-bit
        // volume numbers of the format reach 65535), never repeating one text.
        {8999, "000"}, {9000, "001"}, {9001, "002"}, {65534, "535"},
        // -1 is the "last volume" request.
        {-1, "000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeDigits(c.volume), c.digits) << "volume " << c.volume;
    }
}

TEST(VolumeDigits, DiskLabelsAreElevenCharacters) {
    EXPECT_EQ(VolumeLabelFor(0), "PKBACK# 001");
    EXPECT_EQ(VolumeLabelFor(2), "PKBACK# 003");
    EXPECT_EQ(VolumeLabelFor(999), "PKBACK# 000");
    EXPECT_EQ(VolumeLabelFor(41).size(), 11u);
}

// The two readings of a label's number differ where a label carries none:
// the message about a disk without an end record then knows nothing (0),
// and the question before replacing a file speaks of the first volume (1).
TEST(LabelNumbers, TheTwoReadingsDifferOnlyWhereTheLabelCarriesNoNumber) {
    const struct {
        const char* label;
        std::int32_t volume;  // LabelVolumeNumber
        std::int32_t orOne;   // LabelNumberOrOne
    } cases[] = {
        {"PKBACK# 001", 1, 1},   {"PKBACK# 042", 42, 42}, {"PKBACK# 000", 0, 0},
        {"PKBACK# 12", 12, 12},  {"PKBACK# ", 0, 1},      {"PKBACK#", 0, 1},
        {"PKBACK# x01", 0, 1},   {"", 0, 1},              {"BACKUP", 0, 1},
        // The digits of another label count only for the question.
        {"MYDISKS 007", 0, 7},  {"pkback# 003", 0, 3},
        {"PKBACK# -12", 0, -12}, {"PKBACK# +5", 0, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LabelVolumeNumber(c.label), c.volume) << '"' << c.label << '"';
        EXPECT_EQ(LabelNumberOrOne(c.label), c.orOne) << '"' << c.label << '"';
    }
}

TEST(NumberedVolumeName, DigitsGoBeforeTheExtensionOfTheFileName) {
    sim::SimPlatform sim;
    const struct {
        const char* target;
        std::int32_t volume;
        const char* name;
    } cases[] = {
        {"D:\\sets\\backup.zip", 0, "D:\\sets\\backup001.zip"},
        {"D:\\sets\\backup.zip", 1, "D:\\sets\\backup002.zip"},
        {"D:\\sets\\backup", 0, "D:\\sets\\backup001"},
        // A dot in a directory name is no extension.
        {"D:\\sets.old\\backup", 0, "D:\\sets.old\\backup001"},
        {"D:\\sets.old\\backup.tar.zip", 2, "D:\\sets.old\\backup.tar003.zip"},
        {"\\\\server\\share\\set.zip", 0, "\\\\server\\share\\set001.zip"},
        {"backup.", 0, "backup001."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NumberedVolumeName(sim, c.target, c.volume), c.name) << c.target;
    }
}

TEST(RenumberedVolumeName, ReplacesTheThreeCharactersBeforeTheExtension) {
    sim::SimPlatform sim;
    const struct {
        const char* name;
        std::int32_t volume;
        const char* renamed;
    } cases[] = {
        {"D:\\sets\\backup003.zip", 0, "D:\\sets\\backup001.zip"},
        {"D:\\sets\\backup003.zip", 2, "D:\\sets\\backup003.zip"},
        {"D:\\sets.old\\backup003", 1, "D:\\sets.old\\backup002"},
        {"\\\\server\\share\\set\\x012.zip", 9, "\\\\server\\share\\set\\x010.zip"},
        // A file name with fewer than three characters before its extension
        // gives up what it has, but never a character of its directory.
        {"D:\\sets\\ab.zip", 0, "D:\\sets\\001.zip"},
        {"D:\\sets\\.zip", 0, "D:\\sets\\001.zip"},
        {"D:\\s.x\\ab", 0, "D:\\s.x\\001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RenumberedVolumeName(sim, c.name, c.volume), c.renamed) << c.name;
    }
}

}  // namespace
}  // namespace qzs
