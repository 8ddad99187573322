// Rows filled from record names and found again by name.
#include "zip/EntryTable.h"

#include <gtest/gtest.h>

#include "boundary/TSpanning.h"
#include "platform/sim/SimPlatform.h"

#include <string>
#include <vector>

namespace qzs {
namespace {

const std::uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

void Fill(EntryTable& table, std::size_t row, const std::string& name) {
    table.FillName(row, Bytes(name), static_cast<std::uint16_t>(name.size()));
}

std::int64_t Find(const EntryTable& table, const std::string& name) {
    return table.Find(Bytes(name), static_cast<std::uint16_t>(name.size()));
}

TEST(EntryTable, FillingKeepsTheBytesUpToTheFirstNulAndPadsTheRest) {
    EntryTable table(3);
    EXPECT_FALSE(table.Row(0).Filled);
    EXPECT_TRUE(EntryTable::NameOf(table.Row(0)).empty());

    Fill(table, 0, std::string("ab\0cd", 5));
    EXPECT_TRUE(table.Row(0).Filled);
    EXPECT_EQ(table.Row(0).NameLength, 5);
    EXPECT_EQ(EntryTable::NameOf(table.Row(0)), std::string("ab\0\0\0", 5));

    Fill(table, 1, "docs/readme.txt");
    EXPECT_EQ(table.Row(1).NameLength, 15);
    EXPECT_EQ(EntryTable::NameOf(table.Row(1)), "docs/readme.txt");

    Fill(table, 2, "");
    EXPECT_TRUE(table.Row(2).Filled);
    EXPECT_EQ(table.Row(2).NameLength, 0);
}

TEST(EntryTable, RefillingReplacesTheNameAndLeavesOtherRowsAlone) {
    EntryTable table(3);
    Fill(table, 0, "first/long-name.txt");
    Fill(table, 1, "neighbour");
    Fill(table, 2, "x");
    // Shorter, then with a NUL inside, then longer than any name before.
    Fill(table, 0, "short");
    EXPECT_EQ(EntryTable::NameOf(table.Row(0)), "short");
    Fill(table, 0, std::string("ab\0zz", 5));
    EXPECT_EQ(EntryTable::NameOf(table.Row(0)), std::string("ab\0\0\0", 5));
    EXPECT_TRUE(table.HoldsExactly(0, Bytes(std::string("ab\0qq", 5)), 5));
    EXPECT_FALSE(table.HoldsExactly(0, Bytes(std::string("abc\0\0", 5)), 5));
    Fill(table, 2, "a/much/longer/name/than/before.txt");
    EXPECT_EQ(EntryTable::NameOf(table.Row(2)), "a/much/longer/name/than/before.txt");
    EXPECT_EQ(EntryTable::NameOf(table.Row(1)), "neighbour");
    EXPECT_EQ(Find(table, "NEIGHBOUR"), 1);
    EXPECT_EQ(Find(table, "first/long-name.txt"), -1);
    EXPECT_EQ(Find(table, "x"), -1);
}

TEST(EntryTable, FindComparesLengthAndLettersWithoutRegardToCase) {
    EntryTable table(8);
    Fill(table, 0, "readme");
    Fill(table, 1, "DIR/A.TXT");
    Fill(table, 2, "dir/a.txt");  // the same name in other letters: row 1 answers
    Fill(table, 3, "abc");
    Fill(table, 4, std::string("abc\0y", 5));
    Fill(table, 5, std::string("ab\0", 3));
    Fill(table, 6, "@[\\]^_");
    Fill(table, 7, "\xE4.txt");  // a-umlaut in the ANSI code page

    struct Case {
        std::string name;
        std::int64_t row;
    };
    const std::vector<Case> cases = {
        {"readme", 0},
        {"README", 0},
        {"Dir/a.Txt", 1},
        {"dir/a.txt", 1},
        {"abc", 3},
        {"ABC", 3},
        {"abc ", -1},                      // same text, other length
        {"ab", -1},                        // shorter
        {std::string("abc\0", 4), -1},     // no row of length 4
        {std::string("abc\0z", 5), 4},     // both end at the NUL: equal from there on
        {std::string("ABC\0\0", 5), 4},
        {"abcdy", -1},                     // only the row's name ends there
        {std::string("ab\0", 3), 5},       // row 3 "abc" goes on where the lookup ends
        {"abd", -1},                       // row 5 ends where the lookup goes on
        {"`{|}~\x7F", -1},                 // differ by 0x20 but are not letters
        {"\xC4.txt", -1},                  // only ASCII letters fold
        {"\xE4.TXT", 7},
        {"", -1},                          // no row of length 0
        {"nothing", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(table, c.name), c.row) << "looking up \"" << c.name << "\" ("
                                              << c.name.size() << " bytes)";
    }
}

TEST(EntryTable, TheLowestRowAnswersWhateverOrderRowsAreFilledIn) {
    EntryTable table(4);
    Fill(table, 3, "same.txt");
    EXPECT_EQ(Find(table, "SAME.TXT"), 3);
    Fill(table, 1, "Same.Txt");
    EXPECT_EQ(Find(table, "same.txt"), 1);
    Fill(table, 2, "SAME.TXT");
    EXPECT_EQ(Find(table, "same.txt"), 1);
    // Refilling the answering row hands the name on to the next lowest row.
    Fill(table, 1, "other");
    EXPECT_EQ(Find(table, "same.txt"), 2);
    EXPECT_EQ(Find(table, "OTHER"), 1);
    // Refilling a row that does not answer leaves the answer alone.
    Fill(table, 3, "third");
    EXPECT_EQ(Find(table, "same.txt"), 2);
    EXPECT_EQ(Find(table, "Third"), 3);
}

TEST(EntryTable, RowsNotYetFilledNeverMatch) {
    EntryTable table(3);
    EXPECT_EQ(Find(table, ""), -1);
    Fill(table, 2, "");
    EXPECT_EQ(Find(table, ""), 2);
    EXPECT_EQ(table.Find(nullptr, 0), 2);

    EntryTable empty(0);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(Find(empty, "x"), -1);
    EXPECT_EQ(Find(empty, ""), -1);
}

TEST(EntryTable, FullTableOfLongNamesAnswersEveryName) {
    // The most entries an archive can hold, a few of them with the longest
    // name a record can carry.
    constexpr std::size_t kRows = 65535;
    EntryTable table(kRows);
    auto nameOf = [](std::size_t i) { return "dir" + std::to_string(i % 97) + "/file" + std::to_string(i); };
    for (std::size_t i = 0; i < kRows; ++i) Fill(table, i, nameOf(i));
    for (std::size_t i = 0; i < kRows; ++i) ASSERT_EQ(Find(table, nameOf(i)), static_cast<std::int64_t>(i));

    std::string longest(65535, 'x');
    Fill(table, 5, longest);
    EXPECT_EQ(Find(table, std::string(65535, 'X')), 5);
    longest.back() = 'y';
    EXPECT_EQ(Find(table, longest), -1);
    EXPECT_EQ(Find(table, nameOf(5)), -1);  // row 5 no longer carries its old name
}

TEST(EntryTable, FindEntryRaisesWhenNoRowCarriesTheName) {
    sim::SimPlatform sim;
    TSpanning spanning(sim);
    EntryTable table(2);
    Fill(table, 0, "a.txt");
    Fill(table, 1, "B.TXT");
    const std::string present = "b.txt", absent = "c.txt";
    EXPECT_EQ(spanning.FindEntry(table, Bytes(present), 5), 1u);
    EntryTable empty(0);
    for (EntryTable* t : {&table, &empty}) {
        try {
            spanning.FindEntry(*t, Bytes(absent), 5);
            ADD_FAILURE() << "nothing raised";
        } catch (const ExceptionSpanning& e) {
            EXPECT_EQ(e.Id(), 366);
            EXPECT_EQ(e.Message(), "A local header not found");
        }
    }
}

TEST(EntryTable, HoldsExactlySeesADifferenceAtEveryPlaceOfNamesOfEveryLength) {
    // Names of up to several words, the same but for one byte anywhere (one
    // bit, or the other case of a letter) or for what follows a NUL.
    EntryTable table(1);
    for (std::size_t length = 1; length <= 80; ++length) {
        std::string name(length, ' ');
        for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + (i * 7) % 26);
        Fill(table, 0, name);
        ASSERT_TRUE(table.HoldsExactly(0, Bytes(name), static_cast<std::uint16_t>(length))) << length;
        for (std::size_t at = 0; at < length; ++at) {
            for (const char other : {static_cast<char>(name[at] ^ 1), static_cast<char>(name[at] - 'a' + 'A')}) {
                std::string changed = name;
                changed[at] = other;
                ASSERT_FALSE(table.HoldsExactly(0, Bytes(changed), static_cast<std::uint16_t>(length)))
                    << "length " << length << ", byte " << at;
            }
        }
        // Cut by a NUL: equal up to it, whatever follows it in the record.
        std::string cut = name;
        cut[length / 2] = '\0';
        Fill(table, 0, cut);
        std::string record = cut;
        for (std::size_t i = length / 2 + 1; i < length; ++i) record[i] = 'z';
        EXPECT_TRUE(table.HoldsExactly(0, Bytes(record), static_cast<std::uint16_t>(length))) << length;
        if (length / 2 > 0) {
            record[length / 2 - 1] ^= 1;
            EXPECT_FALSE(table.HoldsExactly(0, Bytes(record), static_cast<std::uint16_t>(length))) << length;
        }
    }
}

TEST(DisplayName, ShowsTheNameUpToItsNulWithBackslashes) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"docs/readme.txt", "docs\\readme.txt"},
        {"readme.txt", "readme.txt"},
        {"a/b/c/", "a\\b\\c\\"},
        {"back\\slash", "back\\slash"},
        {std::string("a/b\0\0\0", 6), "a\\b"},
        {std::string("x\0/y", 4), "x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayName(c.name), c.shown);
}

