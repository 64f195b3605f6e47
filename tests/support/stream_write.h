#pragma once
// The tests' writes into an open DOS stream: the drive kind's own write, which the program
// itself reaches only through the transfer of a copy (dos_ftransfer). Inline, so that the fuzz
// targets, which are built without the test support library, have it too; no source file.
#include "platform/dos/drive_kind.h"

#include <cstddef>

// Bytes moved into `s`; fewer than `n` on an error or a full disk.
inline size_t stream_write(const void* buffer, size_t n, DosStream* s) {
    return s->kind->write(s, buffer, n);
}
