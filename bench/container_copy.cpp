// The jd side of bench/containers.py: one process that does one thing to a disk image through
// the DOS services, as a command of jd does it, so that it can be timed from spawn to exit the
// way mdir and mcopy are.
//
//     bench_container_copy list IMAGE          the root listed to standard output, with the
//                                              free space (what mdir prints)
//     bench_container_copy copy IMAGE SOURCE   every file of the directory SOURCE copied into
//                                              the image's root by copy_one within one command
//                                              (the C command's copy: what the command holds
//                                              back lands at its end, each step synced with
//                                              fdatasync)
//
// The image is drive B:, SOURCE drive A:; the container is known by the image's content.
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int usage() {
    std::fprintf(stderr, "usage: bench_container_copy list IMAGE\n"
                         "       bench_container_copy copy IMAGE SOURCE\n");
    return 2;
}

int list_root() {
    DosSearchRecord rec;
    int n = 0;
    for (int r = dos_find_first("B:\\*.*", 0x17, &rec); r == 0; r = dos_find_next(&rec)) {
        std::printf("%-12s %10u %04u-%02u-%02u %02u:%02u\n", rec.name,
                    static_cast<unsigned>(rec.size), 1980u + (rec.date >> 9), (rec.date >> 5) & 15u,
                    rec.date & 31u, static_cast<unsigned>(rec.time >> 11), (rec.time >> 5) & 63u);
        ++n;
    }
    DosDiskFree free_space;
    if (dos_disk_free(2, &free_space) != 0)
        return 1;
    std::printf("%d files, %lu bytes free\n", n,
                static_cast<unsigned long>(free_space.avail_clusters) *
                    free_space.sectors_per_cluster * free_space.bytes_per_sector);
    return 0;
}

// The source's files, found by a directory search of A:, each copied by copy_one, all in one
// command as the C command copies marked files. The names are gathered first, so that the
// search is not interleaved with the copies.
int copy_in() {
    static char names[512][13];
    int count = 0;
    DosSearchRecord rec;
    for (int r = dos_find_first("A:\\*.*", 0x07, &rec); r == 0 && count < 512;
         r = dos_find_next(&rec)) {
        std::memcpy(names[count], rec.name, sizeof rec.name);
        ++count;
    }
    CopyPolicy policy = COPY_OVERWRITE;
    dos_command_begins();
    for (int i = 0; i < count; ++i)
        if (copy_one("A:\\", "B:\\", names[i], policy) != COPY_DONE) {
            std::fprintf(stderr, "copy_one %s failed\n", names[i]);
            return 1;
        }
    int failed = -1;
    if (dos_command_ends(&failed) != 0) {
        std::fprintf(stderr, "the copy did not land\n");
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const bool list = std::strcmp(argv[1], "list") == 0;
    if (!list && (std::strcmp(argv[1], "copy") != 0 || argc < 4))
        return usage();
    setenv("JD_DRIVE_B", argv[2], 1);
    if (!list)
        setenv("JD_DRIVE_A", argv[3], 1);
    if (start_drives() != 0)
        return 1;
    return list ? list_root() : copy_in();
}
