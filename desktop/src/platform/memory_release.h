#pragma once

namespace qz::platform {

// Gives the free pages of the process's heap back to the system, after a large release such as
// the embedding model's: the allocator otherwise keeps them for later allocations. Any thread.
void return_free_heap_memory();

}  // namespace qz::platform
