// The working memory of operations: the arena that packs their large buffers
// into chunks of the platform's memory, and what Span and UnSpan take from
// it. The chunks must all go back, the blocks must never overlap, and an
// operation that cannot have memory must end as out of memory, cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "io/PageArena.h"
#include "media/VolumeNaming.h"
#include "support/WriteAheadSim.h"
#include "unit/span/SpanFixture.h"

namespace qzs::test {
namespace {

constexpr std::size_t kPage = PageArena::kPage;
constexpr std::size_t kChunk = PageArena::kChunkSize;

// A simulated machine that keeps a ledger of the working memory it hands
// out, and can refuse it.
class LedgerSim : public sim::SimPlatform {
public:
    bool refuse = false;
    std::size_t refuseAfter = SIZE_MAX;  // allocations granted before refusing
    std::map<void*, std::size_t> out;   // what is handed out now, by address
    std::vector<std::size_t> allocated;  // every size handed out, in order

    void* AllocateWorkingMemory(std::size_t count) override {
        if (refuse || allocated.size() >= refuseAfter) return nullptr;
        void* at = sim::SimPlatform::AllocateWorkingMemory(count);
        out[at] = count;
        allocated.push_back(count);
        return at;
    }
    void FreeWorkingMemory(void* at, std::size_t count) override {
        const auto found = out.find(at);
        ASSERT_NE(found, out.end()) << "memory freed that was not handed out";
        EXPECT_EQ(found->second, count) << "freed with another size";
        out.erase(found);
        sim::SimPlatform::FreeWorkingMemory(at, count);
    }
};

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(PageArenaTest, BlocksArePagesOfOneChunkThatNeverOverlap) {
    LedgerSim sim;
    {
        PageArena arena(sim, true);
        const std::vector<std::size_t> sizes = {1, kPage, kPage + 1, 256 * 1024, 3 * kPage, 1000};
        std::vector<std::pair<std::uint8_t*, std::size_t>> blocks;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto* at = static_cast<std::uint8_t*>(arena.Take(sizes[i]));
            ASSERT_EQ(Address(at) % kPage, 0u) << i;
            std::memset(at, static_cast<int>(i + 1), sizes[i]);
            blocks.emplace_back(at, sizes[i]);
        }
        // Each block still holds its own bytes: none was written over.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            for (std::size_t b = 0; b < blocks[i].second; ++b) {
                ASSERT_EQ(blocks[i].first[b], i + 1) << "block " << i << " byte " << b;
            }
        }
        EXPECT_EQ(sim.allocated, std::vector<std::size_t>{kChunk});
        for (const auto& [at, size] : blocks) arena.Give(at, size);
    }
    EXPECT_TRUE(sim.out.empty());
}

TEST(PageArenaTest, RoomGivenBackServesTheNextBlocksAndJoinsUp) {
    LedgerSim sim;
    PageArena arena(sim, true);
    void* a = arena.Take(8 * kPage);
    void* b = arena.Take(8 * kPage);
    void* c = arena.Take(8 * kPage);
    void* keep = arena.Take(kPage);  // so that c's room is not the chunk's end

    // A block of the same size takes the room of one given back.
    arena.Give(b, 8 * kPage);
    EXPECT_EQ(arena.Take(8 * kPage), b);
    // Two neighbours given back serve a block of both their sizes.
    arena.Give(b, 8 * kPage);
    arena.Give(c, 8 * kPage);
    EXPECT_EQ(arena.Take(16 * kPage), b);
    // A smaller block takes the front of the room, and leaves the rest.
    arena.Give(a, 8 * kPage);
    EXPECT_EQ(arena.Take(3 * kPage), a);
    EXPECT_EQ(Address(arena.Take(5 * kPage)), Address(a) + 3 * kPage);
    EXPECT_EQ(sim.allocated.size(), 1u);
    (void)keep;
}

TEST(PageArenaTest, BuffersRemadeAtEverySizeStayInOneChunk) {
    // A read-ahead buffer sized to each file in turn, the last one given
    // back as the next is taken: the room must be found again each time,
    // not left behind.
    LedgerSim sim;
    PageArena arena(sim, true);
    void* other = arena.Take(kPage);
    void* buffer = nullptr;
    std::size_t size = 0;
    for (std::size_t pages : {1, 64, 3, 65, 2, 40, 65, 1, 64}) {
        void* next = arena.Take(pages * kPage);
        if (buffer != nullptr) arena.Give(buffer, size);
        buffer = next;
        size = pages * kPage;
        void* extra = arena.Take(kPage);  // something else in between
        arena.Give(extra, kPage);
    }
    arena.Give(buffer, size);
    arena.Give(other, kPage);
    EXPECT_EQ(sim.allocated, std::vector<std::size_t>{kChunk});
}

