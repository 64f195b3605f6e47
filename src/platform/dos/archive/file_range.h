#pragma once
// Inside the archive writers: a range of bytes of one file copied into another as it is, the
// way unchanged members go from an archive into its new version.
#include <cstddef>
#include <cstdint>

// Writes all `n` bytes of `data` at `at` in `fd`. 0, or -1 with the DOS error set (a write
// fault when a write moved nothing).
int write_at(int fd, const void* data, size_t n, uint64_t at);

// Copies the `length` bytes at `from` of `in_fd` to `to` in `out_fd`: inside the kernel where
// the two files allow it, else through `buffer` (`size` bytes). 0, or -1 with the DOS error
// set (DOS_ERR_DAMAGED when `in_fd` ends before the range does).
int copy_file_range_at(int in_fd, uint64_t from, int out_fd, uint64_t to, uint64_t length,
                       void* buffer, size_t size);

// Copies that go on where the one before them ended, in both files, gathered into one: the
// members of an archive that did not change, one after another, cost one copy.
struct GatheredCopy {
    int in_fd = -1;
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t length = 0;
};

// Adds the copy of `length` bytes at `from` of `in_fd` to `to` of `out_fd`: joined to what is
// gathered when it goes on from there, else what is gathered is copied first. 0 or -1.
int gather_copy(GatheredCopy& g, int in_fd, uint64_t from, int out_fd, uint64_t to, uint64_t length,
                void* buffer, size_t size);

// Copies what is gathered into `out_fd`. 0 or -1.
int flush_gathered(GatheredCopy& g, int out_fd, void* buffer, size_t size);
