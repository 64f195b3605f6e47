#pragma once
// Inside the DOS services: walking DOS path components down from a drive root on the host,
// each found by its DOS name, never leaving the root.
#include <string>
#include <vector>

struct HostDir {
    int drive;
    int fd;                       // O_PATH | O_DIRECTORY, owned: close_host_dir
    std::string rel;              // host path below the drive root; "" at the root
    std::vector<std::string> dos; // the DOS names of the components, as the search lists them
};

// Opens the directory named by the first `count` components of `comps` on `drive`. 0, or -1
// (nothing to close) when a component is missing, is not a directory, or leads outside.
int walk_dos_dirs(int drive, const std::vector<std::string>& comps, size_t count, HostDir* out);
void close_host_dir(HostDir* dir);

// openat2 of `rel` (a host path below the drive root; "" for the root) with `flags`: symbolic
// links are followed only while they stay beneath the root, magic links never. -1 and errno
// (EXDEV for a way out of the drive) on failure.
int open_beneath(int drive, const std::string& rel, int flags);

// `rel` joined with one more host name.
std::string host_child(const std::string& rel, const std::string& name);
