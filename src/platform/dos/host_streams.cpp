// Open files of host-directory drives, for streams and handles: unbuffered, one host call per
// block; the safe replacement of a file through a temporary file that takes its name only when
// complete; and the copy of a file into a host directory, which moves the data inside the
// kernel where it can.
//
// Temporary files. Where the file system can, a temporary file has no name at all until its
// commit (O_TMPFILE), so that no end of the program, not even SIGKILL, leaves one behind.
// Elsewhere, and for the moment between taking a name and the rename over an existing target,
// it has a name of the form .jdXXXXXXXX.tmp, kept in a table that an ending signal can walk
// (dos_discard_temporaries); every temporary file is locked (flock) while it is written, so
// that a listing can tell one that a running jd holds from one that a killed jd left.
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_ops.h"
#include "platform/dos/stream.h"
#include "platform/dos/temp_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr int TEMP_NAME_TRIES = 16;
constexpr size_t TEMP_NAME_BYTES = 32;
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PRIVATE_MODE = 0600;
constexpr int TEMP_SLOTS = 8;
constexpr size_t DEST_PATH_BYTES = 160; // a destination directory text and "."

// One call of the transfer inside the kernel moves a chunk whose size follows the speed of
// the files, so that a call takes between these times and the progress shows often enough.
constexpr long long KERNEL_CHUNK_MIN = 256 * 1024;
constexpr long long KERNEL_CHUNK_MAX = 64 * 1024 * 1024;
constexpr long long CHUNK_FAST_NS = 8'000'000;
constexpr long long CHUNK_SLOW_NS = 30'000'000;
} // namespace

// How a stream writes.
enum class Route : uint8_t {
    plain,     // "rb", or "wb" straight into the file
    temporary, // a temporary file that takes the target's name at the commit
    in_place,  // the existing target itself, rewritten (a copy only)
};

struct HostFile : DosStream {
    int fd = -1;
    int error = DOS_ERR_NONE; // why it failed
    Route route = Route::plain;
    struct stat st {}; // reading: the file's status when it was opened

    // Writing a replacement or a copy.
    int dir_fd = -1; // the directory of the target (owned)
    bool target_exists = false;
    struct stat target {}; // an existing target's status
    char target_name[HOST_NAME_BYTES] = {};
    bool unnamed = false; // the temporary file has no name (O_TMPFILE)
    int temp_slot = -1;   // the slot that holds its name, when it has one

    // A copy.
    bool copy = false;
    long long size = 0;     // the size the copy gets
    long long offset = 0;   // how far the transfer has come
    long long data_end = 0; // the end of the source's data region that holds `offset`
    long long chunk = KERNEL_CHUNK_MIN;
    bool clone_tried = false;
    bool kernel_copy = true; // copy_file_range is still worth trying
    time_t stamp = -1;       // a replacement or copy: the modification time it gets at the commit
};

namespace {
// The temporary files that have a name: an ending signal removes them without taking any lock
// or walking anything that the main flow could be changing (a slot is filled before it is
// marked used, and marked unused before it is refilled).
struct TempSlot {
    volatile sig_atomic_t used;
    int dir_fd;
    char name[TEMP_NAME_BYTES];
};
TempSlot temp_slots[TEMP_SLOTS];
bool unnamed_allowed = true;

// The streams that write a temporary file or a target in place, while they are open: what an
// exit in the middle of a copy leaves to clean up is reachable from here.
HostFile* writers[TEMP_SLOTS];

bool add_writer(HostFile* s) {
    for (HostFile*& w : writers)
        if (!w) {
            w = s;
            return true;
        }
    return false;
}

void drop_writer(HostFile* s) {
    for (HostFile*& w : writers)
        if (w == s)
            w = nullptr;
}

void register_exit_cleanup() {
    static bool registered = false;
    if (!registered)
        registered = std::atexit(dos_discard_temporaries) == 0;
}

int claim_slot(int dir_fd, const char* name) {
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        if (temp_slots[i].used)
            continue;
        temp_slots[i].dir_fd = dir_fd;
        std::snprintf(temp_slots[i].name, sizeof temp_slots[i].name, "%s", name);
        temp_slots[i].used = 1;
        return i;
    }
    return -1;
}

