#pragma once
// Inside the host-directory kind: a few helper threads that share a batch of independent jobs
// with the thread that hands it over, for copies of many small files, where each file costs
// the file system a few operations that run side by side in different files.
#include <cstddef>

// Runs `job(context, i)` once for every i below `count`, on the calling thread and on the
// helpers, and returns once every one has returned. The helpers start at the first batch and
// stay for the next; they take no signal but those of a fault, so that every signal meant for
// the program still reaches its main flow. A job must touch nothing but its own data and the
// files it is given.
void run_copy_jobs(void (*job)(void* context, size_t i), void* context, size_t count);
