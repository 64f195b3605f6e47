// Copies into host-directory drives: where a copy goes (the entry of the source's own name,
// a link within the drive followed to the file it names), the directories of a copied tree,
// the copy written in place for a target that other names share, and the transfer of the data
// between host files, inside the kernel where the files allow it, with the holes of a sparse
// source kept; and the batches of new files copied side by side into a directory the copy of a
// tree has just made.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/drives.h"
#include "platform/dos/host/copy_workers.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_file.h"
#include "platform/dos/host/host_kind.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/host_streams.h"
#include "platform/dos/host/name_cache.h"
#include "platform/dos/host_io.h"
#include "platform/write_all.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr size_t DEST_PATH_BYTES = 160; // a destination directory text and "."

// One call of the transfer inside the kernel moves a part whose size follows the speed of the
// files, so that a call takes between these times and the progress shows often enough.
constexpr long long KERNEL_CHUNK_MAX = 64 * 1024 * 1024;
constexpr long long CHUNK_FAST_NS = 8'000'000;
constexpr long long CHUNK_SLOW_NS = 30'000'000;

// The directory a copy goes into (O_PATH), found by the walk of its components, which a batch
// of copies into one directory does once: the descriptor is lent by the kept walk (`kept`)
// or owned (-1). With its device; -1 with the error set.
int open_dest_dir(const char* dest_dir, int* drive, dev_t* dev, int* kept) {
    char path[DEST_PATH_BYTES];
    int n = std::snprintf(path, sizeof path, "%s.", dest_dir);
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return dos_fail(DOS_ERR_TOO_DEEP);
    DosPathText text;
    HostDir dir;
    if (parse_dos_path(path, &text) != 0 || !drive_ready(text.drive) ||
        walk_dos_dirs(text.drive, text.comps, text.comps.size(), &dir) != 0)
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    struct stat st;
    if (dir.kept < 0 && fstat(dir.fd, &st) != 0) {
        close_host_dir(&dir);
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    }
    *drive = text.drive;
    *dev = dir.kept >= 0 ? dir.dev : st.st_dev;
    *kept = dir.kept;
    return dir.fd;
}