TEST(PageArenaTest, ALargeBlockGetsAChunkOfWholeLargePagesToItself) {
    LedgerSim sim;
    PageArena arena(sim, true);
    void* small = arena.Take(kPage);
    void* large = arena.Take(kChunk + 1);
    EXPECT_EQ(sim.allocated, (std::vector<std::size_t>{kChunk, 2 * kChunk}));
    EXPECT_EQ(sim.out.at(large), 2 * kChunk);
    arena.Give(large, kChunk + 1);
    arena.Give(small, kPage);
}

TEST(PageArenaTest, CloseGivesBackEmptyChunksAtOnceAndTheOthersWhenTheyEmpty) {
    LedgerSim sim;
    PageArena arena(sim, true);
    void* first = arena.Take(kChunk);
    void* second = arena.Take(kChunk);
    arena.Give(first, kChunk);
    EXPECT_EQ(sim.out.size(), 2u) << "kept for the next block while the operation runs";

    arena.Close();
    EXPECT_EQ(sim.out.size(), 1u);
    arena.Give(second, kChunk);
    EXPECT_TRUE(sim.out.empty());

    // Taken from again, the arena keeps its chunks until the next close.
    void* again = arena.Take(kPage);
    arena.Give(again, kPage);
    EXPECT_EQ(sim.out.size(), 1u);
    arena.Close();
    EXPECT_TRUE(sim.out.empty());
}

TEST(PageArenaTest, NoMemoryFromThePlatformIsBadAlloc) {
    LedgerSim sim;
    sim.refuse = true;
    PageArena arena(sim, true);
    EXPECT_THROW(arena.Take(kPage), std::bad_alloc);
}

TEST(PageArenaTest, UnpackedEveryBlockComesFromTheHeap) {
    LedgerSim sim;
    PageArena arena(sim, false);
    void* at = arena.Take(3 * kPage);
    EXPECT_EQ(Address(at) % kPage, 0u);
    std::memset(at, 1, 3 * kPage);
    arena.Give(at, 3 * kPage);
    EXPECT_TRUE(sim.allocated.empty());
}

// Span and UnSpan of an archive that fills many batches, on the ledger.
class WorkingMemoryOperationTest : public SpanMachine<LedgerSim> {
protected:
    void SetUp() override {
        if (!PageArena::kPackedByDefault) GTEST_SKIP() << "this build takes every buffer from the heap";
        PutSource(ManyEntryArchive());
        SetInt(QZS_PROPERTY_MAX_VOLUME_SIZE, 2500000);
        sim.MakeDirectory("C:\\out");
    }
    std::string LastVolume() {
        return "D:\\sets\\backup" + VolumeDigits(static_cast<std::int32_t>(NumberedVolumes().size()) - 1) + ".zip";
    }
};

TEST_F(WorkingMemoryOperationTest, EveryChunkGoesBackWhenTheOperationEnds) {
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    EXPECT_FALSE(sim.allocated.empty());
    EXPECT_TRUE(sim.out.empty()) << sim.out.size() << " chunks kept after Span";

    sim.allocated.clear();
    ASSERT_EQ(spanning.UnSpan(LastVolume().c_str(), "C:\\out\\joined.zip"), QZS_RESULT_OK);
    EXPECT_FALSE(sim.allocated.empty());
    EXPECT_TRUE(sim.out.empty()) << sim.out.size() << " chunks kept after UnSpan";
    EXPECT_EQ(sim.FileContent("C:\\out\\joined.zip"), ManyEntryArchive());
}

TEST_F(WorkingMemoryOperationTest, WithoutWorkingMemoryAnOperationEndsOutOfMemory) {
    ASSERT_EQ(SpanTo(kNumberedTarget), QZS_RESULT_OK);
    const std::string last = LastVolume();
    // Refused at the first chunk, and at the second, when batches are
    // already on their way to the volumes.
    for (const std::size_t granted : {0u, 1u}) {
        SCOPED_TRACE(granted);
        sim.allocated.clear();
        sim.refuseAfter = granted;
        ClearCalls(host);
        EXPECT_EQ(SpanTo("D:\\sets\\again.zip"), QZS_RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{203});
        ExpectCleanEnd();
        EXPECT_TRUE(sim.out.empty());

        sim.allocated.clear();
        ClearCalls(host);
        EXPECT_EQ(spanning.UnSpan(last.c_str(), "C:\\out\\joined.zip"), QZS_RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(ErrorCodes(), std::vector<std::int32_t>{203});
        EXPECT_FALSE(sim.FileContent("C:\\out\\joined.zip").has_value()) << "a partial output was left";
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
        EXPECT_TRUE(sim.out.empty());
    }
}

}  // namespace
}  // namespace qzs::test
