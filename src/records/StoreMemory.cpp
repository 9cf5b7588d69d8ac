#include "records/StoreMemory.h"

#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace marchfield {

namespace {

// Reserved, not used: only the pages SQLite touches are ever memory. A door's statements take a
// few hundred KiB at most; past the region (a store being rebuilt), blocks come from the heap.
// Kept small, as boards that bound a door's address space (ulimit -v) still leave room for it.
constexpr std::size_t kRegionBytes = std::size_t{8} << 20;
// Sizes close enough that a page of the page cache (4 KiB and SQLite's own few bytes) wastes
// little.
constexpr std::size_t kSmallest = 16;
constexpr int kClasses = 8 + 4 * 32;
constexpr std::uint32_t kFromHeap = 0xffffffffu;

// Before every block, kept to 16 bytes so that the block is aligned as malloc's are.
struct Header {
    std::uint64_t size;  // what the block holds
    std::uint32_t sizeClass;
    std::uint32_t unused;
};
static_assert(sizeof(Header) == 16);

struct FreeBlock {
    FreeBlock* next;
};

struct Region {
    std::mutex mutex;
    char* base = nullptr;
    std::size_t used = 0;
    long live = 0;
    FreeBlock* free[kClasses] = {};
};

Region& TheRegion() {
    static Region region;
    return region;
}

// Up to 128 bytes, every 16; past that, by quarters of each power of two. Every size is a
// multiple of 16, so that every block stays aligned.
int ClassOf(std::size_t bytes) {
    if (bytes <= 128) return bytes <= kSmallest ? 0 : static_cast<int>((bytes + 15) / 16) - 1;
    const int power = std::bit_width(bytes - 1) - 1;  // 2^power < bytes <= 2^(power + 1)
    const std::size_t step = std::size_t{1} << (power - 2);
    const std::size_t quarters = (bytes - (std::size_t{1} << power) + step - 1) / step;  // 1..4
    return 8 + (power - 7) * 4 + static_cast<int>(quarters) - 1;
}

std::size_t SizeOfClass(int sizeClass) {
    if (sizeClass < 8) return static_cast<std::size_t>(sizeClass + 1) * 16;
    const int power = (sizeClass - 8) / 4 + 7;
    const std::size_t quarters = static_cast<std::size_t>((sizeClass - 8) % 4 + 1);
    return (std::size_t{1} << power) + quarters * (std::size_t{1} << (power - 2));
}

void* Allocate(int bytes) {
    if (bytes <= 0) return nullptr;
    const std::size_t wanted = static_cast<std::size_t>(bytes);
    Region& region = TheRegion();
    const int sizeClass = ClassOf(wanted);
    Header* header = nullptr;
    {
        std::lock_guard lock(region.mutex);
        if (region.base != nullptr && sizeClass < kClasses) {
            if (FreeBlock* block = region.free[sizeClass]) {
                region.free[sizeClass] = block->next;
                header = reinterpret_cast<Header*>(block) - 1;
            } else {
                const std::size_t whole = sizeof(Header) + SizeOfClass(sizeClass);
                if (region.used + whole <= kRegionBytes) {
                    header = reinterpret_cast<Header*>(region.base + region.used);
                    region.used += whole;
                }
            }
        }
        if (header != nullptr) {
            ++region.live;
            header->size = SizeOfClass(sizeClass);
            header->sizeClass = static_cast<std::uint32_t>(sizeClass);
            return header + 1;
        }
    }
    header = static_cast<Header*>(std::malloc(sizeof(Header) + wanted));
    if (header == nullptr) return nullptr;
    header->size = wanted;
    header->sizeClass = kFromHeap;
    std::lock_guard lock(region.mutex);
    ++region.live;
    return header + 1;
}

void Free(void* block) {
    if (block == nullptr) return;
    Header* header = static_cast<Header*>(block) - 1;
    Region& region = TheRegion();
    std::lock_guard lock(region.mutex);
    --region.live;
    if (header->sizeClass == kFromHeap) {
        std::free(header);
        return;
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    freed->next = region.free[header->sizeClass];
    region.free[header->sizeClass] = freed;
}

int SizeOf(void* block) {
    return block == nullptr ? 0 : static_cast<int>((static_cast<Header*>(block) - 1)->size);
}

void* Reallocate(void* block, int bytes) {
    if (block == nullptr) return Allocate(bytes);
    const int held = SizeOf(block);
    if (bytes <= held && (static_cast<Header*>(block) - 1)->sizeClass != kFromHeap) return block;
    void* moved = Allocate(bytes);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, static_cast<std::size_t>(held < bytes ? held : bytes));
    Free(block);
    return moved;
}

int Roundup(int bytes) {
    const std::size_t wanted = bytes <= 0 ? 1 : static_cast<std::size_t>(bytes);
    const int sizeClass = ClassOf(wanted);
    return sizeClass < kClasses ? static_cast<int>(SizeOfClass(sizeClass)) : bytes;
}

int Start(void*) {
    Region& region = TheRegion();
    std::lock_guard lock(region.mutex);
    if (region.base == nullptr) {
        void* reserved = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // No region to be had: every block comes from the heap.
        if (reserved != MAP_FAILED) region.base = static_cast<char*>(reserved);
    }
    return SQLITE_OK;
}

void Stop(void*) {}

}  // namespace

const sqlite3_mem_methods& StoreMemoryMethods() {
    static const sqlite3_mem_methods methods = {Allocate, Free,  Reallocate, SizeOf,
                                                Roundup,  Start, Stop,       nullptr};
    return methods;
}

bool UseStoreMemory() {
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &StoreMemoryMethods()) == SQLITE_OK;
}

std::size_t StoreMemoryHeld() {
    Region& region = TheRegion();
    std::lock_guard lock(region.mutex);
    return region.used;
}

void ReleaseStoreMemory() {
    Region& region = TheRegion();
    std::lock_guard lock(region.mutex);
    if (region.base == nullptr || region.live != 0 || region.used == 0) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ::madvise(region.base, (region.used + page - 1) / page * page, MADV_DONTNEED);
    region.used = 0;
    for (FreeBlock*& list : region.free) list = nullptr;
}

}  // namespace marchfield
