// Benchmark of the copy: jd's own copy (copy_one, the C command's step for one file, and
// copy_marked for a batch) against cat and cp on the same files in the same run, the ways
// interleaved round by round with the page cache warm, in a temporary directory:
//
//   - a file of 1 GiB and one of 512 MiB: copy_one, `cat src > dst`, `cp --reflink=never`
//     (cat of coreutils 9 moves the data inside the kernel with copy_file_range);
//   - a sparse file of 5 GiB with no data blocks but one at its end: copy_one and
//     `cp --reflink=never` (which keeps holes too); cat would write 5 GiB, and is left out;
//   - 2,000 files of 4 KiB: copy_marked of all of them and `cp -r` of their directory.
//
// Prints the median and the best time of each way, the ratios of jd's medians to the others',
// and the rows of the table of make bench.
//
//     bench_copy_file [rounds] [directory]     (defaults: 5, /tmp)
#include "commands/copy.h"
#include "core/entry_table.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string base; // the benchmark's directory, drive A:

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

struct Way {
    const char* name;
    std::string run;   // a shell command, or "" for jd's own copy
    std::string clean; // what is removed before each round
    std::vector<double> times;
};

// One case: the ways run in turn, `rounds` times; jd's way is `jd`.
void measure(const char* title, void (*jd)(), std::vector<Way> ways, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        for (Way& w : ways) {
            shell("rm -rf " + w.clean + " && sync");
            w.times.push_back(seconds_of([&] {
                if (w.run.empty())
                    jd();
                else
                    shell(w.run);
            }));
        }
    }
    std::printf("%s\n", title);
    for (const Way& w : ways)
        std::printf("  %-20s median %7.3f s, best %7.3f s over %d rounds\n", w.name,
                    median(w.times), *std::min_element(w.times.begin(), w.times.end()), rounds);
    for (size_t i = 1; i < ways.size(); ++i)
        std::printf("  jd / %-15s %.3f (median)\n", ways[i].name,
                    median(ways[0].times) / median(ways[i].times));
    // The rows of the table of make bench (bench/table.py).
    for (size_t i = 1; i < ways.size(); ++i)
        std::printf("ROW|%s|%.3f|%s|%.3f|s\n", title, median(ways[0].times), ways[i].name,
                    median(ways[i].times));
}

void copy_big() {
    CopyPolicy policy = COPY_OVERWRITE;
    if (copy_one("", "OUT\\", "BIG.DAT", policy) != COPY_DONE) {
        std::fprintf(stderr, "copy_one failed\n");
        std::exit(1);
    }
}

void copy_sparse() {
    CopyPolicy policy = COPY_OVERWRITE;
    if (copy_one("", "OUT\\", "SPARSE.DAT", policy) != COPY_DONE) {
        std::fprintf(stderr, "copy_one failed\n");
        std::exit(1);
    }
}

EntryTable* small_files; // the scan of SMALL, every file marked

void copy_small() {
    if (dos_make_dir("A:\\OUT") != 0) {
        std::fprintf(stderr, "cannot make OUT\n");
        std::exit(1);
    }
    copy_marked(*small_files, "A:\\OUT\\");
}

void big_file(long megabytes, int rounds) {
    shell("rm -f BIG.DAT && head -c " + std::to_string(megabytes) +
          "M /dev/urandom > BIG.DAT && cat BIG.DAT > /dev/null && mkdir -p OUT");
    std::string title = "copy of " + std::to_string(megabytes) + " MiB";
    measure(title.c_str(), copy_big,
            {{"jd copy_one", "", "OUT/BIG.DAT", {}},
             {"cat", "cat BIG.DAT > OUT/CAT.DAT", "OUT/CAT.DAT", {}},
             {"cp --reflink=never", "cp --reflink=never BIG.DAT OUT/CP.DAT", "OUT/CP.DAT", {}}},
            rounds);
    shell("cmp BIG.DAT OUT/BIG.DAT && rm -f BIG.DAT OUT/*");
}

void sparse_file(int rounds) {
    shell("truncate -s 5G SPARSE.DAT && printf end >> SPARSE.DAT && mkdir -p OUT");
    measure("copy of a sparse 5 GiB file", copy_sparse,
            {{"jd copy_one", "", "OUT/SPARSE.DAT", {}},
             {"cp --reflink=never", "cp --reflink=never SPARSE.DAT OUT/CP.DAT", "OUT/CP.DAT", {}}},
            rounds);
    shell("test $(du -k OUT/SPARSE.DAT | cut -f1) -lt 1024 && tail -c 3 OUT/SPARSE.DAT | "
          "grep -q end && rm -f SPARSE.DAT OUT/*");
}

void small_files_case(int rounds) {
    shell("rm -rf OUT && mkdir SMALL && cd SMALL && head -c 4096 /dev/urandom > seed && "
          "for i in $(seq 1 2000); do cp seed F$i.DAT; done && rm seed");
    if (chdir((base + "/SMALL").c_str()) != 0)
        std::exit(1);
    start_drives();
    static EntryTable table{};
    scan_directory("*.*", table);
    for (int32_t i = 0; i < table.count; ++i)
        if (!is_directory(table.entries[i]))
            table.entries[i].mark = 1;
    small_files = &table;
    std::vector<Way> ways = {
        {"jd copy_marked", "", base + "/OUT", {}},
        {"cp -r", "cp -r " + base + "/SMALL " + base + "/CPR", base + "/CPR", {}}};
    // copy_marked unmarks what it copied: the marks go back before each round of jd's.
    measure(
        "copy of 2,000 files of 4 KiB",
        [] {
            for (int32_t i = 0; i < small_files->count; ++i)
                if (!is_directory(small_files->entries[i]))
                    small_files->entries[i].mark = 1;
            copy_small();
        },
        ways, rounds);
    if (chdir(base.c_str()) != 0)
        std::exit(1);
    shell("test $(ls OUT | wc -l) -eq 2000");
}
} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string dir = argc > 2 ? argv[2] : "/tmp";
    std::string templ = dir + "/jdbench.XXXXXX";
    if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0)
        return 1;
    base = templ;
    setenv("JD_DRIVE_A", base.c_str(), 1);
    start_drives();
    std::printf("copy benchmark in %s, %d rounds, %ld cores\n", base.c_str(), rounds,
                sysconf(_SC_NPROCESSORS_ONLN));
    big_file(1024, rounds);
    big_file(512, rounds);
    sparse_file(rounds);
    small_files_case(rounds);
    if (chdir("/") == 0)
        shell("rm -rf '" + base + "'");
    return 0;
}
