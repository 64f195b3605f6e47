// The fuzz target of the disk-image drives: any bytes as an image file, opened as drive B:
// (and the letters its further partitions take), every directory walked, every file read, and
// on a volume that opens writable a file made, replaced, renamed and deleted and a directory
// made and removed. Built with libFuzzer (JD_FUZZ) or replayed over the seed corpus by the
// tests; either way under the sanitizers. The work per input is bounded.
#include "fuzz/support/drive_walk.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "platform/dos/stream.h"
#include "support/stream_write.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int MAX_ENTRIES = 400; // listed per input, over all directories

void write_some(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    DosStream* s = dos_fopen_replace((root + "FUZZ.TXT").c_str());
    if (s) {
        static const char bytes[3000] = {'f'};
        stream_write(bytes, sizeof bytes, s);
        dos_fcommit(s);
    }
    dos_make_dir((root + "FUZZDIR").c_str());
    dos_rename((root + "FUZZ.TXT").c_str(), (root + "FUZZDIR\\MOVED.TXT").c_str());
    const int h = dos_open((root + "FUZZDIR\\MOVED.TXT").c_str(), 2);
    if (h >= 0) {
        dos_set_file_time(h, 0x6000, 0x1C21);
        dos_close(h);
    }
    dos_delete((root + "FUZZDIR\\MOVED.TXT").c_str());
    dos_remove_dir((root + "FUZZDIR").c_str());
    DosDiskFree free;
    dos_disk_free(letter - 'A' + 1, &free);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_up_fuzz_drives();
    char path[64];
    const int fd = fuzz_input_file(data, size, path);
    if (fd < 0)
        return 0;
    dos_clear_drive_config();
    dos_configure_drive(1, path, false);
    start_drives();
    int budget = MAX_ENTRIES;
    for (char letter = 'B'; letter <= 'E'; ++letter) {
        const int drive = letter - 'A';
        if (dos_drive_read_only(drive) < 0 || (letter > 'B' && dos_drive_problem(drive)))
            continue;
        walk_drive(std::string(1, letter) + ":\\", &budget);
        if (dos_drive_read_only(drive) == 0) {
            write_some(letter);
            walk_drive(std::string(1, letter) + ":\\", &budget);
        }
    }
    dos_clear_drive_config();
    start_drives();
    close(fd);
    return 0;
}
