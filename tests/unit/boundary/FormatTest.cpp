/*
 * Checks that placeholders in message texts are filled from the arguments in order, and that
 * whatever has no fitting argument stays in the result as written.
 */
#include "boundary/Format.h"

#include <gtest/gtest.h>

namespace qzs {
namespace {

TEST(FormatMessage, FillsEachPlaceholderInTurn) {
    EXPECT_EQ(FormatNumber("This is the %dth disk", 3), "This is the 3th disk");
    EXPECT_EQ(FormatNumbers("volume %.1d of %.1d", 2, 3), "volume 2 of 3");
    EXPECT_EQ(FormatNumber("%.1d", -5), "-5");
    EXPECT_EQ(FormatText("Not a valid drive: %s", "1:\\"), "Not a valid drive: 1:\\");
}

TEST(FormatMessage, LeavesUnknownOrUnfilledPlaceholdersAsTheyStand) {
    // Table texts are data, never a printf format.
    EXPECT_EQ(FormatNumber("%s %n %x %d %d", 7), "%s %n %x 7 %d");
    // A doubled percent sign gives one, and the lone one at the end is kept.
    EXPECT_EQ(FormatText("100%% %s%", "a"), "100% a%");
    EXPECT_EQ(FormatMessage("Error: 350", {1}, {"x"}), "Error: 350");
}

}  // namespace
}  // namespace qzs
