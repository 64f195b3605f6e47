// The directory listings with their DOS names (told apart by the name set of the DOS
// services): read once, kept in a small cache, and kept true by the directories' change
// notices.
#include "platform/dos/host/name_cache.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/host_streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t CACHE_DIRS = 32;
constexpr long long DEFAULT_SETTLE_NS = 2'000'000'000LL;
constexpr uint32_t NOTICE_MASK =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

long long settle_ns = DEFAULT_SETTLE_NS;
bool notices_wanted = true;
void (*clock_now)(timespec*) = nullptr;
unsigned long long full_reads = 0;
uint64_t stamp_clock = 0;

uint64_t next_stamp() {
    return ++stamp_clock;
}

std::string_view view_of(const char* s) {
    return {s, std::strlen(s)};
}

// A directory's names, and which directory they are of. Its stamp moves with every change
// made to the names.
struct Listing {
    NameSet names;
    uint64_t stamp = next_stamp();
    dev_t dev = 0; // the directory it lists
    ino_t ino = 0;
    bool followed = false;

    void insert(std::string_view host, ListedKind kind) {
        names.insert(host, kind);
        stamp = next_stamp();
    }

    void remove(std::string_view host) {
        if (names.remove(host))
            stamp = next_stamp();
    }
};

struct Cached {
    dev_t dev;
    ino_t ino;
    timespec mtime; // a listing that follows no notices: the times it was read under
    timespec ctime;
    int watch;  // the notice watch; -1 for a listing that follows none
    int dir_fd; // a followed listing: the directory (O_PATH), for the names its notices bring
    unsigned long long last_use;
    std::unique_ptr<Listing> listing;
};

std::vector<Cached> cache;
unsigned long long use_clock = 0;
int notice_fd = -1;
// Set by the signal the notice queue raises when a notice arrives (SIGURG, which ends
// nothing by default and which nothing else here uses), so that finding nothing new costs
// no system call. The signal goes to the thread that made the queue, the one that keeps the
// listings, and to no other: a change that thread makes raises it before the system call
// that made it returns, and the flag is its own and its handler's alone.
volatile sig_atomic_t notices_waiting = 0;
constexpr int NOTICE_SIGNAL = SIGURG;
// Whether the calling thread is the one the queue signals.
thread_local bool signalled_thread = false;

void on_notice_signal(int) {
    notices_waiting = 1;
}

// The last close of the notice queue waits for the kernel to retire its watches, a grace
// period of up to about twenty milliseconds in which nothing runs; at the program's end it
// would fall between the program's last work and its end, which the shell waits for. So at
// exit a child process (a copy of this one) takes the queue over: the program lets go of its
// own reference, which then waits for nothing, and ends; the child closes every other
// descriptor (the terminal among them), then the queue, and ends on its own, taken up by
// the init process. It makes system calls alone, with every signal blocked.
void close_all_from(int low, int high) {
    if (low > high)
        return;
    if (syscall(SYS_close_range, low, high, 0) == 0)
        return;
    for (int fd = low; fd <= high && fd < 65536; ++fd)
        close(fd);
}

void hand_off_notice_queue() {
    if (notice_fd < 0)
        return;
    int let_go[2];
    if (pipe2(let_go, O_CLOEXEC) != 0)
        return; // the queue then closes with the program, as any descriptor does
    const pid_t child = fork();
    if (child == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        close(let_go[1]);
        char byte;
        // End of file once the program has let go of the queue (or has ended).
        while (read(let_go[0], &byte, 1) < 0 && errno == EINTR) {
        }
        const int queue = notice_fd;
        close_all_from(0, queue - 1);
        close_all_from(queue + 1, 0x7FFFFFFF);
        close(queue);
        _exit(0);
    }
    close(let_go[0]);
    if (child > 0) {
        close(notice_fd); // the child still holds the queue: this close waits for nothing
        notice_fd = -1;
    }
    close(let_go[1]);
}

// The notice queue, made on first use and set to signal each notice that arrives to the
// calling thread. -1 when the host refuses it.
int open_notice_queue() {
    if (notice_fd >= 0)
        return notice_fd;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    struct sigaction sa {};
    sa.sa_handler = on_notice_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    f_owner_ex owner{F_OWNER_TID, gettid()};
    if (sigaction(NOTICE_SIGNAL, &sa, nullptr) != 0 || fcntl(fd, F_SETOWN_EX, &owner) != 0 ||
        fcntl(fd, F_SETSIG, NOTICE_SIGNAL) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
        close(fd);
        return -1;
    }
    notice_fd = fd;
    signalled_thread = true;
    notices_waiting = 1;
    static const bool handed_at_exit = std::atexit(hand_off_notice_queue) == 0;
    (void)handed_at_exit;
    return fd;
}
// A listing read too soon after its directory changed, kept only until the next call.
std::unique_ptr<Listing> transient;

