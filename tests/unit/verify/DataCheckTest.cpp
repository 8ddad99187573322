// The check of one entry's data: stored and deflated data give their CRC-32
// and length, a deflate stream that is cut short, runs on past its data or
// is corrupt is damaged, and an entry that inflates past its declared size is
// refused the moment its output passes that size, however much more the
// stream would give.
#include <gtest/gtest.h>

#include "support/Deflate.h"
#include "support/ZipBuilder.h"
#include "verify/DataCheck.h"

namespace qzs::test {
namespace {

using verify::DataCheck;
using Outcome = DataCheck::Outcome;

// Feeds the data in pieces of the given size, as a set's reads come.
DataCheck::Result Check(DataCheck& check, bool deflated, std::uint64_t declared, const Bytes& data,
                        std::size_t piece = 4096) {
    check.Begin(deflated, declared);
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min(piece, data.size() - at);
        const bool more = check.Take(data.data() + at, n);
        at += n;
        if (!more) break;
    }
    return check.End(at < data.size());
}

TEST(DataCheck, StoredAndDeflatedDataGiveTheirCrcAndLength) {
    const Bytes content = PatternBytes(300000, 5);
    const Bytes deflated = RawDeflate(content, 9);
    DataCheck check;
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        const auto stored = Check(check, false, content.size(), content, piece);
        EXPECT_EQ(stored.outcome, Outcome::Complete);
        EXPECT_EQ(stored.crc, Crc32(content));
        EXPECT_EQ(stored.size, content.size());
        // One check serves entry after entry.
        const auto inflated = Check(check, true, content.size(), deflated, piece);
        EXPECT_EQ(inflated.outcome, Outcome::Complete);
        EXPECT_EQ(inflated.crc, Crc32(content));
        EXPECT_EQ(inflated.size, content.size());
    }
    const auto empty = Check(check, true, 0, RawDeflate({}));
    EXPECT_EQ(empty.outcome, Outcome::Complete);
    EXPECT_EQ(empty.size, 0u);
}

TEST(DataCheck, DeflateStreamsThatAreNotWholeAreDamaged) {
    const Bytes content = ToBytes(std::string(20000, 'a') + "some text that is not repeated");
    const Bytes deflated = RawDeflate(content);
    Bytes cut(deflated.begin(), deflated.end() - 3);
    Bytes trailing = deflated;
    trailing.push_back(0);
    Bytes reserved = deflated;
    reserved[0] = 0x07;  // block type 3, which deflate reserves
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"cut short", cut}, {"bytes after its end", trailing}, {"invalid block", reserved}, {"no bytes", {}}};
    DataCheck check;
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Check(check, true, content.size(), data).outcome, Outcome::Damaged);
    }
}

TEST(DataCheck, AnEntryThatInflatesPastItsSizeIsRefusedAtOnce) {
    // 16 MiB of zeros deflate to about 16 KiB: a small entry that claims
    // 1000 bytes.
    constexpr std::uint64_t kInflated = 16u << 20;
    const Bytes bomb = RawDeflate(Bytes(kInflated, 0), 9);
    ASSERT_LT(bomb.size(), 20000u);
    DataCheck check;
    for (std::uint64_t declared : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{1} << 20}) {
        SCOPED_TRACE(declared);
        check.Begin(true, declared);
        // All of it at once: the check still stops one byte past the claim.
        EXPECT_FALSE(check.Take(bomb.data(), bomb.size()));
        EXPECT_EQ(check.Produced(), declared + 1);
        EXPECT_EQ(check.End(false).outcome, Outcome::TooLong);
    }
    // Exactly its size is no bomb; one byte less declared is.
    EXPECT_EQ(Check(check, true, kInflated, bomb).outcome, Outcome::Complete);
    EXPECT_EQ(Check(check, true, kInflated - 1, bomb).outcome, Outcome::TooLong);
    // Sizes that claim more than the stream holds are no bomb either: the
    // length comes out short, for the caller to compare.
    const auto longer = Check(check, true, std::uint64_t{1} << 40, bomb);
    EXPECT_EQ(longer.outcome, Outcome::Complete);
    EXPECT_EQ(longer.size, kInflated);
}

}  // namespace
}  // namespace qzs::test
