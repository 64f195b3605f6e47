// Open files of host-directory drives, for streams and handles: unbuffered, one host call per
// block, and the safe replacement of a file through a temporary file that takes its name only
// when complete.
#include "platform/dos/dos_time.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/random.h>
#include <unistd.h>

namespace {
struct HostFile : DosStream {
    int fd = -1;
    bool replacing = false; // written to a temporary file that dos_fcommit renames
    int dir_fd = -1;        // replacing: the directory of target and temporary file (owned)
    bool target_exists = false;
    struct stat target {};   // replacing an existing file: its status, for its permission bits
    char temp_name[32] = {}; // replacing: the temporary file while it has not taken the name
    char target_name[HOST_NAME_BYTES] = {};
    HostFile* next_pending = nullptr; // replacing: the next one in `pending`
    time_t stamp = -1; // a modification time the file gets at the commit, when not -1
};

HostFile* host_file(DosStream* s) {
    return static_cast<HostFile*>(s);
}

constexpr int TEMP_NAME_TRIES = 16;
constexpr mode_t NEW_FILE_MODE = 0666;

// The replacements whose temporary file exists. The program can end in the middle of a copy
// (SIGTERM or SIGHUP while a block is written ends it through exit); their temporary files
// are then removed, so a half-written copy never stays behind in the destination.
HostFile* pending = nullptr;

void remove_pending_temps() {
    for (HostFile* s = pending; s; s = s->next_pending)
        if (s->temp_name[0])
            unlinkat(s->dir_fd, s->temp_name, 0);
}

void add_pending(HostFile* s) {
    static bool registered = false;
    if (!registered)
        registered = std::atexit(remove_pending_temps) == 0;
    s->next_pending = pending;
    pending = s;
}

void drop_pending(HostFile* s) {
    for (HostFile** p = &pending; *p; p = &(*p)->next_pending)
        if (*p == s) {
            *p = s->next_pending;
            return;
        }
}

HostFile* new_file(int fd) {
    HostFile* s = new (std::nothrow) HostFile;
    if (!s) {
        close(fd);
        return nullptr;
    }
    s->kind = &HOST_DRIVE_KIND;
    s->fd = fd;
    return s;
}

// "wb": an existing entry must be a writable regular file; it is truncated only after that
// check. A new file is made only where no entry exists.
int open_for_writing(const HostTarget& target) {
    if (!target.exists)
        return openat(target.dir_fd, target.name,
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    struct stat st;
    UniqueFd fd(open_regular(target, O_WRONLY, &st));
    if (fd.get() < 0 || ftruncate(fd.get(), 0) != 0)
        return -1;
    return fd.release();
}

// A new, unique temporary file in `dir_fd`, readable by its owner only until it is committed
// when it replaces an existing file (it then takes that file's permission bits).
int create_temp(int dir_fd, bool private_mode, char (&name)[32]) {
    for (int i = 0; i < TEMP_NAME_TRIES; ++i) {
        unsigned int r = 0;
        if (getrandom(&r, sizeof r, 0) != sizeof r)
            return -1;
        std::snprintf(name, sizeof name, ".jd%08x.tmp", r);
        int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        private_mode ? 0600 : NEW_FILE_MODE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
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

// Renames the closed temporary file over the target; a new target is never made over an
// entry that appeared in the meantime.
int take_target_name(const HostFile& s) {
    if (s.target_exists)
        return renameat(s.dir_fd, s.temp_name, s.dir_fd, s.target_name);
    return renameat2(s.dir_fd, s.temp_name, s.dir_fd, s.target_name, RENAME_NOREPLACE);
}

// An existing entry may be replaced when it is, or leads within the drive to, a regular file
// that is not read-only; `st` gets that file's status.
bool replaceable(const HostTarget& target, struct stat* st) {
    if (!target.exists)
        return true;
    UniqueFd object(open_object(target, st));
    return object.get() >= 0 && S_ISREG(st->st_mode) && !is_read_only(*st);
}

// Frees the stream, closes its file unless already closed and removes a temporary file that
// did not take the target's name. 0, or -1 when closing failed.
int destroy(HostFile* s) {
    drop_pending(s);
    int rc = 0;
    if (s->fd >= 0 && close(s->fd) != 0)
        rc = -1;
    if (s->temp_name[0] && unlinkat(s->dir_fd, s->temp_name, 0) == 0)
        invalidate_dir_cache(s->dir_fd);
    if (s->dir_fd >= 0)
        close(s->dir_fd);
    delete s;
    return rc;
}

// Opens an existing regular file (read, write, read_write) or makes one ("wb", create).
HostFile* open_plain(const char* path, OpenMode mode) {
    static const int access_flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const bool creating = mode == OpenMode::create;
    ResolvedPath target(path, creating ? ResolveLast::maybe_new : ResolveLast::existing);
    if (!target.ok() || target.is_root())
        return nullptr;
    struct stat st;
    int fd = creating ? open_for_writing(*target)
                      : open_regular(*target, access_flags[static_cast<int>(mode)], &st);
    if (fd < 0)
        return nullptr;
    if (creating && !target->exists)
        invalidate_dir_cache(target->dir_fd);
    return new_file(fd);
}

// A host name that a file copied in may take as it is: one component, no control characters.
bool usable_host_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= HOST_NAME_BYTES)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == 0x7F)
            return false;
    return true;
}

// Begins replacing `path` safely: writes go to a new temporary file in the same directory,
// which takes the name only at the commit. A new file takes `name` where it may.
HostFile* open_replacement(const char* path, const std::string& name = "") {
    ResolvedPath target(path, ResolveLast::maybe_new);
    struct stat st {};
    if (!target.ok() || target.is_root() || !replaceable(*target, &st))
        return nullptr;
    struct stat there;
    const bool renamed = !target->exists && usable_host_name(name) &&
                         fstatat(target->dir_fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0;
    UniqueFd dir(fcntl(target->dir_fd, F_DUPFD_CLOEXEC, 0));
    HostFile* s = dir.get() >= 0 ? new (std::nothrow) HostFile : nullptr;
    if (!s)
        return nullptr;
    s->kind = &HOST_DRIVE_KIND;
    s->fd = create_temp(dir.get(), target->exists, s->temp_name);
    if (s->fd < 0) {
        s->temp_name[0] = '\0';
        delete s;
        return nullptr;
    }
    s->replacing = true;
    s->dir_fd = dir.release();
    add_pending(s);
    s->target_exists = target->exists;
    s->target = st;
    std::snprintf(s->target_name, sizeof s->target_name, "%s",
                  renamed ? name.c_str() : target->name);
    return s;
}
} // namespace

DosStream* host_open_replacement_as(const char* path, const std::string& name, uint16_t time,
                                    uint16_t date) {
    HostFile* s = open_replacement(path, name);
    if (s && std::strcmp(s->target_name, name.c_str()) == 0) {
        s->stamp = unpack_dos_time(time, date);
    }
    return s;
}

DosStream* host_open(const char* path, OpenMode mode) {
    return mode == OpenMode::replace ? open_replacement(path) : open_plain(path, mode);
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
        if (got < 0)
            s->failed = true;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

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
            break;
        }
        done += static_cast<size_t>(put);
    }
    return done;
}

