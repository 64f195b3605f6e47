#pragma once
// Inside the host-directory kind, a record with no source of its own: the open file of a
// host-directory drive, which its streams (host_streams.cpp) and its copies (host_copy.cpp)
// share.
#include "platform/dos/dos_error.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host/host_paths.h"

#include <cstdint>
#include <ctime>
#include <sys/stat.h>

// The first size of a part that the transfer moves inside the kernel; it grows while parts
// take little time.
inline constexpr long long KERNEL_CHUNK_MIN = 256 * 1024;

// How a stream writes.
enum class Route : uint8_t {
    plain,     // "rb", or "wb" straight into the file
    temporary, // a temporary file that takes the target's name at the commit
    in_place,  // the existing target itself, rewritten (a copy only)
};

struct HostFile : DosStream {
    int fd = -1;
    int error = DOS_ERR_NONE; // why it failed
    Route route = Route::plain;
    struct stat st {};     // reading: the file's status when it was opened
    bool reading = false;  // opened for reading only ("rb")
    long long read_at = 0; // reading: where the next read begins

    // Writing a replacement or a copy.
    int dir_fd = -1;   // the directory of the target (owned, or lent by a kept walk)
    int dir_kept = -1; // the kept walk that lends `dir_fd`, or -1 when it is owned
    dev_t dir_dev = 0; // its device
    bool target_exists = false;
    struct stat target {}; // an existing target's status
    char target_name[HOST_NAME_BYTES] = {};
    bool unnamed = false; // the temporary file has no name (O_TMPFILE)
    int temp_slot = -1;   // the slot that holds its name, when it has one

    // A copy.
    bool copy = false;
    long long size = 0;                 // the size the copy gets
    long long offset = 0;               // how far the transfer has come
    long long file_end = 0;             // the size of the file written so far
    long long data_end = 0;             // the end of the source's data region that holds `offset`
    long long chunk = KERNEL_CHUNK_MIN; // what one transfer inside the kernel moves
    bool clone_tried = false;
    bool kernel_copy = true; // copy_file_range is still worth trying
    time_t stamp = -1;       // a replacement or copy: the modification time it gets at the commit
    long stamp_ns = 0;       // and its nanoseconds
};

// A new open file of the host kind holding `fd` (-1: none yet); nullptr (and `fd` closed)
// without memory.
HostFile* new_file(int fd = -1);

HostFile* host_file(DosStream* s);

// Frees the file, closes it unless already closed and removes a temporary file that did not
// take the target's name. 0, or -1 when closing failed.
int destroy(HostFile* s);

// A new temporary file in the file's directory (`dir_fd`): without a name where the file
// system allows it, else under a fresh name held for the ending signals, and locked. Private to its
// owner while it replaces an existing file (it takes that file's permission bits at the
// commit). fd, or -1 with errno set.
int open_temporary(HostFile* s, bool private_mode);

// Keeps the file reachable while it writes (a temporary file, or a target in place), so that
// what an exit in the middle of a copy leaves is cleaned up. false when too many write at once.
bool add_writer(HostFile* s);