// The directory and name of the object `object_fd` (O_PATH of a regular file), opened anew by
// its place as the kernel knows it and checked to hold that very object.
int object_place(int object_fd, const struct stat& st, char (&name)[HOST_NAME_BYTES]) {
    char link[32];
    char path[HOST_NAME_BYTES * 4];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", object_fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path - 1)
        return -1;
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash || std::strlen(slash + 1) >= HOST_NAME_BYTES)
        return -1;
    std::snprintf(name, sizeof name, "%s", slash + 1);
    *slash = '\0';
    UniqueFd dir(open(path[0] ? path : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat now;
    if (dir.get() < 0 || fstatat(dir.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_object(now, st))
        return -1;
    return dir.release();
}

// The place of a copy: the directory that holds the target (owned, or lent by a kept walk),
// its name there, and what is there now.
struct CopyPlace {
    CopyPlace() = default;
    CopyPlace(const CopyPlace&) = delete;
    CopyPlace& operator=(const CopyPlace&) = delete;
    ~CopyPlace() {
        release_walk_fd(dir, kept);
    }
    // Holds `fd` as the directory from now on (lent by the kept walk `lender`, or owned).
    void take_dir(int fd, int lender = -1) {
        release_walk_fd(dir, kept);
        dir = fd;
        kept = lender;
    }
    // Hands the directory over: its descriptor, and in `lender` who lent it.
    int release_dir(int* lender) {
        int fd = dir;
        *lender = kept;
        dir = -1;
        kept = -1;
        return fd;
    }
    int dir = -1;
    int kept = -1; // the kept walk that lends `dir`, or -1 when it is owned
    dev_t dev = 0; // the device of `dir`, where the copy is made
    char name[HOST_NAME_BYTES] = {};
    bool exists = false;
    struct stat st {}; // an existing target's file
    int refusal = 0;   // why an existing target cannot be replaced
};

// An existing target that is a link: the file it names, in that file's own directory.
int follow_target_link(int drive, CopyPlace* place) {
    HostTarget entry{};
    entry.drive = drive;
    entry.dir_fd = place->dir;
    std::snprintf(entry.name, sizeof entry.name, "%s", place->name);
    entry.exists = true;
    struct stat st;
    UniqueFd object(open_object(entry, &st));
    if (object.get() < 0) {
        place->refusal = DOS_ERR_OUTSIDE;
        return 0;
    }
    place->st = st;
    if (!S_ISREG(st.st_mode)) {
        place->refusal = S_ISDIR(st.st_mode) ? DOS_ERR_IS_DIRECTORY : DOS_ERR_NOT_REGULAR;
        return 0;
    }
    UniqueFd dir(object_place(object.get(), st, place->name));
    if (dir.get() < 0) {
        place->refusal = DOS_ERR_OUTSIDE;
        return 0;
    }
    place->take_dir(dir.release());
    place->dev = st.st_dev;
    return 0;
}

// Finds the place of a copy of `in` into `dest_dir` under the host name `name`. 0, or -1 with
// the error set.
int find_copy_place(const DosStream* in, const char* dest_dir, const std::string& name,
                    CopyPlace* place) {
    int drive = 0;
    int lender = -1;
    const int dir = open_dest_dir(dest_dir, &drive, &place->dev, &lender);
    if (dir < 0)
        return -1;
    place->take_dir(dir, lender);
    if (name.empty() || name.size() >= sizeof place->name)
        return dos_fail(DOS_ERR_BAD_NAME);
    std::snprintf(place->name, sizeof place->name, "%s", name.c_str());
    struct stat entry;
    place->exists = fstatat(place->dir, place->name, &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (!place->exists)
        return 0;
    place->st = entry;
    if (S_ISLNK(entry.st_mode))
        follow_target_link(drive, place);
    else if (S_ISDIR(entry.st_mode))
        place->refusal = DOS_ERR_IS_DIRECTORY;
    else if (!S_ISREG(entry.st_mode))
        place->refusal = DOS_ERR_NOT_REGULAR;
    if (in->kind == &HOST_DRIVE_KIND &&
        same_object(place->st, static_cast<const HostFile*>(in)->st))
        return dos_fail(DOS_ERR_SAME_FILE);
    if (place->refusal == 0 && is_read_only(place->st))
        place->refusal = DOS_ERR_READ_ONLY;
    // A file that a drive shows is never copied over while the drive is open.
    if (place->refusal == 0 && host_file_is_drive(static_cast<uint64_t>(place->st.st_dev),
                                                  static_cast<uint64_t>(place->st.st_ino)))
        place->refusal = DOS_ERR_DRIVE_IN_USE;
    return 0;
}

// The place that host_copy_target found for a target that was not there, kept for the copy
// that follows at once (host_open_copy of the same source, destination and name), so that the
// destination is resolved once per file. Should an entry of that name appear in the meantime,
// the commit still refuses to make the copy over it. Any other open of a copy, or the close
// of the source, forgets it.
struct FoundPlace {
    const DosStream* in = nullptr;
    std::string dest_dir;
    std::string name;
    int dir = -1;
    int kept = -1;
    dev_t dev = 0;
};
FoundPlace found_place;

void forget_found_place() {
    release_walk_fd(found_place.dir, found_place.kept);
    found_place.dir = -1;
    found_place.kept = -1;
    found_place.in = nullptr;
}

// The place kept for this copy, its directory handed over; false when none is kept.
bool take_found_place(const DosStream* in, const char* dest_dir, const std::string& name,
                      CopyPlace* place) {
    const bool kept = found_place.dir >= 0 && found_place.in == in &&
                      found_place.dest_dir == dest_dir && found_place.name == name;
    if (kept) {
        place->take_dir(found_place.dir, found_place.kept);
        place->dev = found_place.dev;
        std::snprintf(place->name, sizeof place->name, "%s", name.c_str());
        found_place.dir = -1;
        found_place.kept = -1;
    }
    forget_found_place();
    return kept;
}

// Room for the whole new size of a copy written in place, before a byte of it is written:
// reserved where the file system can, else checked against the free space (the blocks the
// file holds now count as free for it). 0, or -1 with the error set.
int reserve_in_place(int fd, const struct stat& st, long long size) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<unsigned long long>(size) > limit.rlim_cur)
        return dos_fail(DOS_ERR_TOO_LARGE);
    if (size == 0 || fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    if (errno != EOPNOTSUPP)
        return dos_fail_errno();
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0)
        return dos_fail_errno();
    unsigned long long free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    unsigned long long held = static_cast<unsigned long long>(st.st_blocks) * 512;
    return static_cast<unsigned long long>(size) <= free_bytes + held ? 0
                                                                      : dos_fail(DOS_ERR_DISK_FULL);
}

// The copy written into the existing target itself, which must still be the file found.
int open_in_place(HostFile* s) {
    int fd = openat(s->dir_fd, s->target_name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return dos_fail_errno();
    UniqueFd guard(fd);
    struct stat now;
    if (fstat(fd, &now) != 0 || !same_object(now, s->target))
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    if (reserve_in_place(fd, now, s->size) != 0)
        return -1;
    if (!add_writer(s))
        return dos_fail(DOS_ERR_GENERAL);
    s->fd = guard.release();
    s->route = Route::in_place;
    return 0;
}

long long now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// The next data region of the source from `offset`: its end in `data_end`. Returns the
// offset where the data begin (the end of the file when only a hole is left).
long long next_data(int in_fd, HostFile* out) {
    long long at = out->offset;
    off_t data = lseek(in_fd, at, SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)
            return out->size;
        out->data_end = out->size; // no holes known here: all data
        return at;
    }
    off_t hole = lseek(in_fd, data, SEEK_HOLE);
    out->data_end = hole > data && hole < out->size ? hole : out->size;
    return data < out->size ? data : out->size;
}

long long move_in_kernel(int in_fd, HostFile* out, long long n) {
    loff_t in_off = out->offset;
    loff_t out_off = out->offset;
    long long start = now_ns();
    HostIoFault fault;
    ssize_t moved =
        guarded_copy_range(in_fd, &in_off, out->fd, &out_off, static_cast<size_t>(n), &fault);
    // Another file system, or one that cannot: the data go through the buffer from now on.
    if (moved == 0 || (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                     errno == EOPNOTSUPP || errno == EBADF || errno == ETXTBSY))) {
        out->kernel_copy = false;
        return -2;
    }
    long long spent = now_ns() - start;
    if (spent < CHUNK_FAST_NS && out->chunk < KERNEL_CHUNK_MAX)
        out->chunk *= 2;
    else if (spent > CHUNK_SLOW_NS && out->chunk > KERNEL_CHUNK_MIN)
        out->chunk /= 2;
    return moved;
}

