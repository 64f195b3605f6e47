#pragma once
// Inside the DOS services: walking DOS path components down from a drive root on the host,
// each found by its DOS name, never leaving the root.
#include "platform/dos/dos_path_text.h"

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