void now(timespec* t) {
    if (clock_now)
        clock_now(t);
    else
        clock_gettime(CLOCK_REALTIME, t);
}

long long ns(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

ListedKind kind_of(unsigned char d_type) {
    if (d_type == DT_DIR)
        return ListedKind::directory;
    return d_type == DT_UNKNOWN ? ListedKind::unknown : ListedKind::other;
}

// About how many names a directory of `size` bytes holds: its size counts at least 16 bytes
// a name on the local file systems; at most a million are foreseen.
size_t names_foreseen(off_t size) {
    constexpr off_t MOST = 1 << 20;
    return size <= 0 ? 0 : static_cast<size_t>(std::min<off_t>(size / 16, MOST));
}

std::unique_ptr<Listing> read_listing(int dir_fd, off_t dir_size) {
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return nullptr;
    }
    ++full_reads;
    auto listing = std::make_unique<Listing>();
    listing->names.expect(names_foreseen(dir_size));
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        // A copy's temporary file is never listed, and goes when a killed jd left it.
        if (pass_over_temporary(dir_fd, e->d_name))
            continue;
        listing->names.add_read(view_of(e->d_name), kind_of(e->d_type));
    }
    closedir(d);
    listing->names.settle_read();
    return listing;
}

// File systems whose notices report every change, wherever it is made: local ones. Network
// and user-space file systems report only the changes made through this host.
bool notices_complete(int dir_fd) {
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int start_watch(int dir_fd) {
    if (!notices_wanted || !notices_complete(dir_fd))
        return -1;
    if (open_notice_queue() < 0)
        return -1;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir_fd);
    return inotify_add_watch(notice_fd, path, NOTICE_MASK);
}

void drop(size_t i) {
    if (cache[i].watch >= 0 && notice_fd >= 0)
        inotify_rm_watch(notice_fd, cache[i].watch);
    if (cache[i].dir_fd >= 0)
        close(cache[i].dir_fd);
    cache[i] = std::move(cache.back());
    cache.pop_back();
}

Cached* find_cached(dev_t dev, ino_t ino) {
    for (auto& c : cache)
        if (c.dev == dev && c.ino == ino)
            return &c;
    return nullptr;
}

void store(const struct stat& st, int watch, int dir_fd, std::unique_ptr<Listing> listing) {
    if (cache.size() >= CACHE_DIRS) {
        size_t oldest = 0;
        for (size_t i = 1; i < cache.size(); ++i)
            if (cache[i].last_use < cache[oldest].last_use)
                oldest = i;
        drop(oldest);
    }
    int kept = watch >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
    cache.push_back({st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, watch, kept, ++use_clock,
                     std::move(listing)});
}

void apply_notice(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
        // Notices were lost: nothing followed can be trusted any more.
        for (size_t i = cache.size(); i-- > 0;)
            if (cache[i].watch >= 0)
                drop(i);
        return;
    }
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].watch != ev.wd)
            continue;
        if (ev.mask & IN_IGNORED) {
            cache[i].watch = -1; // the watch is gone with the directory
            drop(i);
        } else if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
            drop(i);
        } else if (ev.len > 0) {
            std::string_view name = view_of(ev.name);
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                if (cache[i].dir_fd >= 0 && pass_over_temporary(cache[i].dir_fd, ev.name))
                    return;
                cache[i].listing->insert(name, ev.mask & IN_ISDIR ? ListedKind::directory
                                                                  : ListedKind::unknown);
            } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
                cache[i].listing->remove(name);
            }
        }
        return;
    }
}

// A listing that follows no notices is kept only when read this long after the directory's
// last change: a change made within the same tick of the file system's clock would not show
// in its times.
bool settled(const struct stat& st, const timespec& read_at) {
    long long changed = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(read_at) - changed >= settle_ns;
}

Listing* as_listing(const DirListing* l) {
    return const_cast<Listing*>(reinterpret_cast<const Listing*>(l));
}

