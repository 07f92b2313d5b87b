/*
 * Asks glibc to hand free heap memory back to the kernel, with no extra padding kept at the heap's
 * top.
 */
#include <malloc.h>

#include "platform/memory_release.h"

namespace qz::platform {

void return_free_heap_memory() { malloc_trim(0); }

}  // namespace qz::platform
