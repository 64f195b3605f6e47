// Benchmark of acting on many small entries through the DOS services, in one bench_jd_driver
// process against the one command that does the same, both spawned and timed from the spawn
// to the end (bench/timing.h): the copy of a directory of N files of 4 KiB (the directory
// scanned, every file marked, copy_marked) against `cp -r` of it, and 1,000 deletes by name in
// a directory of 100,000 entries (dos_delete) against `rm` of the same names. The fixture is
// made once; what a run made or removed is put back before the next.
//
//     bench_small_files copy [files] [rounds] [directory]      (defaults: 2000, 5, /tmp)
//     bench_small_files delete [entries] [deletes] [rounds] [directory]
//                                                     (defaults: 100000, 1000, 5, /tmp)
#include "timing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string file_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.DAT", i);
    return name;
}

void make_files(const std::string& dir, const std::vector<std::string>& names, size_t bytes) {
    std::vector<char> data(bytes, 'x');
    for (const std::string& name : names) {
        int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            std::fprintf(stderr, "cannot make the fixture\n");
            std::exit(1);
        }
        close(fd);
    }
}

std::vector<std::string> names(int count, int step) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(file_name(i * step));
    return out;
}

// A temporary directory below `base`, drive A: of the driver.
std::string make_base(const std::string& base) {
    std::string dir = base + "/jdbench.XXXXXX";
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "cannot make a directory in %s\n", base.c_str());
        std::exit(1);
    }
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    return dir;
}

int copy_bench(int files, int rounds, const std::string& base) {
    const std::string dir = make_base(base);
    shell("mkdir '" + dir + "/SRC'");
    make_files(dir + "/SRC", names(files, 1), 4096);
    std::vector<Way> ways = {
        {"jd copy_marked",
         {{driver_path(), "copy-all", "A:\\DST\\"}, dir + "/SRC", ""},
         [dir] { shell("rm -rf '" + dir + "/DST'"); },
         {}},
        {"cp -r",
         {{"cp", "-r", "SRC", "CP"}, dir, ""},
         [dir] { shell("rm -rf '" + dir + "/CP'"); },
         {}},
    };
    race(ways, rounds);
    char what[64];
    std::snprintf(what, sizeof what, "copy of %d files of 4 KiB (a process each)", files);
    report(what, ways, "s");
    shell("diff -r '" + dir + "/SRC' '" + dir + "/DST' && rm -rf '" + dir + "'");
    return 0;
}

int delete_bench(int entries, int deletes, int rounds, const std::string& base) {
    const std::string dir = make_base(base);
    make_files(dir, names(entries, 1), 0);
    const std::vector<std::string> gone = names(deletes, entries / deletes);
    Command jd{{driver_path(), "delete"}, dir, ""};
    Command rm{{"rm"}, dir, ""};
    jd.argv.insert(jd.argv.end(), gone.begin(), gone.end());
    rm.argv.insert(rm.argv.end(), gone.begin(), gone.end());
    auto put_back = [dir, gone] { make_files(dir, gone, 0); };
    std::vector<Way> ways = {{"jd dos_delete", jd, put_back, {}}, {"rm", rm, put_back, {}}};
    race(ways, rounds);
    char what[64];
    std::snprintf(what, sizeof what, "%d deletes in %d entries", deletes, entries);
    report(what, ways, "s");
    shell("rm -rf '" + dir + "'");
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "copy";
    if (what == "copy")
        return copy_bench(argc > 2 ? std::atoi(argv[2]) : 2000, argc > 3 ? std::atoi(argv[3]) : 5,
                          argc > 4 ? argv[4] : "/tmp");
    if (what == "delete")
        return delete_bench(argc > 2 ? std::atoi(argv[2]) : 100000,
                            argc > 3 ? std::atoi(argv[3]) : 1000, argc > 4 ? std::atoi(argv[4]) : 5,
                            argc > 5 ? argv[5] : "/tmp");
    std::fprintf(stderr, "usage: bench_small_files copy|delete ...\n");
    return 2;
}