long long move_through(int in_fd, HostFile* out, void* buffer, long long n) {
    HostIoFault fault;
    ssize_t got = guarded_pread(in_fd, buffer, static_cast<size_t>(n), out->offset, &fault);
    if (got <= 0)
        return got;
    const char* bytes = static_cast<const char*>(buffer);
    ssize_t done = 0;
    while (done < got) {
        ssize_t put = guarded_pwrite(out->fd, bytes + done, static_cast<size_t>(got - done),
                                     out->offset + done, &fault);
        if (put <= 0)
            return -1;
        done += put;
    }
    return got;
}

long long fail_transfer(HostFile* out, int code) {
    out->failed = true;
    out->error = code;
    dos_set_error(code);
    return -1;
}

// Pairs of devices (source, copy) between which a clone was refused: a file system that
// cannot share extents, or two that cannot share them with each other. The clone is not tried
// again between them for a while, so that a batch of small files pays the refusal once; the
// decision expires, as a device number may come to stand for another file system.
struct CloneRefusal {
    dev_t from;
    dev_t to;
    long long until_ns;
};
constexpr int CLONE_REFUSALS = 8;
constexpr long long CLONE_REFUSAL_NS = 1'000'000'000;
CloneRefusal clone_refusals[CLONE_REFUSALS];
int next_refusal = 0;
DosCloneHook clone_hook = nullptr;

