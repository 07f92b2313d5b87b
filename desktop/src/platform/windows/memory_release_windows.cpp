// Blocks above the heap's large-block size go back to the system when they are freed; compacting
// the process heap decommits what the smaller freed blocks left behind.
#include <windows.h>

#include "platform/memory_release.h"

namespace qz::platform {

void return_free_heap_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace qz::platform
