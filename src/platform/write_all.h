#pragma once
// Writing a whole buffer to a descriptor, for the files of the DOS services and for the
// terminal alike.
#include <cstddef>
#include <sys/types.h>

// The offset that asks write_all to write at the descriptor's own position (write(2)).
inline constexpr off_t AT_POSITION = -1;

// Writes all `n` bytes of `buffer` to `fd` from `offset` on (pwrite(2)), or at the
// descriptor's position with AT_POSITION, going on after a write that a signal cut short.
// False when a write fails or moves nothing (a full disk among them). Async-signal-safe.
bool write_all(int fd, const void* buffer, size_t n, off_t offset = AT_POSITION);
