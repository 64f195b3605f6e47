// Fuzz target of the archive drives: any bytes as an archive file, listed, every file of its
// tree decoded whole and read as it is decoded; then the same bytes opened as drive B: through
// the DOS services, every directory walked and every file read from its start and out of
// order. Nothing may crash, hang, read out of bounds or hand out data past a member's stated
// size. Built with libFuzzer (JD_FUZZ) or replayed over the seed corpus by the tests.
#include "fuzz/support/drive_walk.h"
#include "platform/dos/archive/archive.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Decoded members may be as large as their headers say; a fuzzed header says anything, so the
// temporary files stop growing here (the write fails, as on a full disk).
constexpr rlim_t FILE_LIMIT = 8u << 20;
constexpr int MAX_READS = 64;    // members decoded per input
constexpr int MAX_ENTRIES = 400; // listed through the DOS services per input

void limit_files() {
    static bool done = false;
    if (done)
        return;
    signal(SIGXFSZ, SIG_IGN);
    rlimit r{FILE_LIMIT, FILE_LIMIT};
    setrlimit(RLIMIT_FSIZE, &r);
    setenv("TMPDIR", "/tmp", 1);
    done = true;
}

// Every readable member read as it is decoded: a member that reads to its end is of the size
// it states, and none hands out more than that.
void read_members(Archive* a) {
    int reads = 0;
    for (int i = 0; i < archive_node_count(a) && reads < MAX_READS; ++i) {
        const ArchiveNode& n = archive_node(a, i);
        if ((n.attribute & 0x10) || n.member < 0)
            continue;
        ++reads;
        ArchiveStream* s = nullptr;
        if (archive_stream_open(a, i, &s) != 0)
            continue;
        static char block[65536];
        uint64_t total = 0;
        long got;
        while ((got = archive_stream_read(s, block, sizeof block)) > 0)
            total += static_cast<uint64_t>(got);
        if (n.size > 0 && (total > n.size || (got == 0 && total != n.size)))
            abort(); // a member handed out with another size than it states
        archive_stream_close(s);
    }
}

void through_the_drive(const char* path) {
    dos_clear_drive_config();
    dos_configure_drive(1, path, true);
    start_drives();
    int budget = MAX_ENTRIES;
    if (dos_drive_read_only(1) >= 0)
        walk_drive("B:\\", &budget);
    dos_clear_drive_config();
    start_drives();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    limit_files();
    set_up_fuzz_drives();
    char path[64];
    const int fd = fuzz_input_file(data, size, path);
    if (fd < 0)
        return 0;
    Archive* a = nullptr;
    char why[ARCHIVE_WHY_BYTES];
    archive_recognise(fd);
    if (archive_open(fd, &a, why) == 0) {
        read_members(a);
        archive_close(a);
        through_the_drive(path);
    }
    close(fd);
    return 0;
}