bool clone_refused(dev_t from, dev_t to) {
    const long long now = now_ns();
    for (const CloneRefusal& r : clone_refusals)
        if (r.from == from && r.to == to && r.until_ns > now)
            return true;
    return false;
}

void note_clone_refusal(dev_t from, dev_t to) {
    clone_refusals[next_refusal] = {from, to, now_ns() + CLONE_REFUSAL_NS};
    next_refusal = (next_refusal + 1) % CLONE_REFUSALS;
}

int clone_file(int out_fd, int in_fd) {
    return clone_hook ? clone_hook(out_fd, in_fd) : ioctl(out_fd, FICLONE, in_fd);
}

// Whole-file clones where the file system shares extents (btrfs, XFS): tried once, at the
// start of a copy into a temporary file, unless refused between these devices just before. A
// refusal between mounts of one device (EXDEV) says nothing of other mounts: it is not kept.
bool clone_whole(const HostFile* in, HostFile* out) {
    out->clone_tried = true;
    const dev_t from = in->st.st_dev;
    if (out->route != Route::temporary || out->size == 0 || clone_refused(from, out->dir_dev))
        return false;
    if (clone_file(out->fd, in->fd) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOTTY || (errno == EXDEV && from != out->dir_dev))
            note_clone_refusal(from, out->dir_dev);
        return false;
    }
    out->offset = out->size;
    out->file_end = out->size;
    return true;
}

// A source with a block for every byte has no holes to look for.
bool may_have_holes(const struct stat& st) {
    return st.st_blocks * 512LL < static_cast<long long>(st.st_size);
}
// A name the source keeps of its own that a host file may take as it is: one component, no
// control characters.
bool usable_host_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= HOST_NAME_BYTES)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == 0x7F)
            return false;
    return true;
}

// The host name a copy takes: the source's own (a host name, a VFAT long name), else its DOS
// name as a host name.
std::string own_name(const std::string& own, const char* dos_name) {
    if (usable_host_name(own))
        return own;
    char typed[HOST_NAME_BYTES];
    int n = host_name_for_typed(dos_name, std::strlen(dos_name), typed, sizeof typed);
    return n > 0 ? std::string(typed, static_cast<size_t>(n)) : std::string();
}

int copy_target_as(const DosStream* in, const char* dest_dir, const std::string& name,
                   DosCopyTarget* out) {
    forget_found_place();
    CopyPlace place;
    if (find_copy_place(in, dest_dir, name, &place) != 0)
        return -1;
    *out = {};
    out->exists = place.exists;
    out->refusal = place.refusal;
    if (place.exists) {
        pack_dos_time(place.st.st_mtim.tv_sec, &out->time, &out->date);
    } else {
        found_place.in = in;
        found_place.dest_dir = dest_dir;
        found_place.name = name;
        found_place.dev = place.dev;
        found_place.dir = place.release_dir(&found_place.kept);
    }
    return 0;
}

DosStream* open_copy_as(const DosStream* in, const char* dest_dir, const std::string& name,
                        long long size) {
    CopyPlace place;
    if (!take_found_place(in, dest_dir, name, &place) &&
        find_copy_place(in, dest_dir, name, &place) != 0)
        return nullptr;
    if (place.refusal) {
        dos_set_error(place.refusal);
        return nullptr;
    }
    HostFile* s = new_file();
    if (!s)
        return nullptr;
    s->copy = true;
    s->size = size;
    s->target_exists = place.exists;
    s->target = place.st;
    std::snprintf(s->target_name, sizeof s->target_name, "%s", place.name);
    s->dir_dev = place.dev;
    s->dir_fd = place.release_dir(&s->dir_kept);
    // Other names of the target would keep the old data if a new file took this name.
    bool shared = place.exists && s->target.st_nlink > 1;
    if (!shared) {
        s->fd = open_temporary(s, place.exists);
        if (s->fd >= 0) {
            s->route = Route::temporary;
            return s;
        }
        // A directory jd may not write in: an existing file there is rewritten in place.
        if (!place.exists || (errno != EACCES && errno != EPERM)) {
            dos_fail_errno();
            destroy(s);
            return nullptr;
        }
    }
    if (size < 0 || open_in_place(s) != 0) {
        if (size < 0)
            dos_set_error(DOS_ERR_GENERAL);
        destroy(s);
        return nullptr;
    }
    return s;
}

