// Memory blocks for the system's buffers, and the switch that makes allocations fail so that
// the "no memory" paths can be tested.
#include "platform/mem.h"

#include <cstdlib>

namespace {
// Allocations that may still succeed; -1 while the switch is off.
int allocations_left = -1;
} // namespace

void* mem_alloc(size_t size) {
    if (allocations_left == 0)
        return nullptr;
    // A block of 0 bytes is still a block the caller may release.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block && allocations_left > 0)
        --allocations_left;
    return block;
}

void mem_free(void* block) {
    std::free(block);
}

void mem_fail_after(int n) {
    allocations_left = n < 0 ? -1 : n;
}
