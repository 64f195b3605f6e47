// Host reads and writes that cannot hang: the stall watch of reads, and the test switches
// that stand in for a read that blocks.
//
// While a file is read, a timer ticks four times a second with a signal whose handler asks
// no restart, so a read that blocks (a stalled network or user-space file system, a file
// such as /proc/kmsg that is regular by its status but waits for data) fails with EINTR at
// each tick; it is taken up again until it has made no progress for the stall window. Any
// other signal that interrupts it is one that ends the program: the read gives up at once.
// Once no file is read any more, the next tick stops the timer, so that a batch of small
// files keeps one timer running rather than setting and stopping one for every file.
#include "platform/dos/host_io.h"
#include "platform/dos/stream.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr long long DEFAULT_STALL_MS = 2000;
constexpr long TICK_NS = 250'000'000L;

long long stall_ms = DEFAULT_STALL_MS;
DosReadHook read_hook = nullptr;
timer_t tick_timer;
bool timer_made = false;
volatile sig_atomic_t ticking = 0;  // the timer runs
volatile sig_atomic_t in_call = 0;  // a guarded call is under way
volatile sig_atomic_t no_reads = 0; // no file is read any more: the next tick stops the timer
volatile sig_atomic_t ticked = 0;

int tick_signal() {
    return SIGRTMIN + 5;
}

void on_tick(int) {
    ticked = 1;
    if (no_reads && !in_call) {
        const itimerspec stop{};
        timer_settime(tick_timer, 0, &stop, nullptr);
        ticking = 0;
    }
}

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The timer signals the thread that reads, never another one.
bool make_timer() {
    if (timer_made)
        return true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_tick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no restart: a blocked read fails with EINTR at each tick
    if (sigaction(tick_signal(), &sa, nullptr) != 0)
        return false;
    sigevent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = tick_signal();
    ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_made = timer_create(CLOCK_MONOTONIC, &ev, &tick_timer) == 0;
    return timer_made;
}

// Starts the timer unless it runs. The call under way is marked first, so that a tick that
// comes in between leaves the timer running.
void start_ticking() {
    in_call = 1;
    no_reads = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (ticking || !make_timer())
        return;
    itimerspec period{};
    period.it_value.tv_nsec = period.it_interval.tv_nsec = TICK_NS;
    if (timer_settime(tick_timer, 0, &period, nullptr) == 0)
        ticking = 1;
}

void end_call() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    in_call = 0;
}

ssize_t plain_read(int fd, void* buffer, size_t n) {
    return read(fd, buffer, n);
}

// The test switch: reads of files whose host name ends in ".blk" block as a read of a
// stalled file system does, interrupted by signals that ask no restart ("soft"), or for good,
// deaf to every signal, as on a hard network mount ("hard"). They wait on a pipe that never
// gets a byte.
bool blocking_mode_hard = false;
int never_fed[2] = {-1, -1};

bool names_blocking_file(int fd) {
    char link[32], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 4)
        return false;
    path[n] = '\0';
    return strcasecmp(path + n - 4, ".blk") == 0;
}

ssize_t blocking_read(int fd, void* buffer, size_t n) {
    if (!names_blocking_file(fd))
        return read(fd, buffer, n);
    if (never_fed[0] < 0 && pipe2(never_fed, O_CLOEXEC) != 0)
        return -1;
    if (blocking_mode_hard) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    return read(never_fed[0], buffer, n);
}
} // namespace

namespace {
// A call made again when a tick interrupted it; any other interruption ends it. A read-like
// call (`watched`) also ends once the stall window has passed.
template <typename Call>
ssize_t guarded_call(Call call, HostIoFault* fault, bool watched) {
    long long start = watched ? now_ms() : 0;
    for (;;) {
        ticked = 0;
        ssize_t got = call();
        if (got >= 0) {
            *fault = HostIoFault::none;
            return got;
        }
        if (errno != EINTR) {
            *fault = HostIoFault::failed;
            return -1;
        }
        if (!ticked) {
            *fault = HostIoFault::interrupted;
            return -1;
        }
        if (watched && now_ms() - start >= stall_ms) {
            *fault = HostIoFault::stalled;
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

template <typename Call>
ssize_t guarded(Call call, HostIoFault* fault) {
    start_ticking();
    ssize_t got = guarded_call(call, fault, true);
    const int saved = errno;
    end_call();
    errno = saved;
    return got;
}
} // namespace

ssize_t guarded_read(int fd, void* buffer, size_t n, HostIoFault* fault) {
    return guarded([&] { return (read_hook ? read_hook : plain_read)(fd, buffer, n); }, fault);
}

ssize_t guarded_pread(int fd, void* buffer, size_t n, off_t offset, HostIoFault* fault) {
    return guarded(
        [&]() -> ssize_t {
            if (!read_hook)
                return pread(fd, buffer, n, offset);
            return lseek(fd, offset, SEEK_SET) < 0 ? -1 : read_hook(fd, buffer, n);
        },
        fault);
}

ssize_t guarded_copy_range(int in_fd, loff_t* in_off, int out_fd, loff_t* out_off, size_t n,
                           HostIoFault* fault) {
    if (read_hook) {
        *fault = HostIoFault::failed;
        errno = ENOSYS;
        return -1;
    }
    return guarded([&] { return copy_file_range(in_fd, in_off, out_fd, out_off, n, 0); }, fault);
}

ssize_t guarded_write(int fd, const void* buffer, size_t n, HostIoFault* fault) {
    return guarded_call([&] { return write(fd, buffer, n); }, fault, false);
}

ssize_t guarded_pwrite(int fd, const void* buffer, size_t n, off_t offset, HostIoFault* fault) {
    return guarded_call([&] { return pwrite(fd, buffer, n, offset); }, fault, false);
}

void host_reads_idle() {
    no_reads = 1;
}

bool host_reads_hooked() {
    return read_hook != nullptr;
}

void dos_set_read_hook(DosReadHook hook) {
    read_hook = hook;
}

void dos_set_stall_ms(long long ms) {
    stall_ms = ms < 0 ? DEFAULT_STALL_MS : ms;
}

int dos_block_reads_for_test(const char* mode) {
    if (!mode || (std::strcmp(mode, "soft") != 0 && std::strcmp(mode, "hard") != 0))
        return -1;
    blocking_mode_hard = std::strcmp(mode, "hard") == 0;
    read_hook = blocking_read;
    return 0;
}

size_t host_pread_full(int fd, void* buffer, size_t n, off_t offset, bool* failed) {
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, p + done, n - done, offset + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            *failed = *failed || r < 0;
            break;
        }
        done += static_cast<size_t>(r);
    }
    return done;
}

const char* host_temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

uint64_t host_temp_space() {
    struct statvfs vfs;
    if (statvfs(host_temp_dir(), &vfs) != 0)
        return 0;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

int host_temp_file(uint64_t size, bool size_known) {
    if (size_known && size <= HOST_MEMORY_FILE_BYTES) {
        int fd = memfd_create("jd-temp", MFD_CLOEXEC);
        if (fd >= 0)
            return fd;
    }
    int fd = open(host_temp_dir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string path = std::string(host_temp_dir()) + "/jd-temp-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}