TEST(DisplayName, EveryByteValueAtEveryPlaceIsTurnedAsByteByByte) {
    // Names of every length up to a few words, holding every byte value but
    // NUL at every place: only '/' changes, also next to the byte values
    // around it and in the upper half of the code page. A table's rows give
    // the same display form, appended or written into room of its own.
    EntryTable table(1);
    std::string fromRow;
    for (std::size_t length = 1; length <= 40; ++length) {
        for (unsigned seed = 0; seed < 255; ++seed) {
            std::string name(length, ' ');
            for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>((seed + i * 37) % 255 + 1);
            std::string expected = name;
            for (char& c : expected) c = c == '/' ? '\\' : c;
            ASSERT_EQ(DisplayName(name), expected) << "length " << length << ", seed " << seed;
            Fill(table, 0, name);
            fromRow.assign("shown: ");
            EntryTable::AppendDisplayNameOf(table.Row(0), fromRow);
            ASSERT_EQ(fromRow, "shown: " + expected) << "length " << length << ", seed " << seed;
            // Written into room of its own length, it stays within it.
            ASSERT_EQ(EntryTable::DisplayLengthOf(table.Row(0)), length);
            std::string room(length + 2, '#');
            EntryTable::WriteDisplayNameOf(table.Row(0), room.data() + 1);
            ASSERT_EQ(room, "#" + expected + "#") << "length " << length << ", seed " << seed;
        }
    }
}

}  // namespace
}  // namespace qzs