int host_seek(DosStream* s, long offset, int whence) {
    return lseek(host_file(s)->fd, offset, whence) < 0 ? -1 : 0;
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
    const struct timespec times[2] = {{0, UTIME_OMIT}, {s->stamp, 0}};
    if (!s->replacing || s->failed || take_target_mode(*s) != 0 ||
        (s->stamp != -1 && futimens(s->fd, times) != 0)) {
        destroy(s);
        return -1;
    }
    const int fd = s->fd;
    s->fd = -1;
    if (close(fd) != 0 || take_target_name(*s) != 0) {
        destroy(s);
        return -1;
    }
    invalidate_dir_cache(s->dir_fd);
    s->temp_name[0] = '\0';
    return destroy(s);
}

int host_get_time(DosStream* s, uint16_t* time, uint16_t* date) {
    struct stat st;
    if (fstat(host_file(s)->fd, &st) != 0)
        return -1;
    pack_dos_time(st.st_mtim.tv_sec, time, date);
    return 0;
}

// Sets the modification time; the access time is left as it is.
int host_set_time(DosStream* s, uint16_t time, uint16_t date) {
    const time_t t = unpack_dos_time(time, date);
    if (t == static_cast<time_t>(-1))
        return -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {t, 0}};
    return futimens(host_file(s)->fd, times) == 0 ? 0 : -1;
}
