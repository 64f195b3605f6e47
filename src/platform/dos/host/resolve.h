#pragma once
// Inside the DOS services: MS-DOS paths resolved to host locations beneath a drive's root.
// The services that act on one entry (delete, make and remove directory, rename, open,
// streams, file times) resolve their path here and then act on (dir_fd, name) with the *at
// system calls and O_NOFOLLOW, so nothing ever reaches outside the drive.
#include <cstddef>

inline constexpr size_t HOST_NAME_BYTES = 1024;

struct HostTarget {
    int drive;                   // 0 = A
    int dir_fd;                  // the directory that holds the entry (O_PATH | O_DIRECTORY),
                                 // until release_host_target
    char name[HOST_NAME_BYTES];  // host name of the entry in dir_fd; "." when the path is a root
    bool exists;                 // an entry of that DOS name is there; `name` is its host name
    char typed[HOST_NAME_BYTES]; // the last component as typed, converted to UTF-8 in the case
                                 // typed; "" when it cannot be a host name (or at a root)
    int kept;                    // inside the resolver: where `dir_fd` is lent from
};

// How the last component is taken when no entry has that DOS name.
enum class ResolveLast {
    existing, // must exist: -1 otherwise
    maybe_new // may be new: `name` is the typed Shift-JIS text converted to UTF-8, in the case
              // typed; -1 when the text is not valid code page 932 or cannot be a host name,
              // or when a host entry of exactly that name is listed under another DOS name
};

// Resolves `path` (drive prefix, absolute or relative to that drive's current directory,
// "." and ".." as text within the drive). Every directory on the way must exist and be
// reachable beneath the drive root without leaving it. 0 and `out` filled (release it), or -1
// with nothing to release.
int resolve_dos_path(const char* path, ResolveLast last, HostTarget* out);
void release_host_target(HostTarget* target);

// An open descriptor (O_PATH | O_DIRECTORY) of the current directory of `drive` (-1: the
// current drive), owned by the caller; -1 when the drive is not ready.
int open_drive_current_dir(int drive);

// Forgets what the name cache knows of the directory `dir_fd`, after a service changed it.
void invalidate_dir_cache(int dir_fd);