const DirListing* as_dir_listing(Listing* l) {
    return reinterpret_cast<const DirListing*>(l);
}

} // namespace

void take_dir_notices() {
    if (notice_fd < 0 || !notices_waiting)
        return;
    notices_waiting = 0;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(notice_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            apply_notice(*ev);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

const DirListing* directory_listing(int dir_fd) {
    transient.reset();
    struct stat st;
    if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    take_dir_notices();
    Cached* c = find_cached(st.st_dev, st.st_ino);
    if (c &&
        (c->watch >= 0 || (same_time(c->mtime, st.st_mtim) && same_time(c->ctime, st.st_ctim)))) {
        c->last_use = ++use_clock;
        return as_dir_listing(c->listing.get());
    }
    if (c)
        drop(static_cast<size_t>(c - cache.data()));
    // The watch comes first, so that a change made while the directory is read arrives as a
    // notice and is applied afterwards.
    int watch = start_watch(dir_fd);
    timespec read_at;
    now(&read_at);
    std::unique_ptr<Listing> listing = read_listing(dir_fd, st.st_size);
    if (!listing) {
        if (watch >= 0)
            inotify_rm_watch(notice_fd, watch);
        return nullptr;
    }
    Listing* out = listing.get();
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->followed = watch >= 0;
    if (watch >= 0 || settled(st, read_at))
        store(st, watch, dir_fd, std::move(listing));
    else
        transient = std::move(listing);
    return as_dir_listing(out);
}

const DirListing* known_listing(int dir_fd, dev_t dev, ino_t ino) {
    take_dir_notices();
    Cached* c = find_cached(dev, ino);
    if (!c || c->watch < 0)
        return directory_listing(dir_fd);
    transient.reset();
    c->last_use = ++use_clock;
    return as_dir_listing(c->listing.get());
}

bool find_listed(const DirListing* listing, std::string_view dos_name, ListedName* out) {
    std::string key = dos_key(dos_name.data(), dos_name.size());
    return as_listing(listing)->names.find_by_key(key, out);
}

bool find_listed_host(const DirListing* listing, std::string_view host, ListedName* out) {
    return as_listing(listing)->names.find_by_host(host, out);
}

size_t listed_count(const DirListing* listing) {
    return as_listing(listing)->names.count();
}

size_t listed_host_bytes(const DirListing* listing) {
    return as_listing(listing)->names.host_bytes();
}

ListedName listed_at(const DirListing* listing, size_t i) {
    return as_listing(listing)->names.listed(i);
}

ListingId listing_id(const DirListing* listing) {
    const Listing* l = as_listing(listing);
    return {l->dev, l->ino, l->stamp, l->followed};
}

uint64_t followed_stamp(dev_t dev, ino_t ino) {
    Cached* c = find_cached(dev, ino);
    return c && c->watch >= 0 ? c->listing->stamp : 0;
}

void clear_dir_cache() {
    forget_walks(); // every walk kept was checked against these listings
    while (!cache.empty())
        drop(cache.size() - 1);
    transient.reset();
    // The notice queue itself stays (closing one waits for the kernel to retire its
    // watches); notices of the watches just removed concern no listing and are passed over.
}

void invalidate_dir_cache(int dir_fd) {
    // A followed listing learns of the change from its notice, which the change queued before
    // its system call returned. Made by the thread the queue signals, the change has already
    // raised the flag; made by another, its signal may still be on its way to that thread, so
    // the next look at the listings reads the queue whatever the signal has said.
    if (!signalled_thread)
        notices_waiting = 1;
    // With no other kind kept there is nothing to forget, and the directory need not be
    // examined.
    if (std::none_of(cache.begin(), cache.end(), [](const Cached& c) { return c.watch < 0; }))
        return;
    struct stat st;
    if (fstat(dir_fd, &st) != 0)
        return;
    Cached* c = find_cached(st.st_dev, st.st_ino);
    if (c && c->watch < 0)
        drop(static_cast<size_t>(c - cache.data()));
}

void name_cache_set_notices(bool on) {
    notices_wanted = on;
    clear_dir_cache();
}

void name_cache_set_settle_ns(long long ns_) {
    settle_ns = ns_ < 0 ? DEFAULT_SETTLE_NS : ns_;
}

void name_cache_set_clock(void (*clock)(timespec* out)) {
    clock_now = clock;
}

unsigned long long name_cache_reads() {
    return full_reads;
}
