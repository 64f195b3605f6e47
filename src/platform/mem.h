#pragma once
// Memory blocks for the system's buffers, with a switch that makes allocations fail, so that
// the paths for "no memory" can be tested.
#include <cstddef>

// A block of `size` bytes, or nullptr when none can be had.
void* mem_alloc(size_t size);
void mem_free(void* block);

// After `n` more successful allocations every allocation fails; -1 turns the switch off.
// The tests' build of the program (tests/program) sets it from its environment at start-up.
void mem_fail_after(int n);
