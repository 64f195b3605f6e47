// Benchmark of the key path: how much CPU and how many wake-ups a program waiting for a key
// costs, and how long a key takes from arriving at the terminal to the screen changing.
//
// bench_keys [command...] runs the command (by default this program as a key echo) on a
// pseudo-terminal of 80 x 25, lets it sit idle for 3 s, reads its CPU time and context
// switches from /proc, then sends Down and Up alternately and times each key from the
// write to the first byte of the screen update that answers it.
#include "console/keys.h"
#include "console/screen.h"
#include "platform/pc98/keyboard.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The target: shows the count and code of every key read; two "q" in a row end it.
int echo_keys() {
    if (term_open() != 0)
        return 3;
    key_set_input_source(term_read_keys);
    clear_screen();
    KeyCode last = 0;
    for (int count = 1;; ++count) {
        KeyCode code = read_key();
        char text[32];
        std::snprintf(text, sizeof text, "keys %d code %04X", count, code);
        put_text(0, 0, text, 7);
        if (code == 'q' && last == 'q')
            break;
        last = code;
    }
    term_close();
    return 0;
}

// Reads what the target writes until it has been quiet for `quiet_ms`.
void drain(int fd, int quiet_ms) {
    char buf[4096];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0 && read(fd, buf, sizeof buf) > 0) {
    }
}

struct Usage {
    long cpu_ticks;
    long switches;
};

Usage usage_of(pid_t pid) {
    Usage u = {0, 0};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    if (FILE* f = std::fopen(path, "r")) {
        char line[1024];
        if (std::fgets(line, sizeof line, f)) {
            const char* p = std::strrchr(line, ')');
            long utime = 0, stime = 0;
            // Fields after the command: state is field 3, utime 14 and stime 15.
            if (p && std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                                 &utime, &stime) == 2)
                u.cpu_ticks = utime + stime;
        }
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        long n;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1 ||
                std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                u.switches += n;
        std::fclose(f);
    }
    return u;
}

double key_latency_us(int fd, const char* key) {
    auto start = Clock::now();
    if (write(fd, key, std::strlen(key)) < 0)
        return -1;
    pollfd p = {fd, POLLIN, 0};
    char first;
    if (poll(&p, 1, 1000) <= 0 || read(fd, &first, 1) != 1)
        return -1;
    auto end = Clock::now();
    drain(fd, 5);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

// Asks the target to end with "qq", then with SIGTERM, and takes no for an answer only
// after a second.
void end_target(pid_t pid, int fd) {
    if (write(fd, "qq", 2) < 0)
        kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        drain(fd, 10);
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            close(fd);
            return;
        }
        if (i == 50)
            kill(pid, SIGTERM);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fd);
}

int run(char** command) {
    winsize size = {25, 80, 0, 0};
    int fd;
    pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid < 0)
        return 1;
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 0);
        execvp(command[0], command);
        _exit(127);
    }
    drain(fd, 300);
    Usage before = usage_of(pid);
    sleep(3);
    drain(fd, 0);
    Usage after = usage_of(pid);
    long tick = sysconf(_SC_CLK_TCK);
    long idle_ms = (after.cpu_ticks - before.cpu_ticks) * 1000 / tick;
    long wakeups = after.switches - before.switches;
    std::printf("idle 3 s: cpu %ld ms, context switches %ld\n", idle_ms, wakeups);
    std::printf("ROW|idle CPU over 3 s|%ld|||ms\nROW|wake-ups over 3 s|%ld|||\n", idle_ms, wakeups);

    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        double t = key_latency_us(fd, i % 2 ? "\x1b[A" : "\x1b[B");
        if (t >= 0)
            times.push_back(t);
    }
    if (times.empty())
        std::fprintf(stderr, "bench_keys: %s did not answer any key\n", command[0]);
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::printf("key to screen (%zu keys): min %.0f us, median %.0f us, 90th %.0f us, "
                    "99th %.0f us, max %.0f us\n",
                    times.size(), times.front(), times[times.size() / 2],
                    times[times.size() * 9 / 10], times[times.size() * 99 / 100], times.back());
    if (!times.empty())
        std::printf(
            "ROW|key to screen, median|%.0f|||us\nROW|key to screen, 99th percentile|%.0f|||us\n",
            times[times.size() / 2], times[times.size() * 99 / 100]);
    end_target(pid, fd);
    return times.empty() ? 1 : 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--echo") == 0)
        return echo_keys();
    char self_echo[] = "--echo";
    char* own[] = {argv[0], self_echo, nullptr};
    return run(argc > 1 ? argv + 1 : own);
}
