// The host objects behind resolved MS-DOS paths: opening them without leaving the drive, the
// read-only attribute, and telling the name cache of changes.
#include "platform/dos/host_entry.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int DRIVE_COUNT = 26;

// The host path of an open descriptor, as the kernel knows it. false when it does not fit.
bool descriptor_path(int fd, char* out, size_t size) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size);
    if (n <= 0 || static_cast<size_t>(n) >= size)
        return false;
    out[n] = '\0';
    return true;
}

// The object open as `fd` lies beneath the root of `drive` (or is that root).
bool beneath_drive_root(int drive, int fd) {
    const char root_path[4] = {static_cast<char>('A' + drive), ':', '\\', '\0'};
    ResolvedPath root(root_path, ResolveLast::existing);
    char root_host[HOST_NAME_BYTES * 4];
    char object_host[HOST_NAME_BYTES * 4];
    if (!root.ok() || !descriptor_path(root->dir_fd, root_host, sizeof root_host) ||
        !descriptor_path(fd, object_host, sizeof object_host))
        return false;
    size_t n = std::strlen(root_host);
    if (std::strcmp(root_host, "/") == 0)
        return true;
    return std::strncmp(object_host, root_host, n) == 0 &&
           (object_host[n] == '\0' || object_host[n] == '/');
}

// Opens the object that an O_PATH descriptor stands for, with real access, and checks that
// it is still the object whose status is `st`.
int reopen_object(int path_fd, const struct stat& st, int flags) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", path_fd);
    UniqueFd fd(open(link, flags | O_CLOEXEC | O_NOCTTY));
    struct stat now;
    if (fd.get() < 0 || fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino)
        return -1;
    return fd.release();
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
    UniqueFd object(openat(target.dir_fd, target.name, O_PATH | O_CLOEXEC));
    if (object.get() < 0 || fstat(object.get(), st) != 0 ||
        !beneath_drive_root(target.drive, object.get()))
        return -1;
    return object.release();
}

int open_regular(const HostTarget& target, int flags, struct stat* st) {
    UniqueFd object(open_object(target, st));
    if (object.get() < 0 || !S_ISREG(st->st_mode))
        return -1;
    if ((flags & O_ACCMODE) != O_RDONLY && is_read_only(*st))
        return -1;
    return reopen_object(object.get(), *st, flags);
}

bool is_drive_current_dir(const struct stat& st) {
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        UniqueFd dir(open_drive_current_dir(drive));
        struct stat cur;
        if (dir.get() >= 0 && fstat(dir.get(), &cur) == 0 && cur.st_dev == st.st_dev &&
            cur.st_ino == st.st_ino)
            return true;
    }
    return false;
}

int directory_changed(int dir_fd, int result) {
    if (result != 0)
        return -1;
    invalidate_dir_cache(dir_fd);
    return 0;
}