// What stands at `name` in `dir` for the directory of a copy: 1 a directory (or a link within
// the drive to one), 0 nothing, -1 anything else (the error set).
int copy_dir_there(int drive, int dir, const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : dos_fail_errno();
    if (S_ISLNK(st.st_mode)) {
        HostTarget entry{};
        entry.drive = drive;
        entry.dir_fd = dir;
        std::snprintf(entry.name, sizeof entry.name, "%s", name);
        entry.exists = true;
        UniqueFd object(open_object(entry, &st));
        if (object.get() < 0)
            return dos_fail(DOS_ERR_OUTSIDE);
    }
    return S_ISDIR(st.st_mode) ? 1 : dos_fail(DOS_ERR_FILE_EXISTS);
}
} // namespace

long long host_transfer(DosStream* source, DosStream* copy, void* buffer, size_t size) {
    HostFile* in = host_file(source);
    HostFile* out = host_file(copy);
    if (out->failed || !out->copy || out->size < 0)
        return fail_transfer(out, out->failed ? out->error : DOS_ERR_GENERAL);
    if (out->offset >= out->size)
        return 0;
    const long long start = out->offset;
    if (!out->clone_tried && start == 0) {
        if (clone_whole(in, out))
            return out->size;
        if (!may_have_holes(in->st))
            out->data_end = out->size;
    }
    if (out->route == Route::temporary && out->offset >= out->data_end) {
        // A hole of the source stays a hole: the offset moves on over it.
        long long data = next_data(in->fd, out);
        if (data > start) {
            out->offset = data;
            return data - start;
        }
    } else if (out->route == Route::in_place) {
        out->data_end = out->size;
    }
    long long left = out->data_end - out->offset;
    long long moved = -2;
    if (out->kernel_copy && out->route == Route::temporary)
        moved = move_in_kernel(in->fd, out, left < out->chunk ? left : out->chunk);
    if (moved == -2) {
        long long n = left < static_cast<long long>(size) ? left : static_cast<long long>(size);
        moved = move_through(in->fd, out, buffer, n);
    }
    if (moved < 0) {
        in->stalled = errno == ETIMEDOUT;
        return fail_transfer(out, dos_error_of_errno(errno));
    }
    if (moved == 0) // the source ended before its size: it shrank while being copied
        return fail_transfer(out, DOS_ERR_READ_FAULT);
    out->offset += moved;
    out->file_end = out->offset;
    return moved;
}

void dos_set_clone_hook(DosCloneHook hook) {
    clone_hook = hook;
    for (CloneRefusal& r : clone_refusals)
        r = {};
}
int host_copy_target(DosStream* in, const char* dest_dir, const char* dos_name,
                     DosCopyTarget* out) {
    return copy_target_as(in, dest_dir, own_name(in->long_name, dos_name), out);
}

// A host file opened for reading gives the size of the status taken at its open, the one its
// date comes from; the copy fails should the file end before it (host_transfer).
DosStream* host_open_copy(DosStream* in, const char* dest_dir, const char* dos_name) {
    const bool opened_status = in->kind == &HOST_DRIVE_KIND && host_file(in)->reading;
    const long long size =
        opened_status ? static_cast<long long>(host_file(in)->st.st_size) : dos_file_size(in);
    return open_copy_as(in, dest_dir, own_name(in->long_name, dos_name), size);
}

void host_forget_copy_place(const DosStream* in) {
    if (found_place.in == in)
        forget_found_place();
}

