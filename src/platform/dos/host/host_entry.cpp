// The host objects behind resolved MS-DOS paths: opening them without leaving the drive, the
// read-only attribute, and telling the name cache of changes.
#include "platform/dos/host/host_entry.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drives.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/name_cache.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// The host path of an open descriptor, as the kernel knows it. false when it does not fit.
bool descriptor_path(int fd, std::string* out) {
    char link[32];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return false;
    out->assign(path, static_cast<size_t>(n));
    return true;
}

// The host path of the target's entry below its drive root ("DOC/MEMO.TXT"), the form in
// which the drive opens links by its own rule.
bool path_below_root(const HostTarget& target, std::string* rel) {
    std::string root, dir;
    if (!descriptor_path(drive_root_fd(target.drive), &root) ||
        !descriptor_path(target.dir_fd, &dir))
        return false;
    if (root == "/")
        root.clear();
    if (dir.compare(0, root.size(), root) != 0)
        return false;
    std::string below = dir.substr(root.size());
    if (!below.empty() && below[0] != '/')
        return false;
    *rel = host_child(below.empty() ? below : below.substr(1), target.name);
    return true;
}

// Opens the object that an O_PATH descriptor stands for, with real access. Its /proc link
// leads to the very object the descriptor holds (not to whatever has its name now), so the
// status taken of the descriptor is the status of what is opened.
int reopen_object(int path_fd, int flags) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", path_fd);
    return open(link, flags | O_CLOEXEC | O_NOCTTY);
}
} // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        close(fd_);
}

ResolvedPath::ResolvedPath(const char* path, ResolveLast last)
    : ok_(resolve_dos_path(path, last, &target_) == 0) {}

ResolvedPath::~ResolvedPath() {
    if (ok_)
        release_host_target(&target_);
}

bool is_read_only(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

int open_object(const HostTarget& target, struct stat* st) {
    UniqueFd entry(openat(target.dir_fd, target.name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (entry.get() < 0 || fstat(entry.get(), st) != 0)
        return -1;
    if (!S_ISLNK(st->st_mode))
        return entry.release();
    // A link is followed as the directory search judges it: only while it stays beneath the
    // drive's root.
    std::string rel;
    UniqueFd object(path_below_root(target, &rel) ? open_beneath(target.drive, rel, O_PATH) : -1);
    if (object.get() < 0 || fstat(object.get(), st) != 0)
        return -1;
    return object.release();
}

int open_regular(const HostTarget& target, int flags, struct stat* st) {
    UniqueFd object(open_object(target, st));
    if (object.get() < 0 || !S_ISREG(st->st_mode))
        return -1;
    if ((flags & O_ACCMODE) != O_RDONLY && is_read_only(*st))
        return -1;
    return reopen_object(object.get(), flags);
}

bool same_object(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_drive_current_dir(const struct stat& st) {
    for (int drive = 0; drive < DOS_DRIVES; ++drive) {
        UniqueFd dir(open_drive_current_dir(drive));
        struct stat cur;
        if (dir.get() >= 0 && fstat(dir.get(), &cur) == 0 && same_object(cur, st))
            return true;
    }
    return false;
}

int directory_changed(int dir_fd, int result) {
    if (result != 0)
        return dos_fail_errno();
    invalidate_dir_cache(dir_fd);
    return 0;
}
