// Open files of host-directory drives, for streams and handles: unbuffered, one host call per
// block, and the safe replacement of a file (or the commit of a copy, host_copy.cpp) through a
// temporary file that takes its name only when complete.
//
// Temporary files. Where the file system can, a temporary file has no name at all until its
// commit (O_TMPFILE), so that no end of the program, not even SIGKILL, leaves one behind.
// Elsewhere, and for the moment between taking a name and the rename over an existing target,
// it has a name of the form .jdXXXXXXXX.tmp, kept in a table that an ending signal can walk
// (dos_discard_temporaries); every temporary file that has a name is locked (flock) from before
// it has one, so that a listing can tell one that a running jd holds from one that a killed jd
// left.
#include "platform/dos/host/host_streams.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_file.h"
#include "platform/dos/host/host_kind.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/name_cache.h"
#include "platform/dos/host_io.h"
#include "platform/dos/stream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
constexpr int TEMP_NAME_TRIES = 16;
constexpr size_t TEMP_NAME_BYTES = 32;
constexpr mode_t NEW_FILE_MODE = 0666;
constexpr mode_t PRIVATE_MODE = 0600;
constexpr int TEMP_SLOTS = 8;
} // namespace

namespace {
// The temporary files that have a name: an ending signal, or the watchman thread when the
// main flow is stuck, removes them without taking any lock or walking anything that the main
// flow could be changing. Only the main flow fills a slot, while it is free, and then marks it
// held (release); whoever removes the file takes the slot from held to being removed first
// (acquire), and the main flow gives a slot back only from held, so that nobody writes a slot
// while another reads it. The state is a lock-free atomic, which a signal handler may use.
enum SlotState : int { SLOT_FREE, SLOT_HELD, SLOT_REMOVING };
struct TempSlot {
    std::atomic<int> state;
    int dir_fd;
    char name[TEMP_NAME_BYTES];
};
static_assert(std::atomic<int>::is_always_lock_free);
TempSlot temp_slots[TEMP_SLOTS];
bool unnamed_allowed = true;

// The streams that write a temporary file or a target in place, while they are open: what an
// exit in the middle of a copy leaves to clean up is reachable from here.
HostFile* writers[TEMP_SLOTS];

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
        if (temp_slots[i].state.load(std::memory_order_acquire) != SLOT_FREE)
            continue;
        temp_slots[i].dir_fd = dir_fd;
        std::snprintf(temp_slots[i].name, sizeof temp_slots[i].name, "%s", name);
        temp_slots[i].state.store(SLOT_HELD, std::memory_order_release);
        return i;
    }
    return -1;
}

// A slot being removed is left to the one removing it, who frees it after.
void release_slot(HostFile* s) {
    if (s->temp_slot >= 0) {
        int held = SLOT_HELD;
        temp_slots[s->temp_slot].state.compare_exchange_strong(held, SLOT_FREE,
                                                               std::memory_order_relaxed);
    }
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

// Gives an unnamed temporary file a fresh name in its directory, held in a slot, and locked.
int name_temporary(HostFile* s) {
    flock(s->fd, LOCK_EX | LOCK_NB);
    for (int i = 0; i < TEMP_NAME_TRIES; ++i) {
        char name[TEMP_NAME_BYTES];
        if (!make_temp_name(name))
            return -1;
        if ((s->temp_slot = claim_slot(s->dir_fd, name)) < 0)
            return -1;
        if (link_unnamed(s->fd, s->dir_fd, name) == 0) {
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
    if (!s->target_exists && s->unnamed)
        return link_unnamed(s->fd, s->dir_fd, s->target_name);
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
    if (host_file_is_drive(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)))
        return dos_fail(DOS_ERR_DRIVE_IN_USE);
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
    if (host_file_is_drive(static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)))
        return DOS_ERR_DRIVE_IN_USE;
    return 0;
}

} // namespace

HostFile* new_file(int fd) {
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
    host_reads_idle();
    int rc = 0;
    if (s->fd >= 0 && close(s->fd) != 0)
        rc = -1;
    if (s->temp_slot >= 0 && unlinkat(s->dir_fd, temp_name(*s), 0) == 0)
        invalidate_dir_cache(s->dir_fd);
    release_slot(s);
    release_walk_fd(s->dir_fd, s->dir_kept);
    delete s;
    return rc;
}

bool add_writer(HostFile* s) {
    for (HostFile*& w : writers)
        if (!w) {
            w = s;
            return true;
        }
    return false;
}

// A new temporary file in `dir_fd`: without a name where the file system allows it, else under
// a fresh name held in a slot, and locked. Private to its owner while it replaces an existing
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
    if (fd >= 0 && !s->unnamed)
        flock(fd, LOCK_EX | LOCK_NB);
    return fd;
}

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
        s->reading = mode == OpenMode::read;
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

// The last step of a copy on its file before its date and name: its size, where the writes
// did not give it (a hole at the end of a sparse source, or an old target's longer tail cut
// off). A temporary file began empty, so its size is the end of what was written.
int finish_copy_file(HostFile* s) {
    if (s->size >= 0 && s->offset != s->size)
        return dos_fail(DOS_ERR_GENERAL);
    if (s->route == Route::temporary && s->file_end == s->offset)
        return 0;
    if (ftruncate(s->fd, s->offset) != 0)
        return dos_fail_errno();
    return 0;
}

int give_stamp(HostFile* s) {
    if (s->stamp == -1)
        return 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {s->stamp, s->stamp_ns}};
    return futimens(s->fd, times) == 0 ? 0 : dos_fail_errno();
}

// The last step of a commit: the file closed with the reason of a failure, then freed.
int close_committed(HostFile* s) {
    const int fd = s->fd;
    s->fd = -1;
    int rc = close(fd) == 0 ? 0 : dos_fail_errno();
    destroy(s);
    return rc;
}

