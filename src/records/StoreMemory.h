// The memory SQLite works in: a region of its own, apart from the program's heap, so that once no
// store is open it can all be given back to the system at once. A door waiting for its caller
// then holds nothing of SQLite's, however the heap's allocator would have kept what SQLite freed.
#pragma once

#include <cstddef>

struct sqlite3_mem_methods;

namespace marchfield {

// Gives SQLite its own memory; only before SQLite starts (false once it has: it keeps the heap).
bool UseStoreMemory();

// Gives back to the system every page of SQLite's region, when nothing of SQLite's is held any
// more (no store open anywhere in the process); otherwise leaves it as it is.
void ReleaseStoreMemory();

// The bytes of the region handed out since it was last given back, free or not.
std::size_t StoreMemoryHeld();

// The allocator SQLite is given, for trying it without SQLite.
const sqlite3_mem_methods& StoreMemoryMethods();

}  // namespace marchfield
