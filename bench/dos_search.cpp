// Benchmark: find first / find next over a directory of 2,048 host entries, half of which
// need aliases, in a process of its own (bench_jd_driver list, each name to /dev/null),
// against `ls -f` (the names alone) and `find -printf` of each name, size and time (what the
// search reports) of the same directory, each spawned and timed from the spawn to its end.
//
//     bench_dos_search [rounds]     (default 20)
#include "timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
constexpr int ENTRIES = 2048;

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
} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    char templ[] = "/tmp/jdbench.XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    std::string dir = templ;
    fill(dir);
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    // A directory changed less than two seconds ago is read afresh every time, not kept;
    // wait, so that the search works as it does in daily use.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    std::vector<Way> ways = {
        {"jd find first/next", {{driver_path(), "list", "*.*"}, dir, ""}, {}, {}},
        {"ls -f", {{"ls", "-f", dir}, dir, ""}, {}, {}},
        {"find -printf",
         {{"find", dir, "-maxdepth", "1", "-printf", "%f %s %T@\\n"}, dir, ""},
         {},
         {}},
    };
    race(ways, rounds);
    report("directory search of 2,048 entries (a process each)", ways, "ms");
    shell("rm -rf '" + dir + "'");
    return 0;
}
