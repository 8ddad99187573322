// The one rule by which Span and UnSpan pair each central header with a local
// header: the header at the place the central header names when its name is
// exactly the same, else the central header's own row when it holds exactly
// the name, else the first row of the name without regard to case; and each
// local header keeps its own new place even when a later one is given the
// same row.
#include "zip/CentralMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qzs {
namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A table filled with names, as UnSpan fills it from the central directory.
struct Fixture {
    explicit Fixture(const std::vector<std::string>& rows) : table(rows.size()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            table.FillName(i, Bytes(rows[i]), static_cast<std::uint16_t>(rows[i].size()));
        }
    }
    // The local header met at (disk, offset), named name, given row and
    // written at newOffset on volume 0.
    void Copy(std::uint32_t disk, std::uint64_t offset, const std::string& name, std::size_t row,
              std::uint64_t newOffset) {
        const bool exact = table.HoldsExactly(row, Bytes(name), static_cast<std::uint16_t>(name.size()));
        matcher.Note(HeaderPlace{disk, offset}, row, exact, Bytes(name), static_cast<std::uint16_t>(name.size()));
        table.Row(row).Disk = 0;
        table.Row(row).Offset = newOffset;
    }
    std::int64_t Central(std::size_t index, std::uint32_t disk, std::uint64_t offset, const std::string& name) {
        const auto place =
            matcher.Find(index, HeaderPlace{disk, offset}, Bytes(name), static_cast<std::uint16_t>(name.size()));
        return place ? static_cast<std::int64_t>(place->offset) : -1;
    }
    EntryTable table;
    CentralMatcher matcher{table, nullptr};
};

TEST(CentralMatcher, TheNamedPlaceThenTheOwnRowThenTheName) {
    Fixture f({"a.txt", "b.txt", "c.txt"});
    f.Copy(0, 4, "a.txt", 0, 1000);
    f.Copy(0, 50, "b.txt", 1, 2000);
    f.Copy(1, 0, "c.txt", 2, 3000);
    // Each at its named place, also when the directory lists them out of order.
    EXPECT_EQ(f.Central(0, 1, 0, "c.txt"), 3000);
    EXPECT_EQ(f.Central(1, 0, 4, "a.txt"), 1000);
    EXPECT_EQ(f.Central(2, 0, 50, "b.txt"), 2000);
    // A place that is no local header's, or holds another name: the own row.
    EXPECT_EQ(f.Central(1, 7, 7, "b.txt"), 2000);
    EXPECT_EQ(f.Central(1, 0, 4, "b.txt"), 2000);
    // Neither: the first row of the name, letters compared without case.
    EXPECT_EQ(f.Central(0, 9, 9, "C.TXT"), 3000);
    // No local header of the name at all.
    EXPECT_EQ(f.Central(0, 9, 9, "d.txt"), -1);
}

TEST(CentralMatcher, RowsNoLocalHeaderWasGivenAreNoAnswer) {
    Fixture f({"a", "b"});
    f.Copy(0, 4, "a", 0, 100);
    EXPECT_EQ(f.Central(1, 0, 40, "b"), -1);
    EXPECT_EQ(f.Central(0, 0, 4, "a"), 100);
}

TEST(CentralMatcher, EachLocalHeaderKeepsItsOwnPlaceWhenALaterOneTakesItsRow) {
    // Local headers "a" and "a", central headers "a" and "A": the second
    // local header finds no row of exactly its name left and is given the
    // first row again, so that row's place becomes the second header's.
    Fixture f({"a", "A"});
    f.Copy(0, 4, "a", 0, 100);
    f.Copy(0, 40, "a", 0, 200);
    EXPECT_EQ(f.Central(0, 0, 4, "a"), 100);   // its own header, though the row moved on
    EXPECT_EQ(f.Central(1, 0, 40, "A"), 200);  // by name: the row's last place
    EXPECT_EQ(f.Central(1, 0, 40, "a"), 200);

    // A header whose name is not exactly its row's is found at its place
    // only by its own name.
    Fixture g({"Readme", "x"});
    g.Copy(0, 4, "README", 0, 100);
    g.Copy(0, 30, "x", 1, 200);
    EXPECT_EQ(g.Central(0, 0, 4, "README"), 100);
    EXPECT_EQ(g.Central(0, 0, 4, "Readme"), 100);  // by row: the same answer
    EXPECT_EQ(g.Central(0, 0, 30, "X"), 200);      // the place holds another spelling: by name
}

}  // namespace
}  // namespace qzs
