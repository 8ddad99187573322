// The check of entries' data as it is handed to the system: whatever pieces
// the bytes come in, each entry's data comes to what a check of it in one
// piece finds; results are given only for the data as it was said to lie,
// and not at all once the bytes cannot be placed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/Deflate.h"
#include "support/ZipBuilder.h"
#include "verify/DataCheck.h"
#include "verify/WrittenData.h"

namespace qzs::test {
namespace {

using verify::DataCheck;
using verify::WrittenData;
using Outcome = DataCheck::Outcome;

// The data of an entry as it lies in a file, and what it should give.
struct Entry {
    const char* what;
    Bytes data;
    std::uint16_t method;
    std::uint64_t declared;
};

struct Laid {
    std::uint64_t at;
    const Entry* entry;
};

// A file of the entries' data, each after a few bytes of something else
// (its local header, say), with more after the last (a central directory).
Bytes LayOut(const std::vector<Entry>& entries, std::vector<Laid>& laid) {
    Bytes file;
    for (const Entry& e : entries) {
        const Bytes before = PatternBytes(30 + file.size() % 17, 99);
        file.insert(file.end(), before.begin(), before.end());
        laid.push_back({file.size(), &e});
        file.insert(file.end(), e.data.begin(), e.data.end());
    }
    const Bytes after = PatternBytes(400, 98);
    file.insert(file.end(), after.begin(), after.end());
    return file;
}

DataCheck::Result CheckedInOnePiece(const Entry& e) {
    DataCheck check;
    check.Begin(e.method == 8, e.declared);
    const bool more = check.Take(e.data.data(), e.data.size());
    static_cast<void>(more);
    return check.End(false);
}

class WrittenDataTest : public ::testing::Test {
protected:
    static std::unique_ptr<WrittenData> Make(std::size_t entries) { return std::make_unique<WrittenData>(entries); }
    // Hands the file over in pieces of the given size, every other one with
    // its place, the entries told of first.
    static void Send(WrittenData& written, const Bytes& file, const std::vector<Laid>& laid, std::size_t piece) {
        for (const Laid& l : laid) {
            written.Expect(l.at, l.entry->data.size(), l.entry->method, l.entry->declared);
        }
        bool placed = false;
        for (std::size_t at = 0; at < file.size(); at += piece) {
            const std::size_t n = std::min(piece, file.size() - at);
            written.Sent(placed ? static_cast<std::int64_t>(at) : -1, file.data() + at, n);
            placed = !placed;
        }
        written.Finish();
    }
};

TEST_F(WrittenDataTest, EachEntryComesToWhatACheckOfItInOnePieceFinds) {
    const Bytes text = PatternBytes(700000, 5);
    const Bytes deflated = RawDeflate(text, 6);
    const Bytes bomb = RawDeflate(Bytes(4u << 20, 0), 9);
    Bytes trailing = RawDeflate(PatternBytes(5000, 8));
    trailing.push_back(0);
    const std::vector<Entry> entries = {
        {"stored", PatternBytes(600000, 1), 0, 600000},
        {"deflated", deflated, 8, text.size()},
        {"a few stored bytes", ToBytes("tiny"), 0, 4},
        {"cut short", Bytes(deflated.begin(), deflated.begin() + 40000), 8, text.size()},
        {"bytes after its stream", trailing, 8, 5000},
        {"a bomb", bomb, 8, 1000},
        {"a size that claims more", RawDeflate(PatternBytes(3000, 2)), 8, 1u << 30},
        {"not deflate at all", PatternBytes(3000, 3), 8, 3000},
    };
    std::vector<Laid> laid;
    const Bytes file = LayOut(entries, laid);

    for (std::size_t piece : {std::size_t{1} << 30, std::size_t{262144 + 7}, std::size_t{65536}, std::size_t{1000},
                              std::size_t{3}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::unique_ptr<WrittenData> written = Make(entries.size());
        Send(*written, file, laid, piece);
        EXPECT_EQ(written->BytesSent(), file.size());
        for (const Laid& l : laid) {
            SCOPED_TRACE(l.entry->what);
            const std::optional<DataCheck::Result> got =
                written->Find(l.at, l.entry->data.size(), l.entry->method, l.entry->declared);
            ASSERT_TRUE(got.has_value());
            const DataCheck::Result want = CheckedInOnePiece(*l.entry);
            EXPECT_EQ(got->outcome, want.outcome);
            EXPECT_EQ(got->size, want.size);
            if (want.outcome == Outcome::Complete) {
                EXPECT_EQ(got->crc, want.crc);
            }
        }
    }
    // The sound ones are sound, and the others are not.
    const std::vector<Outcome> outcomes = {Outcome::Complete, Outcome::Complete, Outcome::Complete,
                                           Outcome::Damaged,  Outcome::Damaged,  Outcome::TooLong,
                                           Outcome::Complete, Outcome::Damaged};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(CheckedInOnePiece(entries[i]).outcome, outcomes[i]) << entries[i].what;
    }
    EXPECT_EQ(CheckedInOnePiece(entries[1]).crc, Crc32(text));
}

TEST_F(WrittenDataTest, ResultsAreGivenOnlyForTheDataAsItWasSaidToLie) {
    const std::vector<Entry> entries = {
        {"stored", PatternBytes(5000, 1), 0, 5000},
        {"deflated", RawDeflate(PatternBytes(9000, 2)), 8, 9000},
    };
    std::vector<Laid> laid;
    const Bytes file = LayOut(entries, laid);
    std::unique_ptr<WrittenData> written = Make(0);
    const Entry& s = entries[0];
    const Entry& d = entries[1];
    written->Expect(laid[0].at, s.data.size(), s.method, s.declared);
    // Others than stored and deflated data, and empty data, are not taken.
    written->Expect(laid[1].at - 10, 5, 12, 5);
    written->Expect(laid[1].at - 3, 0, 8, 0);
    written->Expect(laid[1].at, d.data.size(), d.method, d.declared);
    // Data whose end the file does not reach.
    written->Expect(file.size() - 100, 200, 0, 200);
    written->Sent(0, file.data(), file.size() / 2);
    // Told of once its bytes have gone by.
    written->Expect(laid[0].at + 10, 20, 0, 20);
    written->Sent(-1, file.data() + file.size() / 2, file.size() - file.size() / 2);
    // Nothing is taken once finished.
    written->Finish();
    written->Expect(file.size(), 1, 0, 1);
    written->Sent(-1, file.data(), 1);
    EXPECT_EQ(written->BytesSent(), file.size());

    EXPECT_TRUE(written->Find(laid[0].at, s.data.size(), s.method, s.declared).has_value());
    EXPECT_TRUE(written->Find(laid[1].at, d.data.size(), d.method, d.declared).has_value());
    // Any of the four other than said gives nothing.
    EXPECT_FALSE(written->Find(laid[0].at + 1, s.data.size(), s.method, s.declared).has_value());
    EXPECT_FALSE(written->Find(laid[0].at, s.data.size() - 1, s.method, s.declared).has_value());
    EXPECT_FALSE(written->Find(laid[0].at, s.data.size(), 8, s.declared).has_value());
    EXPECT_FALSE(written->Find(laid[1].at, d.data.size(), d.method, d.declared + 1).has_value());
    EXPECT_FALSE(written->Find(laid[1].at - 10, 5, 12, 5).has_value());
    EXPECT_FALSE(written->Find(file.size() - 100, 200, 0, 200).has_value());
    EXPECT_FALSE(written->Find(laid[0].at + 10, 20, 0, 20).has_value());
    EXPECT_FALSE(written->Find(file.size(), 1, 0, 1).has_value());
}

TEST_F(WrittenDataTest, BytesThatCannotBePlacedEndTheCheck) {
    const std::vector<Entry> entries = {{"stored", PatternBytes(5000, 1), 0, 5000}};
    std::vector<Laid> laid;
    const Bytes file = LayOut(entries, laid);
    // Bytes said to go elsewhere than after the ones before: a gap, and a
    // write over bytes handed over already.
    for (std::int64_t skew : {std::int64_t{1}, std::int64_t{-1}}) {
        SCOPED_TRACE("skewed by " + std::to_string(skew));
        std::unique_ptr<WrittenData> written = Make(1);
        written->Expect(laid[0].at, entries[0].data.size(), 0, 5000);
        written->Sent(0, file.data(), 100);
        written->Sent(100 + skew, file.data() + 100, file.size() - 100);
        written->Finish();
        EXPECT_FALSE(written->Find(laid[0].at, entries[0].data.size(), 0, 5000).has_value());
    }
    // Not finished, nothing is given either.
    std::unique_ptr<WrittenData> written = Make(1);
    written->Expect(laid[0].at, entries[0].data.size(), 0, 5000);
    written->Sent(0, file.data(), file.size());
    EXPECT_FALSE(written->Find(laid[0].at, entries[0].data.size(), 0, 5000).has_value());
}

}  // namespace
}  // namespace qzs::test
