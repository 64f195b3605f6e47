#pragma once
// Inside the archive writers: a range of bytes of one file copied into another as it is, the
// way unchanged members go from an archive into its new version.
#include <cstddef>
#include <cstdint>

// Copies the `length` bytes at `from` of `in_fd` to `to` in `out_fd`: inside the kernel where
// the two files allow it, else through `buffer` (`size` bytes). 0, or -1 with the DOS error
// set (DOS_ERR_DAMAGED when `in_fd` ends before the range does).
int copy_file_range_at(int in_fd, uint64_t from, int out_fd, uint64_t to, uint64_t length,
                       void* buffer, size_t size);
