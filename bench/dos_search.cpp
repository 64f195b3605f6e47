// Benchmark: find first / find next over a directory of 2,048 host entries, half of which
// need aliases, against `ls -f` of the same directory. Prints milliseconds per listing.
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
constexpr int ENTRIES = 2048;
constexpr int RUNS = 50;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void fill(const std::string& dir) {
    for (int i = 0; i < ENTRIES; ++i) {
        char name[64];
        if (i % 2 == 0)
            std::snprintf(name, sizeof name, "F%05d.TXT", i);
        else if (i % 4 == 1)
            std::snprintf(name, sizeof name, "a long file name %05d.text", i);
        else
            std::snprintf(name, sizeof name, "日本語のファイル名%05d.txt", i);
        int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            close(fd);
    }
}

int count_entries() {
    DosSearchRecord rec{};
    int n = 0;
    for (int r = dos_find_first("*.*", 0x17, &rec); r == 0; r = dos_find_next(&rec))
        ++n;
    return n;
}

double search_ms(bool cold) {
    double total = 0;
    for (int i = 0; i < RUNS; ++i) {
        if (cold)
            start_drives();
        auto start = Clock::now();
        if (count_entries() != ENTRIES)
            std::fprintf(stderr, "wrong count\n");
        total += ms_since(start);
    }
    return total / RUNS;
}

double ls_ms(const std::string& dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char ls[] = "ls", f[] = "-f";
    char* argv[] = {ls, f, const_cast<char*>(dir.c_str()), nullptr};
    double total = 0;
    for (int i = 0; i < RUNS; ++i) {
        auto start = Clock::now();
        pid_t pid;
        int status = 0;
        if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) == 0)
            waitpid(pid, &status, 0);
        total += ms_since(start);
    }
    posix_spawn_file_actions_destroy(&actions);
    return total / RUNS;
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}
} // namespace

int main() {
    char templ[] = "/tmp/jdbench.XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    std::string dir = templ;
    fill(dir);
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    if (chdir(dir.c_str()) != 0 || start_drives() != 0)
        return 1;
    // A directory changed less than two seconds ago is read afresh every time; wait so that
    // the warm figure shows the cache at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    double ls = ls_ms(dir);
    double cold = search_ms(true);
    double warm = search_ms(false);
    std::printf("entries                 %d (half with aliases)\n", ENTRIES);
    std::printf("ls -f (process)         %.3f ms\n", ls);
    std::printf("find first/next, cold   %.3f ms  (%.2fx ls -f)\n", cold, cold / ls);
    std::printf("find first/next, warm   %.3f ms  (%.2fx ls -f)\n", warm, warm / ls);
    std::printf("ROW|directory search of 2,048 entries, cold|%.3f|ls -f|%.3f|ms\n", cold, ls);
    std::printf("ROW|directory search of 2,048 entries, cached|%.3f|ls -f|%.3f|ms\n", warm, ls);
    if (chdir("/tmp") != 0)
        return 1;
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