void release_slot(HostFile* s) {
    if (s->temp_slot >= 0)
        temp_slots[s->temp_slot].used = 0;
    s->temp_slot = -1;
}

const char* temp_name(const HostFile& s) {
    return s.temp_slot >= 0 ? temp_slots[s.temp_slot].name : "";
}

// The name of a temporary file: ".jd", eight hexadecimal digits, ".tmp".
bool make_temp_name(char (&name)[TEMP_NAME_BYTES]) {
    unsigned int r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r)
        return false;
    std::snprintf(name, sizeof name, ".jd%08x.tmp", r);
    return true;
}

bool is_temp_name(const char* name) {
    if (std::strlen(name) != 15 || std::strncmp(name, ".jd", 3) != 0 ||
        std::strcmp(name + 11, ".tmp") != 0)
        return false;
    for (int i = 3; i < 11; ++i)
        if (!std::strchr("0123456789abcdef", name[i]))
            return false;
    return true;
}

// A new temporary file in `dir_fd`, locked: without a name where the file system allows it,
// else under a fresh name held in a slot. Private to its owner while it replaces an existing
// file (it takes that file's permission bits at the commit). fd, or -1 with errno set.
int open_temporary(HostFile* s, bool private_mode) {
    register_exit_cleanup();
    if (!add_writer(s)) {
        errno = EMFILE;
        return -1;
    }
    const mode_t mode = private_mode ? PRIVATE_MODE : NEW_FILE_MODE;
    int fd = -1;
    errno = EOPNOTSUPP;
    if (unnamed_allowed)
        fd = openat(s->dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
        s->unnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT) {
        for (int i = 0; i < TEMP_NAME_TRIES && fd < 0; ++i) {
            char name[TEMP_NAME_BYTES];
            if (!make_temp_name(name))
                return -1;
            fd =
                openat(s->dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0 && (s->temp_slot = claim_slot(s->dir_fd, name)) < 0) {
                unlinkat(s->dir_fd, name, 0);
                close(fd);
                errno = EMFILE;
                return -1;
            }
            if (fd < 0 && errno != EEXIST)
                return -1;
        }
    }
    if (fd >= 0)
        flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

// Gives an unnamed temporary file a fresh name in its directory, held in a slot.
int name_temporary(HostFile* s) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", s->fd);
    for (int i = 0; i < TEMP_NAME_TRIES; ++i) {
        char name[TEMP_NAME_BYTES];
        if (!make_temp_name(name))
            return -1;
        if ((s->temp_slot = claim_slot(s->dir_fd, name)) < 0)
            return -1;
        if (linkat(AT_FDCWD, link, s->dir_fd, name, AT_SYMLINK_FOLLOW) == 0) {
            s->unnamed = false;
            return 0;
        }
        release_slot(s);
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The temporary file takes the target's name: an existing target is replaced in one rename,
// a new one is never made over an entry that appeared in the meantime.
int take_target_name(HostFile* s) {
    if (!s->target_exists && s->unnamed) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", s->fd);
        return linkat(AT_FDCWD, link, s->dir_fd, s->target_name, AT_SYMLINK_FOLLOW);
    }
    if (s->unnamed && name_temporary(s) != 0)
        return -1;
    int rc = s->target_exists
                 ? renameat(s->dir_fd, temp_name(*s), s->dir_fd, s->target_name)
                 : renameat2(s->dir_fd, temp_name(*s), s->dir_fd, s->target_name, RENAME_NOREPLACE);
    if (rc == 0)
        release_slot(s);
    return rc;
}

// Gives the written temporary file the existing target's permission bits (and, when jd may,
// its owner), so that the replacement looks like the file it replaces.
int take_target_mode(const HostFile& s) {
    if (!s.target_exists)
        return 0;
    if ((s.target.st_uid != geteuid() || s.target.st_gid != getegid()) &&
        fchown(s.fd, s.target.st_uid, s.target.st_gid) != 0 && errno != EPERM)
        return -1;
    return fchmod(s.fd, s.target.st_mode & 07777);
}

HostFile* new_file(int fd = -1) {
    HostFile* s = new (std::nothrow) HostFile;
    if (!s) {
        if (fd >= 0)
            close(fd);
        dos_set_error(DOS_ERR_NO_MEMORY);
        return nullptr;
    }
    s->kind = &HOST_DRIVE_KIND;
    s->fd = fd;
    return s;
}

HostFile* host_file(DosStream* s) {
    return static_cast<HostFile*>(s);
}

// Frees the stream, closes its file unless already closed and removes a temporary file that
// did not take the target's name. 0, or -1 when closing failed.
int destroy(HostFile* s) {
    drop_writer(s);
    int rc = 0;
    if (s->fd >= 0 && close(s->fd) != 0)
        rc = -1;
    if (s->temp_slot >= 0 && unlinkat(s->dir_fd, temp_name(*s), 0) == 0)
        invalidate_dir_cache(s->dir_fd);
    release_slot(s);
    if (s->dir_fd >= 0)
        close(s->dir_fd);
    delete s;
    return rc;
}

bool same_object(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why an entry cannot be opened as a regular file (for writing when `writing`).
int open_refusal(const HostTarget& target, bool writing) {
    struct stat st;
    UniqueFd object(open_object(target, &st));
    if (object.get() < 0) {
        struct stat entry;
        bool link = fstatat(target.dir_fd, target.name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(entry.st_mode);
        return link ? DOS_ERR_OUTSIDE : DOS_ERR_FILE_NOT_FOUND;
    }
    if (S_ISDIR(st.st_mode))
        return DOS_ERR_IS_DIRECTORY;
    if (!S_ISREG(st.st_mode))
        return DOS_ERR_NOT_REGULAR;
    if (writing && is_read_only(st))
        return DOS_ERR_READ_ONLY;
    return DOS_ERR_ACCESS_DENIED;
}

// "wb": an existing entry must be a writable regular file; it is truncated only after that
// check. A new file is made only where no entry exists.
int open_for_writing(const HostTarget& target) {
    if (!target.exists) {
        int fd = openat(target.dir_fd, target.name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
        return fd >= 0 ? fd : dos_fail_errno();
    }
    struct stat st;
    UniqueFd fd(open_regular(target, O_WRONLY, &st));
    if (fd.get() < 0)
        return dos_fail(open_refusal(target, true));
    if (ftruncate(fd.get(), 0) != 0)
        return dos_fail_errno();
    return fd.release();
}

// An existing entry may be replaced when it is, or leads within the drive to, a regular file
// that is not read-only; `st` gets that file's status. 0, or the refusal.
int replace_refusal(const HostTarget& target, struct stat* st) {
    if (!target.exists)
        return 0;
    UniqueFd object(open_object(target, st));
    if (object.get() < 0 || !S_ISREG(st->st_mode) || is_read_only(*st))
        return open_refusal(target, true);
    return 0;
}

// --- Where a copy goes ---

// The directory a copy goes into, opened (O_PATH); -1 with the error set.
int open_dest_dir(const char* dest_dir, int* drive) {
    char path[DEST_PATH_BYTES];
    int n = std::snprintf(path, sizeof path, "%s.", dest_dir);
    if (n < 0 || n >= static_cast<int>(sizeof path))
        return dos_fail(DOS_ERR_TOO_DEEP);
    ResolvedPath dir(path, ResolveLast::existing);
    if (!dir.ok())
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    struct stat st;
    UniqueFd fd(open_object(*dir, &st));
    if (fd.get() < 0 || !S_ISDIR(st.st_mode))
        return dos_fail(DOS_ERR_PATH_NOT_FOUND);
    *drive = dir->drive;
    return fd.release();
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

// The place of a copy: the directory that holds the target (owned), its name there, and what
// is there now.
struct CopyPlace {
    CopyPlace() = default;
    CopyPlace(const CopyPlace&) = delete;
    CopyPlace& operator=(const CopyPlace&) = delete;
    ~CopyPlace() {
        if (dir >= 0)
            close(dir);
    }
    // Holds `fd` as the directory from now on.
    void take_dir(int fd) {
        if (dir >= 0)
            close(dir);
        dir = fd;
    }
    int release_dir() {
        int fd = dir;
        dir = -1;
        return fd;
    }
    int dir = -1;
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
    return 0;
}

// Finds the place of a copy of `in` into `dest_dir` under the host name `name`. 0, or -1 with
// the error set.
int find_copy_place(const DosStream* in, const char* dest_dir, const std::string& name,
                    CopyPlace* place) {
    int drive = 0;
    place->take_dir(open_dest_dir(dest_dir, &drive));
    if (place->dir < 0)
        return -1;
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
    return 0;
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

// --- The transfer ---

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
    ssize_t moved;
    do
        moved = copy_file_range(in_fd, &in_off, out->fd, &out_off, static_cast<size_t>(n), 0);
    while (moved < 0 && errno == EINTR);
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
    ssize_t got = pread(in_fd, buffer, static_cast<size_t>(n), out->offset);
    if (got <= 0)
        return got;
    const char* bytes = static_cast<const char*>(buffer);
    ssize_t done = 0;
    while (done < got) {
        ssize_t put =
            pwrite(out->fd, bytes + done, static_cast<size_t>(got - done), out->offset + done);
        if (put < 0 && errno == EINTR)
            continue;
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

// Whole-file clones where the file system shares extents (btrfs, XFS): tried once, at the
// start of a copy into a temporary file.
bool clone_whole(int in_fd, HostFile* out) {
    out->clone_tried = true;
    if (out->route != Route::temporary || out->size == 0 || ioctl(out->fd, FICLONE, in_fd) != 0)
        return false;
    out->offset = out->size;
    return true;
}
} // namespace

namespace {
// Reading (handle access 0, "rb"), writing or both (handle access 1, 2): an existing regular
// file. Reading keeps the file's status and its host name, which a copy of it takes.
HostFile* open_existing(const char* path, OpenMode mode) {
    static const int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const int flags = access_flags[static_cast<int>(mode)];
    ResolvedPath target(path, ResolveLast::existing);
    if (!target.ok() || target.is_root()) {
        dos_set_error(target.ok() ? DOS_ERR_IS_DIRECTORY : DOS_ERR_FILE_NOT_FOUND);
        return nullptr;
    }
    struct stat st {};
    int fd = open_regular(*target, flags, &st);
    if (fd < 0) {
        dos_set_error(open_refusal(*target, flags != O_RDONLY));
        return nullptr;
    }
    HostFile* s = new_file(fd);
    if (s) {
        s->st = st;
        s->long_name = target->name;
    }
    return s;
}

// "wb": an existing writable regular file truncated, or a new one made.
HostFile* open_created(const char* path) {
    ResolvedPath target(path, ResolveLast::maybe_new);
    if (!target.ok() || target.is_root()) {
        dos_set_error(target.ok() ? DOS_ERR_IS_DIRECTORY : DOS_ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    int fd = open_for_writing(*target);
    if (fd < 0)
        return nullptr;
    if (!target->exists)
        invalidate_dir_cache(target->dir_fd);
    return new_file(fd);
}

// Begins replacing `path` safely: writes go to a new temporary file in the same directory,
// which takes the name only at the commit.
HostFile* open_replacement(const char* path) {
    ResolvedPath target(path, ResolveLast::maybe_new);
    struct stat st {};
    if (!target.ok() || target.is_root()) {
        dos_set_error(target.ok() ? DOS_ERR_IS_DIRECTORY : DOS_ERR_PATH_NOT_FOUND);
        return nullptr;
    }
    if (int refusal = replace_refusal(*target, &st)) {
        dos_set_error(refusal);
        return nullptr;
    }
    UniqueFd dir(fcntl(target->dir_fd, F_DUPFD_CLOEXEC, 0));
    HostFile* s = dir.get() >= 0 ? new_file() : nullptr;
    if (!s)
        return nullptr;
    s->dir_fd = dir.release();
    s->fd = open_temporary(s, target->exists);
    if (s->fd < 0) {
        dos_fail_errno();
        destroy(s);
        return nullptr;
    }
    s->route = Route::temporary;
    s->target_exists = target->exists;
    s->target = st;
    std::snprintf(s->target_name, sizeof s->target_name, "%s", target->name);
    return s;
}

// The last steps of a copy on its file, before it takes the name: the size (a hole at the end
// of a sparse source, or an old target's longer tail cut off) and the date.
int finish_copy_file(HostFile* s) {
    if (s->size >= 0 && s->offset != s->size)
        return dos_fail(DOS_ERR_GENERAL);
    if (ftruncate(s->fd, s->offset) != 0)
        return dos_fail_errno();
    return 0;
}

int give_stamp(HostFile* s) {
    if (s->stamp == -1)
        return 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {s->stamp, 0}};
    return futimens(s->fd, times) == 0 ? 0 : dos_fail_errno();
}

int commit_in_place(HostFile* s) {
    if (finish_copy_file(s) != 0 || give_stamp(s) != 0) {
        destroy(s);
        return -1;
    }
    const int fd = s->fd;
    s->fd = -1;
    int rc = close(fd) == 0 ? 0 : dos_fail_errno();
    destroy(s);
    return rc;
}
} // namespace

DosStream* host_open(const char* path, OpenMode mode) {
    switch (mode) {
    case OpenMode::create:
        return open_created(path);
    case OpenMode::replace:
        return open_replacement(path);
    default:
        return open_existing(path, mode);
    }
}

int host_copy_target(const DosStream* in, const char* dest_dir, const std::string& name,
                     DosCopyTarget* out) {
    CopyPlace place;
    if (find_copy_place(in, dest_dir, name, &place) != 0)
        return -1;
    *out = {};
    out->exists = place.exists;
    out->refusal = place.refusal;
    if (place.exists)
        pack_dos_time(place.st.st_mtim.tv_sec, &out->time, &out->date);
    return 0;
}

DosStream* host_open_copy(const DosStream* in, const char* dest_dir, const std::string& name,
                          long long size) {
    CopyPlace place;
    if (find_copy_place(in, dest_dir, name, &place) != 0)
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
    s->dir_fd = place.release_dir();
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

long long host_transfer(DosStream* source, DosStream* copy, void* buffer, size_t size) {
    HostFile* in = host_file(source);
    HostFile* out = host_file(copy);
    if (out->failed || !out->copy || out->size < 0)
        return fail_transfer(out, out->failed ? out->error : DOS_ERR_GENERAL);
    if (out->offset >= out->size)
        return 0;
    const long long start = out->offset;
    if (!out->clone_tried && start == 0 && clone_whole(in->fd, out))
        return out->size;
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
    if (moved < 0)
        return fail_transfer(out, dos_error_of_errno(errno));
    if (moved == 0) // the source ended before its size: it shrank while being copied
        return fail_transfer(out, DOS_ERR_READ_FAULT);
    out->offset += moved;
    return moved;
}

// Reads until the block is full or the file ends, so a short count always means the end
// of the file or an error, as with the C streams.
size_t host_read(DosStream* stream, void* buffer, size_t n) {
    HostFile* s = host_file(stream);
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(s->fd, bytes + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            s->failed = true;
            s->error = dos_error_of_errno(errno);
            dos_set_error(s->error);
        }
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

// A copy written through here (from a drive of another kind) moves on as it is written.
size_t host_write(DosStream* stream, const void* buffer, size_t n) {
    HostFile* s = host_file(stream);
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t put = write(s->fd, bytes + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            s->failed = true;
            s->error = put < 0 ? dos_error_of_errno(errno) : DOS_ERR_DISK_FULL;
            dos_set_error(s->error);
            break;
        }
        done += static_cast<size_t>(put);
    }
    s->offset += static_cast<long long>(done);
    return done;
}

int host_seek(DosStream* s, long offset, int whence) {
    return lseek(host_file(s)->fd, offset, whence) < 0 ? dos_fail_errno() : 0;
}

long host_tell(DosStream* s) {
    return static_cast<long>(lseek(host_file(s)->fd, 0, SEEK_CUR));
}

int host_close(DosStream* s) {
    return destroy(host_file(s));
}

// The data are not forced to the disk before the rename, so that a copy keeps the speed of
// plain writes. A crash just after the commit can therefore leave the new file short on a file
// system that does not write a file's data before a rename over another file (ext4 does).
int host_commit(DosStream* stream) {
    HostFile* s = host_file(stream);
    if (s->failed) {
        dos_set_error(s->error);
        destroy(s);
        return -1;
    }
    if (s->route == Route::in_place)
        return commit_in_place(s);
    if (s->route != Route::temporary || (s->copy && finish_copy_file(s) != 0) ||
        give_stamp(s) != 0 || take_target_mode(*s) != 0) {
        if (s->route != Route::temporary)
            dos_set_error(DOS_ERR_GENERAL);
        destroy(s);
        return -1;
    }
    if (take_target_name(s) != 0) {
        dos_fail_errno();
        destroy(s);
        return -1;
    }
    invalidate_dir_cache(s->dir_fd);
    const int fd = s->fd;
    s->fd = -1;
    int rc = close(fd) == 0 ? 0 : dos_fail_errno();
    destroy(s);
    return rc;
}

int host_get_time(DosStream* stream, uint16_t* time, uint16_t* date) {
    HostFile* s = host_file(stream);
    struct stat st;
    if (fstat(s->fd, &st) != 0)
        return dos_fail_errno();
    pack_dos_time(st.st_mtim.tv_sec, time, date);
    return 0;
}

// Sets the modification time; the access time is left as it is. A replacement or a copy gets
// it at the commit, after its last byte (and its final size) is written.
int host_set_time(DosStream* stream, uint16_t time, uint16_t date) {
    HostFile* s = host_file(stream);
    const time_t t = unpack_dos_time(time, date);
    if (t == static_cast<time_t>(-1))
        return dos_fail(DOS_ERR_GENERAL);
    if (s->route != Route::plain) {
        s->stamp = t;
        return 0;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    return futimens(s->fd, times) == 0 ? 0 : dos_fail_errno();
}

void dos_allow_unnamed_temporaries(int allow) {
    unnamed_allowed = allow != 0;
}

void dos_discard_temporaries() {
    for (TempSlot& slot : temp_slots) {
        if (!slot.used)
            continue;
        unlinkat(slot.dir_fd, slot.name, 0);
        slot.used = 0;
    }
}

bool pass_over_temporary(int dir_fd, const char* name) {
    struct stat entry;
    if (!is_temp_name(name) || fstatat(dir_fd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(entry.st_mode))
        return false;
    UniqueFd fd(openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    // A lock that can be had belongs to no running jd; the file is still the one examined.
    if (fd.get() >= 0 && fstat(fd.get(), &st) == 0 && same_object(st, entry) &&
        flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        unlinkat(dir_fd, name, 0);
    return true;
}
