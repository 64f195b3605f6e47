// The LZH writer as a program of its own, for the benchmark that times it from its start to
// its exit against another archiver: writes a new archive of the files named, each under its
// own name, read through a DOS stream from drive A: (the working directory). The files are
// named by their DOS names, in the working directory.
//
//     bench_lzh_pack [-0|-1|-2] ARCHIVE FILE...     (level 2 unless told)
#include "platform/dos/archive/lzh_write.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "platform/dos/stream.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int level = 2;
    int first = 1;
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] >= '0' && argv[1][1] <= '2') {
        level = argv[1][1] - '0';
        first = 2;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [-0|-1|-2] ARCHIVE FILE...\n", argv[0]);
        return 2;
    }
    start_drives();
    const int fd = open(argv[first], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    LzhWriter* w = fd >= 0 ? lzh_writer_new(fd) : nullptr;
    if (!w) {
        std::perror(argv[first]);
        return 1;
    }
    for (int i = first + 1; i < argc; ++i) {
        struct stat st;
        DosStream* in = dos_fopen(argv[i], "rb");
        if (!in || stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "%s: cannot open\n", argv[i]);
            return 1;
        }
        LzhEntry m;
        m.dos_path = argv[i];
        m.level = level;
        pack_dos_time(st.st_mtime, &m.time, &m.date);
        const int r = lzh_write_stream(w, m, in);
        dos_fclose(in);
        if (r != 0) {
            std::fprintf(stderr, "%s: cannot write (DOS error %d)\n", argv[i], dos_last_error());
            return 1;
        }
    }
    const int r = lzh_writer_finish(w);
    lzh_writer_free(w);
    if (r != 0 || close(fd) != 0) {
        std::fprintf(stderr, "%s: cannot finish\n", argv[first]);
        return 1;
    }
    return 0;
}
