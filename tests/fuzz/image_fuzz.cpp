// The fuzz target of the disk-image drives: any bytes as an image file, opened as drive B:
// (and the letters its further partitions take), every directory walked, every file read, and
// on a volume that opens writable a file made, replaced, renamed and deleted and a directory
// made and removed. Built with libFuzzer (JD_FUZZ) or replayed over the seed corpus by the
// tests; either way under the sanitizers. The work per input is bounded.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int MAX_DEPTH = 6;
constexpr int MAX_ENTRIES = 400; // listed per input, over all directories
constexpr size_t READ_BYTES = 16384;

// A directory of its own as drive A: and the working directory, made once.
void set_up_once() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char templ[] = "/tmp/jdfuzz.XXXXXX";
    const char* dir = mkdtemp(templ);
    if (!dir || chdir(dir) != 0)
        std::abort();
    setenv("JD_DRIVE_A", dir, 1);
    for (char c = 'B'; c <= 'Z'; ++c)
        unsetenv((std::string("JD_DRIVE_") + c).c_str());
}

void read_all(const std::string& path) {
    DosStream* s = dos_fopen(path.c_str(), "rb");
    if (!s)
        return;
    static char buffer[READ_BYTES];
    dos_fseek(s, 0, SEEK_END);
    dos_ftell(s);
    dos_fseek(s, 0, SEEK_SET);
    dos_fread(buffer, sizeof buffer, s);
    dos_fclose(s);
    const int h = dos_open(path.c_str(), 0);
    uint16_t time, date;
    if (h >= 0) {
        dos_get_file_time(h, &time, &date);
        dos_close(h);
    }
}

void walk(const std::string& dir, int depth, int* budget) {
    if (depth > MAX_DEPTH)
        return;
    std::vector<std::pair<std::string, uint8_t>> found;
    DosSearchRecord rec;
    const std::string pattern = dir + "*.*";
    for (int r = dos_find_first(pattern.c_str(), 0x17, &rec); r == 0 && *budget > 0;
         r = dos_find_next(&rec), --*budget)
        found.push_back({rec.name, rec.attribute});
    for (const auto& [name, attribute] : found) {
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + name;
        if (attribute & 0x10) {
            if (dos_change_dir(path.c_str()) == 0) {
                char text[80];
                dos_current_dir(text, sizeof text);
            }
            walk(path + "\\", depth + 1, budget);
        } else {
            read_all(path);
        }
    }
}

void write_some(char letter) {
    const std::string root = std::string(1, letter) + ":\\";
    DosStream* s = dos_fopen_replace((root + "FUZZ.TXT").c_str());
    if (s) {
        static const char bytes[3000] = {'f'};
        dos_fwrite(bytes, sizeof bytes, s);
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
    set_up_once();
    const int fd = memfd_create("image", 0);
    if (fd < 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    dos_clear_drive_config();
    dos_configure_drive(1, path, false);
    dos_startup();
    int budget = MAX_ENTRIES;
    for (char letter = 'B'; letter <= 'E'; ++letter) {
        const int drive = letter - 'A';
        if (dos_drive_read_only(drive) < 0 || (letter > 'B' && dos_drive_problem(drive)))
            continue;
        walk(std::string(1, letter) + ":\\", 0, &budget);
        if (dos_drive_read_only(drive) == 0) {
            write_some(letter);
            walk(std::string(1, letter) + ":\\", 0, &budget);
        }
    }
    dos_clear_drive_config();
    dos_startup();
    close(fd);
    return 0;
}
