#include "io/AlignedBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <vector>

#include "io/OutputBatch.h"

namespace qzs {
namespace {

std::size_t PageOffset(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % AlignedBytes::kPage; }

TEST(AlignedBytesTest, GrowingKeepsTheBytesAndThePlaceInThePage) {
    std::vector<std::uint8_t> source(20000);
    std::iota(source.begin(), source.end(), std::uint8_t{0});
    for (const std::size_t phase : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096 + 17}}) {
        AlignedBytes bytes;
        bytes.Restart(phase);
        // Small appends first, so that the buffer grows several times.
        std::size_t done = 0;
        for (const std::size_t step : {std::size_t{3}, std::size_t{4000}, std::size_t{9000}, std::size_t{6997}}) {
            bytes.append(source.data() + done, step);
            done += step;
            ASSERT_EQ(PageOffset(bytes.data()), phase % AlignedBytes::kPage) << phase;
        }
        ASSERT_EQ(bytes.size(), source.size());
        EXPECT_TRUE(std::equal(source.begin(), source.end(), bytes.data())) << phase;
    }
}

TEST(AlignedBytesTest, GrowingALittleAtATimeMovesTheBytesAFewTimesInAll) {
    // A batch's texts grow by one status text at a time (about 210 bytes for
    // a 200-byte name) up to a megabyte. Room made for exactly the new size
    // moved all the texts once every few names: quadratic in the batch.
    for (const bool byResize : {true, false}) {
        AlignedBytes bytes;
        const std::uint8_t* storage = nullptr;
        int moves = 0;
        std::uint8_t text[210];
        for (std::size_t i = 0; bytes.size() < (1u << 20); ++i) {
            std::fill(std::begin(text), std::end(text), static_cast<std::uint8_t>(i));
            if (byResize) {
                const std::size_t start = bytes.size();
                bytes.resize(start + sizeof text);
                std::copy(std::begin(text), std::end(text), bytes.data() + start);
            } else {
                bytes.append(text, sizeof text);
            }
            if (bytes.data() != storage) ++moves;
            storage = bytes.data();
        }
        EXPECT_LE(moves, 20) << (byResize ? "resize" : "append");
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            ASSERT_EQ(bytes.data()[i], static_cast<std::uint8_t>(i / sizeof text)) << i;
        }
    }
}

TEST(AlignedBytesTest, RoomMadeOnceHoldsAtEveryPhase) {
    // A batch buffer is restarted for every batch at the phase of its file
    // position; the room it was given must not shrink with the phase, or the
    // buffer would be made anew (and its pages faulted in) again and again.
    AlignedBytes bytes;
    bytes.reserve(1u << 20);
    const std::uint8_t* const storage = bytes.data();
    for (const std::size_t phase : {std::size_t{4095}, std::size_t{17}, std::size_t{0}, std::size_t{2048}}) {
        bytes.Restart(phase);
        bytes.reserve(1u << 20);
        bytes.resize(1u << 20);
        EXPECT_EQ(bytes.data() - phase, storage) << phase;
    }
}

TEST(AlignedBytesTest, RestartEmptiesAndMovesHandOverTheStorage) {
    AlignedBytes bytes;
    const std::uint8_t some[] = {1, 2, 3};
    bytes.append(some, sizeof some);
    bytes.Restart(100);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(PageOffset(bytes.data()), 100u);
    bytes.resize(5000);
    bytes.data()[4999] = 9;

    AlignedBytes moved(std::move(bytes));
    EXPECT_EQ(moved.size(), 5000u);
    EXPECT_EQ(moved.data()[4999], 9);
    EXPECT_EQ(bytes.size(), 0u);
    EXPECT_EQ(bytes.capacity(), 0u);
    bytes.append(some, sizeof some);  // an emptied buffer is usable again
    EXPECT_EQ(bytes.data()[2], 3);
}

TEST(AlignedBytesTest, HeldBackBytesLieWhereTheirFilePositionFallsInAPage) {
    OutputBatch batch;
    const std::uint8_t record[] = {'P', 'K', 3, 4};
    batch.StartAt(40973480);
    batch.AddWrite(7, record, sizeof record, 0, PieceEvent::None);
    OutputBatch::Held held = batch.Take();
    EXPECT_EQ(PageOffset(held.bytes.data()), 40973480u % AlignedBytes::kPage);
    EXPECT_TRUE(std::equal(record, record + sizeof record, held.bytes.data()));
}

}  // namespace
}  // namespace qzs
