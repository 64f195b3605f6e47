// Benchmark of the file copy: one file copied by copy_one, by `cat src > dst` and by
// `cp --reflink=never`, interleaved round by round with the page cache warm, in a temporary
// directory. Prints the median and the best time of each and the ratios of copy_one to the
// others. cat of coreutils 9 copies with copy_file_range (inside the kernel, one pass over the
// data); cp --reflink=never and copy_one read and write through a buffer.
//
//     bench_copy_file [megabytes] [rounds] [directory]     (defaults: 1024, 5, /tmp)
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void run_copy_one(const std::string&) {
    CopyPolicy policy = COPY_OVERWRITE;
    if (copy_one("", "OUT\\", "BIG.DAT", policy) != 0) {
        std::fprintf(stderr, "copy_one failed\n");
        std::exit(1);
    }
}

void run_cat(const std::string& dir) {
    shell("cat '" + dir + "/BIG.DAT' > '" + dir + "/OUT/CAT.DAT'");
}

void run_cp(const std::string& dir) {
    shell("cp --reflink=never '" + dir + "/BIG.DAT' '" + dir + "/OUT/CP.DAT'");
}

} // namespace

int main(int argc, char** argv) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 1024;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::string base = argc > 3 ? argv[3] : "/tmp";
    std::string templ = base + "/jdbench.XXXXXX";
    if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0)
        return 1;
    const std::string dir = templ;
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    dos_startup();
    shell("head -c " + std::to_string(megabytes) + "M /dev/urandom > BIG.DAT && mkdir OUT");
    shell("cat BIG.DAT > /dev/null");

    struct Way {
        const char* name;
        void (*run)(const std::string&);
        const char* output;
        std::vector<double> times;
    } ways[] = {{"copy_one", run_copy_one, "OUT/BIG.DAT", {}},
                {"cat", run_cat, "OUT/CAT.DAT", {}},
                {"cp --reflink=never", run_cp, "OUT/CP.DAT", {}}};
    for (int r = 0; r < rounds; ++r)
        for (Way& w : ways) {
            unlink(w.output);
            w.times.push_back(seconds_of([&] { w.run(dir); }));
        }
    shell("cmp BIG.DAT OUT/BIG.DAT");
    for (Way& w : ways)
        std::printf("%-20s median %.3f s, best %.3f s over %d rounds\n", w.name, median(w.times),
                    *std::min_element(w.times.begin(), w.times.end()), rounds);
    std::printf("copy_one / cat = %.3f (median)\n", median(ways[0].times) / median(ways[1].times));
    std::printf("copy_one / cp  = %.3f (median)\n", median(ways[0].times) / median(ways[2].times));
    for (int i = 1; i < 3; ++i)
        std::printf("ROW|copy of %ld MiB|%.3f|%s|%.3f|s\n", megabytes, median(ways[0].times),
                    ways[i].name, median(ways[i].times));
    if (chdir("/") == 0)
        shell("rm -rf '" + dir + "'");
    return 0;
}
