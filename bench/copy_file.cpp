// Benchmark of the copy of one large file: jd's copy (copy_one, the C command's step for one
// file, in bench_jd_driver) against cat and cp on the same file in the same run, in a
// temporary directory, each way a process timed from its spawn to its end (bench/timing.h):
//
//   - a file of 1 GiB and one of 512 MiB: copy_one, `cat src > dst`, `cp --reflink=never`
//     (cat of coreutils 9 moves the data inside the kernel with copy_file_range);
//   - a sparse file of 5 GiB with no data blocks but one at its end: copy_one and
//     `cp --reflink=never` (which keeps holes too); cat would write 5 GiB, and is left out.
//
// The copies of many small files are bench/small_files.cpp's.
//
//     bench_copy_file [rounds] [directory]     (defaults: 5, /tmp; needs about 4 GiB free)
#include "timing.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A way that writes `out` (a path below the benchmark's directory), removed before each run.
Way writing(const std::string& name, std::vector<std::string> argv, const std::string& base,
            const std::string& out, bool to_stdout = false) {
    Way w{name, {std::move(argv), base, to_stdout ? base + "/" + out : ""}, {}, {}};
    w.before = [path = base + "/" + out] { std::remove(path.c_str()); };
    return w;
}

void big_file(const std::string& base, long megabytes, int rounds) {
    shell("cd '" + base + "' && rm -f BIG.DAT && head -c " + std::to_string(megabytes) +
          "M /dev/urandom > BIG.DAT && mkdir -p OUT");
    std::vector<Way> ways = {
        writing("jd copy_one", {driver_path(), "copy", "", "OUT\\", "BIG.DAT"}, base,
                "OUT/BIG.DAT"),
        writing("cat", {"cat", "BIG.DAT"}, base, "OUT/CAT.DAT", true),
        writing("cp --reflink=never", {"cp", "--reflink=never", "BIG.DAT", "OUT/CP.DAT"}, base,
                "OUT/CP.DAT"),
    };
    race(ways, rounds);
    report(("copy of " + std::to_string(megabytes) + " MiB").c_str(), ways, "s");
    shell("cd '" + base +
          "' && cmp BIG.DAT OUT/BIG.DAT && cmp BIG.DAT OUT/CP.DAT && rm -f BIG.DAT OUT/*");
}

void sparse_file(const std::string& base, int rounds) {
    shell("cd '" + base +
          "' && truncate -s 5G SPARSE.DAT && printf end >> SPARSE.DAT && mkdir -p OUT");
    std::vector<Way> ways = {
        writing("jd copy_one", {driver_path(), "copy", "", "OUT\\", "SPARSE.DAT"}, base,
                "OUT/SPARSE.DAT"),
        writing("cp --reflink=never", {"cp", "--reflink=never", "SPARSE.DAT", "OUT/CP.DAT"}, base,
                "OUT/CP.DAT"),
    };
    race(ways, rounds);
    report("copy of a sparse 5 GiB file", ways, "ms");
    shell("cd '" + base +
          "' && test $(du -k OUT/SPARSE.DAT | cut -f1) -lt 1024 && tail -c 3 "
          "OUT/SPARSE.DAT | grep -q end && rm -f SPARSE.DAT OUT/*");
}
} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    std::string base = dir + "/jdbench.XXXXXX";
    if (!mkdtemp(base.data()))
        return 1;
    setenv("JD_DRIVE_A", base.c_str(), 1);
    std::printf("copy benchmark in %s, %ld cores\n", base.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
    big_file(base, 1024, rounds);
    big_file(base, 512, rounds);
    sparse_file(base, rounds);
    shell("rm -rf '" + base + "'");
    return 0;
}
