#pragma once
// Inside the host-directory kind: MS-DOS paths resolved to host locations beneath a drive's
// root, by walking the DOS path components down from the root, each found by its DOS name,
// never leaving the root (host_paths.cpp; open_beneath in beneath.cpp). The services that act
// on one entry (delete, make and remove directory, rename, open, streams, file times) resolve
// their path here and then act on (dir_fd, name) with the *at system calls and O_NOFOLLOW, so
// nothing ever reaches outside the drive.
#include "platform/dos/dos_path_text.h"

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

#include <string>
#include <sys/types.h>
#include <vector>

struct HostDir {
    int drive = 0;
    int fd = -1;                // O_PATH | O_DIRECTORY, released by close_host_dir
    std::string rel;            // host path below the drive root; "" at the root
    std::vector<DosComp> comps; // the way there: DOS names as the search lists them, host names
    int kept = -1;              // the kept walk that lends `fd`, or -1 when `fd` is owned
    dev_t dev = 0;              // the directory's identity when known (kept >= 0)
    ino_t ino = 0;
};

// Opens the directory named by the first `count` components of `comps` on `drive`, each found
// by its host name when known, else by its DOS name. 0, or -1 (nothing to close) when a
// component is missing, is not a directory, or leads outside. A walk of the same components
// is reused while nothing on its way has changed, so resolving the paths of one directory
// again and again costs no more than once.
int walk_dos_dirs(int drive, const std::vector<DosComp>& comps, size_t count, HostDir* out);
void close_host_dir(HostDir* dir);

// The root (O_PATH | O_DIRECTORY) of a host-directory drive, borrowed; -1 when the drive is
// not ready or of another kind.
int drive_root_fd(int drive);

// True when the drive root is the host root "/", where absolute links mean what they say.
bool drive_root_is_host_root(int drive);

// The host path below the root of `drive` ("a/b", "" for the root) of an absolute host path
// that lies inside it, by the root's real path or by its spelling in the environment.
bool host_path_below_root(int drive, const std::string& path, std::string* rel);

// Forgets the walks kept for reuse (start-up: the drives may have changed).
void forget_walks();

// Gives back a descriptor lent by a kept walk (`kept` >= 0), or closes an owned one.
void release_walk_fd(int fd, int kept);

// Opens `rel` (a host path below the drive root; "" for the root) with `flags` (O_PATH, or
// access flags for a file): symbolic links are followed only while they stay beneath the
// root (an absolute link counts when it names a place inside the drive), magic links never.
// -1 and errno (EXDEV for a way out of the drive) on failure.
int open_beneath(int drive, const std::string& rel, int flags);

// `rel` joined with one more host name.
std::string host_child(const std::string& rel, const std::string& name);
