#pragma once
// Inside the DOS services: reads and writes of host files that cannot hang the program. A read
// that makes no progress for the stall window (2 s) gives up; a read or write that a signal
// interrupts without asking for it to go on (the program is ending) gives up at once.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

enum class HostIoFault { none, failed, stalled, interrupted };

// One read of up to `n` bytes: the count, 0 at the end of the file, or -1 with `fault` set
// (errno ETIMEDOUT when it stalled).
ssize_t guarded_read(int fd, void* buffer, size_t n, HostIoFault* fault);
ssize_t guarded_pread(int fd, void* buffer, size_t n, off_t offset, HostIoFault* fault);

// copy_file_range(2) under the same rules. While a read hook stands in for read(2) (tests) it
// moves nothing (-1, ENOSYS), so that a copy goes through the buffer where the hook is seen.
ssize_t guarded_copy_range(int in_fd, loff_t* in_off, int out_fd, loff_t* out_off, size_t n,
                           HostIoFault* fault);

// Whether a test's function stands in for read(2) (dos_set_read_hook, or the blocking reads):
// copies that would bypass the guarded reads then go through them.
bool host_reads_hooked();

// One write of up to `n` bytes: the count, or -1 with `fault` set.
ssize_t guarded_write(int fd, const void* buffer, size_t n, HostIoFault* fault);
ssize_t guarded_pwrite(int fd, const void* buffer, size_t n, off_t offset, HostIoFault* fault);

// Reads `n` bytes from `offset` on, going on after a read that a signal cut short (the
// counterpart of write_all, platform/write_all.h), and returns how many it read, fewer only at
// the end of the file or when a read failed (then `*failed` is set).
size_t host_pread_full(int fd, void* buffer, size_t n, off_t offset, bool* failed);

// The system's temporary directory: TMPDIR when it is set, else /tmp.
const char* host_temp_dir();

// A temporary file without a name, for data of the program's own (a member decoded, a copy
// of an image): in memory when `size_known` and `size` is at most HOST_MEMORY_FILE_BYTES,
// else in the temporary directory. The descriptor, or -1.
inline constexpr uint64_t HOST_MEMORY_FILE_BYTES = 1u << 20;
int host_temp_file(uint64_t size, bool size_known);

// What the temporary directory can still take, in bytes (0 when it cannot be examined).
uint64_t host_temp_space();

// No file is being read any more (its stream was closed): the stall watch stops at its next
// tick, so that an idle program is not woken again.
void host_reads_idle();