int commit_in_place(HostFile* s) {
    if (finish_copy_file(s) != 0 || give_stamp(s) != 0) {
        destroy(s);
        return -1;
    }
    return close_committed(s);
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

// Reads until the block is full or the file ends, so a short count always means the end
// of the file or an error, as with the C streams. A short read of a regular file that has
// reached the size it had when opened is its end, which then needs no further read to be
// told; anywhere else (a file system that gives less than asked in the middle, a test's
// function standing in for read(2)) the reading goes on.
size_t host_read(DosStream* stream, void* buffer, size_t n) {
    HostFile* s = host_file(stream);
    char* bytes = static_cast<char*>(buffer);
    const bool sized = s->reading && S_ISREG(s->st.st_mode) && !host_reads_hooked();
    size_t done = 0;
    while (done < n) {
        HostIoFault fault;
        const size_t asked = n - done;
        ssize_t got = guarded_read(s->fd, bytes + done, asked, &fault);
        if (got < 0) {
            s->failed = true;
            s->stalled = fault == HostIoFault::stalled;
            s->error = dos_error_of_errno(errno);
            dos_set_error(s->error);
        }
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
        s->read_at += got;
        if (sized && static_cast<size_t>(got) < asked && s->read_at >= s->st.st_size)
            break;
    }
    return done;
}

// A copy written through here (from a drive of another kind) moves on as it is written.
size_t host_write(DosStream* stream, const void* buffer, size_t n) {
    HostFile* s = host_file(stream);
    const char* bytes = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < n) {
        HostIoFault fault;
        ssize_t put = guarded_write(s->fd, bytes + done, n - done, &fault);
        if (put <= 0) {
            s->failed = true;
            s->error = put < 0 ? dos_error_of_errno(errno) : DOS_ERR_DISK_FULL;
            dos_set_error(s->error);
            break;
        }
        done += static_cast<size_t>(put);
    }
    s->offset += static_cast<long long>(done);
    s->file_end = s->offset;
    return done;
}

int host_seek(DosStream* s, long offset, int whence) {
    const off_t at = lseek(host_file(s)->fd, offset, whence);
    if (at < 0)
        return dos_fail_errno();
    host_file(s)->read_at = at;
    return 0;
}

long host_tell(DosStream* s) {
    return static_cast<long>(lseek(host_file(s)->fd, 0, SEEK_CUR));
}

long long host_file_size(DosStream* stream) {
    HostFile* s = host_file(stream);
    return fstat(s->fd, &s->st) == 0 ? static_cast<long long>(s->st.st_size) : -1;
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
    return close_committed(s);
}

// A file opened only for reading has the time of its status when opened, or when its size was
// last asked for (host_file_size takes the status again); any other, its time now.
int host_get_time(DosStream* stream, uint16_t* time, uint16_t* date) {
    HostFile* s = host_file(stream);
    struct stat st = s->st;
    if (!s->reading && fstat(s->fd, &st) != 0)
        return dos_fail_errno();
    pack_dos_time(st.st_mtim.tv_sec, time, date);
    return 0;
}

int host_get_stamp(DosStream* stream, DosStamp* out) {
    HostFile* s = host_file(stream);
    struct stat st = s->st;
    if (!s->reading && fstat(s->fd, &st) != 0)
        return dos_fail_errno();
    *out = {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int32_t>(st.st_mtim.tv_nsec)};
    return 0;
}

// Sets the modification time, to the nanosecond; the access time is left as it is. A
// replacement or a copy gets it at the commit, after its last byte (and its final size) is
// written.
int host_set_stamp(DosStream* stream, const DosStamp& stamp) {
    HostFile* s = host_file(stream);
    if (stamp.nanoseconds < 0 || stamp.nanoseconds >= 1'000'000'000)
        return dos_fail(DOS_ERR_GENERAL);
    if (s->route != Route::plain) {
        s->stamp = static_cast<time_t>(stamp.seconds);
        s->stamp_ns = stamp.nanoseconds;
        return 0;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(stamp.seconds), stamp.nanoseconds}};
    return futimens(s->fd, times) == 0 ? 0 : dos_fail_errno();
}

int host_set_time(DosStream* stream, uint16_t time, uint16_t date) {
    const time_t t = unpack_dos_time(time, date);
    if (t == static_cast<time_t>(-1))
        return dos_fail(DOS_ERR_GENERAL);
    return host_set_stamp(stream, {static_cast<int64_t>(t), 0});
}

void dos_allow_unnamed_temporaries(int allow) {
    unnamed_allowed = allow != 0;
}

void dos_discard_temporaries() {
    for (TempSlot& slot : temp_slots) {
        int held = SLOT_HELD;
        if (!slot.state.compare_exchange_strong(held, SLOT_REMOVING, std::memory_order_acquire))
            continue;
        unlinkat(slot.dir_fd, slot.name, 0);
        slot.state.store(SLOT_FREE, std::memory_order_release);
    }
}

namespace {
// Whether a file without a name can be linked by its descriptor alone, which the kernel allows
// only to a process that may search every directory; else it is linked by its /proc path.
std::atomic<bool> link_by_descriptor{true};
} // namespace

// Gives the file without a name `fd` the name `name` in `dir_fd`.
int link_unnamed(int fd, int dir_fd, const char* name) {
    if (link_by_descriptor.load(std::memory_order_relaxed)) {
        if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != ENOENT && errno != EPERM)
            return -1;
        link_by_descriptor.store(false, std::memory_order_relaxed);
    }
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, link, dir_fd, name, AT_SYMLINK_FOLLOW);
}

bool unnamed_temporaries_allowed() {
    return unnamed_allowed;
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
