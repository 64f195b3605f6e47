// Fuzz target of the archive reader: any bytes as an archive file, listed, and every file of
// its tree decoded and read back. Nothing may crash, hang, read out of bounds or hand out data
// past a member's stated size.
#include "platform/dos/archive.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Decoded members may be as large as their headers say; a fuzzed header says anything, so the
// temporary files stop growing here (the write fails, as on a full disk).
constexpr rlim_t FILE_LIMIT = 8u << 20;
constexpr int MAX_READS = 64; // members decoded per input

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

void read_members(Archive* a) {
    int reads = 0;
    for (int i = 0; i < archive_node_count(a) && reads < MAX_READS; ++i) {
        const ArchiveNode& n = archive_node(a, i);
        if (n.attribute == 0x10 || n.member < 0)
            continue;
        ++reads;
        int fd = -1;
        char why[ARCHIVE_WHY_BYTES];
        if (archive_extract(a, i, &fd, why) != 0)
            continue;
        off_t size = lseek(fd, 0, SEEK_END);
        if (n.size > 0 && static_cast<uint64_t>(size) != n.size)
            abort(); // a member handed out with another size than it states
        close(fd);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    limit_files();
    int fd = memfd_create("fuzz-archive", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) == static_cast<ssize_t>(size)) {
        Archive* a = nullptr;
        char why[ARCHIVE_WHY_BYTES];
        archive_recognise(fd);
        if (archive_open(fd, &a, why) == 0) {
            read_members(a);
            archive_close(a);
        }
    }
    close(fd);
    return 0;
}
