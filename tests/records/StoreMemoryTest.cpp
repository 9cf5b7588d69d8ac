// SQLite's own region of memory: blocks that keep their bytes whatever their size, and the region
// given back only once nothing in it is held, with a real store opened, closed and opened again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/Store.h"
#include "records/StoreMemory.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {
namespace {

void Fill(void* block, int size, int seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

bool Holds(const void* block, int size, int seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
    }
    return true;
}

TEST(StoreMemoryTest, BlocksKeepTheirBytesAndTheRegionComesBackOnlyWhenAllAreFree) {
    const sqlite3_mem_methods& memory = StoreMemoryMethods();
    ASSERT_EQ(memory.xInit(nullptr), SQLITE_OK);
    // A byte, the smallest block and one past it, a page of the page cache, a block past a
    // power of two, a block far past the usual sizes, and one past the whole region (from the
    // heap). Each is asked for as SQLite asks, rounded up first.
    const std::vector<int> sizes = {1, 16, 17, 100, 4096 + 272, 65537, 3 << 20, 9 << 20};
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        void* block = memory.xMalloc(memory.xRoundup(sizes[i]));
        ASSERT_NE(block, nullptr) << sizes[i];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << sizes[i];
        EXPECT_GE(memory.xSize(block), sizes[i]);
        EXPECT_EQ(memory.xSize(block), memory.xRoundup(sizes[i])) << sizes[i];
        Fill(block, memory.xSize(block), static_cast<int>(i));
        blocks.push_back(block);
    }
    EXPECT_GT(StoreMemoryHeld(), 0u);
    // Held blocks are never given back.
    ReleaseStoreMemory();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(Holds(blocks[i], memory.xSize(blocks[i]), static_cast<int>(i))) << sizes[i];
    }
    // Grown, a block keeps what it held; a freed block is taken again for its size.
    const int before = memory.xSize(blocks[3]);
    blocks[3] = memory.xRealloc(blocks[3], 5000);
    ASSERT_NE(blocks[3], nullptr);
    EXPECT_GE(memory.xSize(blocks[3]), 5000);
    EXPECT_TRUE(Holds(blocks[3], before, 3));
    void* small = blocks[1];
    memory.xFree(small);
    blocks[1] = memory.xMalloc(16);
    EXPECT_EQ(blocks[1], small);
    for (void* block : blocks) memory.xFree(block);
    ReleaseStoreMemory();
    EXPECT_EQ(StoreMemoryHeld(), 0u);
    // Given back, the region starts again from its beginning, its pages empty.
    void* again = memory.xMalloc(4096);
    ASSERT_NE(again, nullptr);
    const std::vector<unsigned char> zeros(4096, 0);
    EXPECT_EQ(std::memcmp(again, zeros.data(), zeros.size()), 0);
    memory.xFree(again);
    ReleaseStoreMemory();
}

TEST(StoreMemoryTest, AStoreClosedAndGivenBackOpensAgainWithEveryRow) {
    CurrentFolder folder;
    Store store;
    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
        << store.Failure();
    for (int i = 0; i < 40; ++i) {
        RunRow row;
        row.caller = "CALLER " + std::to_string(i) + std::string(200, 'x');
        row.started = "2026-05-01T10:00:00+00:00";
        ASSERT_TRUE(store.InsertRun(row)) << store.Failure();
    }
    // While the store is open its memory stays, and it goes on working.
    ReleaseStoreMemory();
    std::optional<std::vector<RunRow>> rows = store.LastRuns(100);
    ASSERT_TRUE(rows) << store.Failure();
    EXPECT_EQ(rows->size(), 40u);
    store.Close();
    ReleaseStoreMemory();
    EXPECT_EQ(StoreMemoryHeld(), 0u);

    ASSERT_EQ(store.Open("marchfield.db", Store::Mode::kWrite, 3000), Store::OpenResult::kOpen)
        << store.Failure();
    rows = store.LastRuns(100);
    ASSERT_TRUE(rows) << store.Failure();
    ASSERT_EQ(rows->size(), 40u);
    EXPECT_EQ(rows->front().caller, "CALLER 0" + std::string(200, 'x'));
    EXPECT_EQ(rows->back().caller, "CALLER 39" + std::string(200, 'x'));
}

}  // namespace
}  // namespace marchfield::test
