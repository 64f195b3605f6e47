// The host-directory kind of drive: its table of functions, and the roots of the drives of
// this kind, each a host directory held open.
#include "platform/dos/host/host_kind.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drives.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/name_cache.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct HostRoot {
    int root_fd = -1;
    std::string root;  // host path of the root, without links; "/" for the host root
    std::string given; // the root as the environment spells it, when absolute
};

HostRoot roots[DOS_DRIVES];

bool valid(int d) {
    return d >= 0 && d < DOS_DRIVES;
}

// The host path below `root` when `path` lies in it, as "a/b" ("" for the root itself).
bool below_root(const std::string& root, const std::string& path, std::string* rel) {
    if (root == "/") {
        *rel = path.substr(1);
        return true;
    }
    if (path.compare(0, root.size(), root) != 0)
        return false;
    if (path.size() == root.size()) {
        rel->clear();
        return true;
    }
    if (path[root.size()] != '/')
        return false;
    *rel = path.substr(root.size() + 1);
    return true;
}

// The components of the host path `rel` below the root of drive `d`, with the DOS names the
// search lists them by, when their directory text fits.
bool dos_way_to(int d, const std::string& rel, std::vector<DosComp>* comps) {
    std::vector<DosComp> hosts;
    for (size_t start = 0; start < rel.size();) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos)
            end = rel.size();
        hosts.push_back({"", rel.substr(start, end - start)});
        start = end + 1;
    }
    HostDir dir;
    if (walk_dos_dirs(d, hosts, hosts.size(), &dir) != 0)
        return false;
    close_host_dir(&dir);
    *comps = dir.comps;
    return fits_dir_text(*comps);
}
} // namespace

int host_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]) {
    char real[PATH_MAX];
    const char* dir = src.host_path;
    if (!valid(drive) || !dir || !*dir || !realpath(dir, real)) {
        std::snprintf(why, sizeof why, "cannot find %s", dir ? dir : "the directory");
        return -2;
    }
    HostRoot& r = roots[drive];
    r = HostRoot{};
    r.root_fd = open(real, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (r.root_fd < 0) {
        std::snprintf(why, sizeof why, "not a directory");
        return -1;
    }
    r.root = real;
    std::string given = dir;
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    if (given[0] == '/')
        r.given = given;
    return 0;
}

void host_detach(int drive) {
    if (!valid(drive))
        return;
    if (roots[drive].root_fd >= 0)
        close(roots[drive].root_fd);
    roots[drive] = HostRoot{};
}

int drive_root_fd(int drive) {
    return valid(drive) ? roots[drive].root_fd : -1;
}

bool drive_root_is_host_root(int drive) {
    return drive_root_fd(drive) >= 0 && roots[drive].root == "/";
}

bool host_path_below_root(int drive, const std::string& path, std::string* rel) {
    if (drive_root_fd(drive) < 0)
        return false;
    const HostRoot& r = roots[drive];
    return below_root(r.root, path, rel) || (!r.given.empty() && below_root(r.given, path, rel));
}

int host_drive_holding(const std::string& cwd, std::vector<DosComp>* dos) {
    int best = -1;
    std::string best_rel;
    for (int i = 0; i < DOS_DRIVES; ++i) {
        std::string rel;
        if (roots[i].root_fd >= 0 && below_root(roots[i].root, cwd, &rel) &&
            (best < 0 || roots[i].root.size() > roots[best].root.size())) {
            best = i;
            best_rel = rel;
        }
    }
    if (best >= 0 && !dos_way_to(best, best_rel, dos))
        best = -1;
    return best;
}

int host_walk_dir(int drive, const std::vector<DosComp>& comps, size_t count,
                  std::vector<DosComp>* found) {
    HostDir dir;
    if (walk_dos_dirs(drive, comps, count, &dir) != 0)
        return -1;
    close_host_dir(&dir);
    *found = dir.comps;
    return 0;
}

int host_enter_dir(int drive) {
    int fd = open_drive_current_dir(drive);
    int result = fd >= 0 && fchdir(fd) == 0 ? 0 : -1;
    if (fd >= 0)
        close(fd);
    return result;
}

int host_open_fd(const char* path, bool read_only, bool* writable) {
    ResolvedPath target(path, ResolveLast::existing);
    if (!target.ok() || target.is_root())
        return -1;
    struct stat st;
    int fd = read_only ? -1 : open_regular(*target, O_RDWR, &st);
    *writable = fd >= 0;
    return fd >= 0 ? fd : open_regular(*target, O_RDONLY, &st);
}

int host_current_dir_fd(int drive) {
    return open_drive_current_dir(drive);
}

// The directory and host name the path resolves to, as a new entry takes its name there.
int host_place_file(const char* path, DrivePlace* out) {
    ResolvedPath target(path, ResolveLast::maybe_new);
    if (!target.ok() || target.is_root())
        return dos_fail(target.ok() ? DOS_ERR_BAD_NAME : DOS_ERR_PATH_NOT_FOUND);
    out->dir_fd = fcntl(target->dir_fd, F_DUPFD_CLOEXEC, 0);
    if (out->dir_fd < 0)
        return dos_fail_errno();
    out->name = target->name;
    out->exists = target->exists;
    return 0;
}

// The stamp of the followed listing of the drive's current directory, after the notices that
// came meanwhile were applied to it.
uint64_t host_dir_stamp(int drive) {
    take_dir_notices();
    UniqueFd dir(open_drive_current_dir(drive));
    struct stat st;
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0)
        return 0;
    return followed_stamp(st.st_dev, st.st_ino);
}

const DriveKind HOST_DRIVE_KIND = {
    .name = "host directory",
    .attach = host_attach,
    .detach = host_detach,
    .search = host_search,
    .walk_dir = host_walk_dir,
    .enter_dir = host_enter_dir,
    .disk_free = host_disk_free,
    .open = host_open,
    .read = host_read,
    .write = host_write,
    .seek = host_seek,
    .tell = host_tell,
    .close = host_close,
    .commit = host_commit,
    .get_time = host_get_time,
    .set_time = host_set_time,
    .remove = host_delete,
    .make_dir = host_make_dir,
    .remove_dir = host_remove_dir,
    .rename = host_rename,
    .identity = host_identity,
    .volumes = nullptr,
    .scan = host_scan,
    .listed_name = host_listed_name,
    .delete_tree = host_delete_tree,
    .copy_target = host_copy_target,
    .open_copy = host_open_copy,
    .transfer = host_transfer,
    .file_size = host_file_size,
    .write_sets_error = true,
    .ext_disk_free = host_ext_disk_free,
    .forget_source = host_forget_copy_place,
    .current_dir_fd = host_current_dir_fd,
    .open_drive_file = host_open_fd,
    .dir_stamp = host_dir_stamp,
    .reset = clear_dir_cache,
    .drive_holding = host_drive_holding,
    .place_file = host_place_file,
    .get_stamp = host_get_stamp,
    .set_stamp = host_set_stamp,
    .entry_stamp = host_entry_stamp,
    .set_entry_stamp = host_set_entry_stamp,
    .own_name = host_own_name,
    .make_copy_dir = host_make_copy_dir,
    .count_tree = host_count_tree,
    .copy_new_files = host_copy_new_files,
};
