// Benchmark of acting on many small entries through the DOS services: the copy of N files of
// 4 KiB by copy_one against `cp -r` of the same directory, and 1,000 deletes in a directory
// of 100,000 entries by dos_delete against `rm` of the same files by name. Each way runs on
// a fresh copy of the fixture, the ways interleaved round by round.
//
//     bench_small_files copy [files] [rounds] [directory]      (defaults: 2000, 3, /tmp)
//     bench_small_files delete [entries] [deletes] [rounds] [directory]
//                                                     (defaults: 100000, 1000, 3, /tmp)
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string file_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.DAT", i);
    return name;
}

void make_files(const std::string& dir, int count, size_t bytes) {
    std::vector<char> data(bytes, 'x');
    for (int i = 0; i < count; ++i) {
        int fd = open((dir + "/" + file_name(i)).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            std::fprintf(stderr, "cannot make the fixture\n");
            std::exit(1);
        }
        close(fd);
    }
}

// A fresh temporary drive A: for one round; the services start anew on it.
std::string fresh_drive(const std::string& base) {
    std::string templ = base + "/jdbench.XXXXXX";
    if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0) {
        std::fprintf(stderr, "cannot make a directory in %s\n", base.c_str());
        std::exit(1);
    }
    setenv("JD_DRIVE_A", templ.c_str(), 1);
    start_drives();
    return templ;
}

void remove_drive(const std::string& dir) {
    if (chdir("/") == 0)
        shell("rm -rf '" + dir + "'");
}

int copy_bench(int files, int rounds, const std::string& base) {
    std::vector<double> jd, cp;
    for (int r = 0; r < rounds; ++r) {
        std::string dir = fresh_drive(base);
        shell("mkdir SRC DST");
        make_files(dir + "/SRC", files, 4096);
        shell("sync");
        if (dos_change_dir("SRC") != 0)
            return 1;
        auto start = Clock::now();
        for (int i = 0; i < files; ++i) {
            CopyPolicy policy = COPY_OVERWRITE;
            if (copy_one("", "A:\\DST\\", file_name(i).c_str(), policy) != 0) {
                std::fprintf(stderr, "copy_one failed on %s\n", file_name(i).c_str());
                return 1;
            }
        }
        jd.push_back(seconds_since(start));
        start = Clock::now();
        shell("cp -r --preserve=timestamps '" + dir + "/SRC' '" + dir + "/CP'");
        cp.push_back(seconds_since(start));
        remove_drive(dir);
    }
    std::printf("copy of %d files of 4 KiB: copy_one %.3f s, cp -r %.3f s, ratio %.2f "
                "(medians of %d rounds)\n",
                files, median(jd), median(cp), median(jd) / median(cp), rounds);
    std::printf("ROW|copy of %d files of 4 KiB|%.3f|cp -r|%.3f|s\n", files, median(jd), median(cp));
    return 0;
}

int delete_bench(int entries, int deletes, int rounds, const std::string& base) {
    std::vector<double> jd, rm;
    int step = entries / deletes;
    for (int r = 0; r < rounds; ++r) {
        for (int way = 0; way < 2; ++way) {
            std::string dir = fresh_drive(base);
            make_files(dir, entries, 0);
            // The directory is listed once before, as the list shows it before a delete.
            DosSearchRecord rec;
            dos_find_first("*.*", DOS_SEARCH_ALL, &rec);
            std::string names;
            for (int i = 0; i < deletes; ++i)
                names += " " + file_name(i * step);
            auto start = Clock::now();
            if (way == 0) {
                for (int i = 0; i < deletes; ++i)
                    if (dos_delete(file_name(i * step).c_str()) != 0) {
                        std::fprintf(stderr, "dos_delete failed\n");
                        return 1;
                    }
                jd.push_back(seconds_since(start));
            } else {
                shell("rm" + names);
                rm.push_back(seconds_since(start));
            }
            remove_drive(dir);
        }
    }
    std::printf("%d deletes in %d entries: dos_delete %.3f s, rm %.3f s, ratio %.2f "
                "(medians of %d rounds)\n",
                deletes, entries, median(jd), median(rm), median(jd) / median(rm), rounds);
    std::printf("ROW|%d deletes in %d entries|%.3f|rm|%.3f|s\n", deletes, entries, median(jd),
                median(rm));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "copy";
    if (what == "copy")
        return copy_bench(argc > 2 ? std::atoi(argv[2]) : 2000, argc > 3 ? std::atoi(argv[3]) : 3,
                          argc > 4 ? argv[4] : "/tmp");
    if (what == "delete")
        return delete_bench(argc > 2 ? std::atoi(argv[2]) : 100000,
                            argc > 3 ? std::atoi(argv[3]) : 1000, argc > 4 ? std::atoi(argv[4]) : 3,
                            argc > 5 ? argv[5] : "/tmp");
    std::fprintf(stderr, "usage: bench_small_files copy|delete ...\n");
    return 2;
}