int host_make_copy_dir(const char* dest_dir, const std::string& own, const char* dos_name,
                       char listed[DOS_NAME_BYTES]) {
    int drive = 0;
    int kept = -1;
    dev_t dev = 0;
    const int dir = open_dest_dir(dest_dir, &drive, &dev, &kept);
    if (dir < 0)
        return -1;
    const std::string name = own_name(own, dos_name);
    int result =
        name.empty() ? dos_fail(DOS_ERR_BAD_NAME) : copy_dir_there(drive, dir, name.c_str());
    if (result == 0)
        result = directory_changed(dir, mkdirat(dir, name.c_str(), 0777));
    ListedName entry;
    const DirListing* listing = result >= 0 ? directory_listing(dir) : nullptr;
    if (result >= 0 && (!listing || !find_listed_host(listing, name, &entry)))
        result = dos_fail(DOS_ERR_PATH_NOT_FOUND);
    if (result >= 0)
        std::snprintf(listed, DOS_NAME_BYTES, "%s", entry.dos);
    release_walk_fd(dir, kept);
    return result;
}

namespace {
// A batch's file that the usual way copies instead: a link, anything but a regular file, a
// name that is taken at the destination, a file system without files that have no name.
constexpr int16_t THE_USUAL_WAY = 1;

// The file systems of local disks and of memory, whose operations end by themselves: only
// there do the helper threads copy, since a read of a stalled network mount is the guarded
// reads' to give up on, which only the usual way has.
bool local_file_system(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

struct NewCopy {
    std::string from; // the source's host name in its directory
    std::string to;   // the copy's host name
    int16_t result = 0;
};

struct NewCopies {
    int from_dir = -1;
    int to_dir = -1;
    bool try_clone = false;
    bool look_first = false; // a name not in the destination's listing is looked for first
    std::atomic<bool> clone_refused{false};
    std::vector<NewCopy> copies;
    std::vector<size_t> work; // the copies the helpers make
};

// The data of `in` (of status `st`) into the new file `out`: a whole-file clone where the
// batch may try one, else inside the kernel, else through a buffer; the holes of a sparse
// source stay holes. 0, or a DOS error (a source that ended before its size: read fault).
int16_t copy_new_data(NewCopies& batch, int in, int out, const struct stat& st) {
    const long long size = st.st_size;
    if (size > 0 && batch.try_clone && !batch.clone_refused.load(std::memory_order_relaxed)) {
        if (ioctl(out, FICLONE, in) == 0)
            return 0;
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == EXDEV)
            batch.clone_refused.store(true, std::memory_order_relaxed);
    }
    const bool holes = may_have_holes(st);
    bool kernel = true;
    char buffer[64 * 1024];
    for (long long at = 0; at < size;) {
        long long end = size;
        if (holes) {
            const off_t data = lseek(in, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break; // a hole to the end
            if (data >= size)
                break;
            if (data >= 0) {
                const off_t hole = lseek(in, data, SEEK_HOLE);
                at = data;
                end = hole > data && hole < size ? hole : size;
            }
        }
        while (at < end) {
            ssize_t moved;
            if (kernel) {
                loff_t in_off = at, out_off = at;
                moved =
                    copy_file_range(in, &in_off, out, &out_off, static_cast<size_t>(end - at), 0);
                if (moved == 0 || (moved < 0 && (errno == EXDEV || errno == EINVAL ||
                                                 errno == ENOSYS || errno == EOPNOTSUPP))) {
                    kernel = false;
                    continue;
                }
            } else {
                const size_t n = static_cast<size_t>(
                    end - at < static_cast<long long>(sizeof buffer) ? end - at : sizeof buffer);
                bool failed = false;
                const size_t got = host_pread_full(in, buffer, n, at, &failed);
                if (failed)
                    return static_cast<int16_t>(dos_error_of_errno(errno));
                if (got == 0)
                    return DOS_ERR_READ_FAULT; // the source shrank while being copied
                errno = 0;
                if (!write_all(out, buffer, got, at))
                    return static_cast<int16_t>(dos_error_of_errno(errno ? errno : EIO));
                moved = static_cast<ssize_t>(got);
            }
            if (moved < 0) {
                if (errno == EINTR)
                    continue;
                return static_cast<int16_t>(dos_error_of_errno(errno));
            }
            at += moved;
        }
    }
    // A hole at the end leaves no data to give the file its size.
    if (holes && ftruncate(out, size) != 0)
        return static_cast<int16_t>(dos_error_of_errno(errno));
    return 0;
}

// One file of a batch, as the usual way copies a new one: only while its name is free at the
// destination (anything there is the overwrite dialog's: the names the destination's
// listing holds were left out of the batch; where that listing is one that does not follow
// its directory, each name is looked for again here; in a directory the copy has just made
// its link alone keeps it from writing over one that appeared); opened only once
// it is known to be a regular file (reopened from its O_PATH descriptor), written into a file
// without a name in the destination, given the source's time and then its name, never over an entry
// that appeared meanwhile.
int16_t copy_new_file(NewCopies& batch, const NewCopy& c) {
    struct stat st;
    if (batch.look_first &&
        (fstatat(batch.to_dir, c.to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT))
        return THE_USUAL_WAY;
    UniqueFd object(openat(batch.from_dir, c.from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (object.get() < 0 || fstat(object.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return THE_USUAL_WAY;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", object.get());
    UniqueFd in(open(link, O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (in.get() < 0)
        return THE_USUAL_WAY;
    UniqueFd out(openat(batch.to_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return errno == ENOSPC || errno == EDQUOT ? static_cast<int16_t>(DOS_ERR_DISK_FULL)
                                                  : THE_USUAL_WAY;
    if (const int16_t failed = copy_new_data(batch, in.get(), out.get(), st))
        return failed;
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (futimens(out.get(), times) != 0)
        return static_cast<int16_t>(dos_error_of_errno(errno));
    if (link_unnamed(out.get(), batch.to_dir, c.to.c_str()) != 0)
        return errno == EEXIST ? THE_USUAL_WAY : static_cast<int16_t>(dos_error_of_errno(errno));
    return 0;
}

void copy_new_job(void* context, size_t i) {
    NewCopies& batch = *static_cast<NewCopies*>(context);
    NewCopy& c = batch.copies[batch.work[i]];
    c.result = copy_new_file(batch, c);
}
} // namespace

int host_copy_new_files(const char* source_dir, const char* dest_dir, const char* const* names,
                        size_t count, int16_t* results, bool dest_made) {
    if (!unnamed_temporaries_allowed() || host_reads_hooked() || clone_hook)
        return -1;
    int drive = 0, from_kept = -1, to_kept = -1;
    dev_t from_dev = 0, to_dev = 0;
    const int from = open_dest_dir(source_dir, &drive, &from_dev, &from_kept);
    if (from < 0)
        return -1;
    const int to = open_dest_dir(dest_dir, &drive, &to_dev, &to_kept);
    const DirListing* listing = to >= 0 ? directory_listing(from) : nullptr;
    int result = -1;
    if (listing && local_file_system(from) && local_file_system(to)) {
        NewCopies batch;
        batch.from_dir = from;
        batch.to_dir = to;
        batch.try_clone = !clone_refused(from_dev, to_dev);
        batch.copies.resize(count);
        for (size_t i = 0; i < count; ++i) {
            NewCopy& c = batch.copies[i];
            ListedName entry;
            if (find_listed(listing, names[i], &entry)) {
                c.from.assign(entry.host.data(), entry.host.size());
                c.to = own_name(c.from, names[i]);
            }
        }
        // The names taken at a destination that was there before: its listing tells, once
        // for the batch (a listing that follows its directory's notices is current).
        const DirListing* there = dest_made ? nullptr : directory_listing(to);
        batch.look_first = !dest_made && (!there || !listing_id(there).followed);
        for (size_t i = 0; i < count; ++i) {
            NewCopy& c = batch.copies[i];
            ListedName entry;
            if (c.to.empty() || (there && find_listed_host(there, c.to, &entry)))
                c.result = THE_USUAL_WAY;
            else
                batch.work.push_back(i);
        }
        run_copy_jobs(copy_new_job, &batch, batch.work.size());
        if (batch.try_clone && batch.clone_refused.load(std::memory_order_relaxed))
            note_clone_refusal(from_dev, to_dev);
        for (size_t i = 0; i < count; ++i)
            results[i] = batch.copies[i].result;
        directory_changed(to, 0);
        result = 0;
    }
    release_walk_fd(from, from_kept);
    if (to >= 0)
        release_walk_fd(to, to_kept);
    return result;
}
