#pragma once
// Inside the host-directory kind: the host objects that the file services act on, reached from a
// resolved MS-DOS path without ever leaving the drive.
#include "platform/dos/host/host_paths.h"

#include <cstring>
#include <sys/stat.h>

// An owned file descriptor, closed when it goes out of scope.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const {
        return fd_;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// An MS-DOS path resolved beneath its drive root, released when it goes out of scope.
class ResolvedPath {
public:
    ResolvedPath(const char* path, ResolveLast last);
    ~ResolvedPath();
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;
    bool ok() const {
        return ok_;
    }
    // The path names a drive's root ("A:\"), which no service may remove, rename or replace.
    bool is_root() const {
        return ok_ && std::strcmp(target_.name, ".") == 0;
    }
    const HostTarget* operator->() const {
        return &target_;
    }
    const HostTarget& operator*() const {
        return target_;
    }

private:
    HostTarget target_{};
    bool ok_;
};

// The read-only attribute: the owner may not write the entry. Refused for writing also when
// jd runs as root, as MS-DOS refuses it.
bool is_read_only(const struct stat& st);

// An O_PATH descriptor of the object an existing entry names: the entry itself or, for a
// symbolic link, what it leads to when that lies beneath the drive's root. `st` gets the
// object's status. -1 when there is no such object.
int open_object(const HostTarget& target, struct stat* st);

// Opens the existing regular file `target` names with `flags` (O_RDONLY, O_WRONLY or O_RDWR
// plus O_APPEND and the like). Anything else (a directory, a FIFO, a device, a link leading
// out of the drive) is refused before it is opened, so opening it can never block or act on
// a device; a read-only file is refused for writing. `st` gets its status. fd or -1.
int open_regular(const HostTarget& target, int flags, struct stat* st);

// Both statuses are of one object: the same device and inode.
bool same_object(const struct stat& a, const struct stat& b);

// The current directory of some ready drive is `st`.
bool is_drive_current_dir(const struct stat& st);

// 0 after a change to the directory `dir_fd` (its name cache is told), -1 with the reason of
// the host's failure (errno) when `result` reports one.
int directory_changed(int dir_fd, int result);
