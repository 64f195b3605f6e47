// DOS paths resolved to host locations beneath the drive roots: the walk by DOS names, the
// targets of the services that act on one entry, and each drive's current directory.
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_walk.h"
#include "platform/dos/name_cache.h"
#include "platform/dos/resolve.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr int OPEN_RETRIES = 8; // openat2 asks to retry when a rename raced the walk

void copy_name(char* out, const std::string& s) {
    size_t n = std::min(s.size(), HOST_NAME_BYTES - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

void fill_typed(HostTarget* out, const std::string& comp) {
    out->typed[0] = '\0';
    if (host_name_for_typed(comp.data(), comp.size(), out->typed, HOST_NAME_BYTES) < 0)
        out->typed[0] = '\0';
}

// The last component of a resolved path in its directory.
int resolve_last(const HostDir& dir, const std::string& comp, ResolveLast last, HostTarget* out) {
    auto listing = directory_listing(dir.fd);
    if (!listing)
        return -1;
    fill_typed(out, comp);
    if (const ListedName* n = find_listed(*listing, comp)) {
        copy_name(out->name, n->host);
        out->exists = true;
        return 0;
    }
    if (last == ResolveLast::existing || out->typed[0] == '\0')
        return -1;
    struct stat st;
    if (fstatat(dir.fd, out->typed, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return -1;
    std::memcpy(out->name, out->typed, HOST_NAME_BYTES);
    out->exists = false;
    return 0;
}

bool fits_dir_text(const std::vector<std::string>& dos) {
    return 3 + join_dos_comps(dos).size() <= DOS_DIR_TEXT_MAX;
}
} // namespace

std::string host_child(const std::string& rel, const std::string& name) {
    return rel.empty() ? name : rel + "/" + name;
}

int open_beneath(int drive, const std::string& rel, int flags) {
    int root = drive_root_fd(drive);
    if (root < 0) {
        errno = ENOENT;
        return -1;
    }
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_NO_MAGICLINKS |
                  (drive_root_is_host_root(drive) ? RESOLVE_IN_ROOT : RESOLVE_BENEATH);
    const char* path = rel.empty() ? "." : rel.c_str();
    for (int i = 0; i < OPEN_RETRIES; ++i) {
        long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return static_cast<int>(fd);
    }
    return -1;
}

int walk_dos_dirs(int drive, const std::vector<std::string>& comps, size_t count, HostDir* out) {
    out->drive = drive;
    out->rel.clear();
    out->dos.clear();
    out->fd = open_beneath(drive, "", O_PATH | O_DIRECTORY);
    if (out->fd < 0)
        return -1;
    for (size_t i = 0; i < count; ++i) {
        auto listing = directory_listing(out->fd);
        const ListedName* n =
            listing && !has_wildcard(comps[i]) ? find_listed(*listing, comps[i]) : nullptr;
        int next =
            n ? open_beneath(drive, host_child(out->rel, n->host), O_PATH | O_DIRECTORY) : -1;
        close(out->fd);
        out->fd = next;
        if (next < 0)
            return -1;
        out->rel = host_child(out->rel, n->host);
        out->dos.push_back(n->dos);
    }
    return 0;
}

void close_host_dir(HostDir* dir) {
    if (dir->fd >= 0)
        close(dir->fd);
    dir->fd = -1;
}

int resolve_dos_path(const char* path, ResolveLast last, HostTarget* out) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || !drive_ready(text.drive))
        return -1;
    HostDir dir;
    size_t parents = text.comps.empty() ? 0 : text.comps.size() - 1;
    if (walk_dos_dirs(text.drive, text.comps, parents, &dir) != 0)
        return -1;
    out->drive = text.drive;
    out->dir_fd = dir.fd;
    if (text.comps.empty()) {
        std::strcpy(out->name, ".");
        out->typed[0] = '\0';
        out->exists = true;
        return 0;
    }
    const std::string& comp = text.comps.back();
    if (has_wildcard(comp) || resolve_last(dir, comp, last, out) != 0) {
        close_host_dir(&dir);
        out->dir_fd = -1;
        return -1;
    }
    return 0;
}

void release_host_target(HostTarget* target) {
    if (target->dir_fd >= 0)
        close(target->dir_fd);
    target->dir_fd = -1;
}

int open_drive_current_dir(int drive) {
    if (drive < 0)
        drive = current_drive();
    if (!drive_ready(drive))
        return -1;
    const auto& cwd = drive_cwd(drive);
    HostDir dir;
    if (walk_dos_dirs(drive, cwd, cwd.size(), &dir) != 0)
        return -1;
    return dir.fd;
}

int dos_change_dir(const char* path) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0 || !drive_ready(text.drive))
        return -1;
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, text.comps.size(), &dir) != 0)
        return -1;
    int result = -1;
    if (fits_dir_text(dir.dos) && (text.drive != current_drive() || fchdir(dir.fd) == 0)) {
        set_drive_cwd(text.drive, dir.dos);
        result = 0;
    }
    close_host_dir(&dir);
    return result;
}

int dos_current_dir(char* out, int size) {
    int drive = current_drive();
    std::string text =
        std::string(1, static_cast<char>('A' + drive)) + ":\\" + join_dos_comps(drive_cwd(drive));
    if (size <= 0 || text.size() + 1 > static_cast<size_t>(size))
        return -1;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}
