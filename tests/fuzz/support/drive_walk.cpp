// The drive walk of the fuzz targets, bounded in depth, entries and bytes read.
#include "fuzz/support/drive_walk.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
constexpr int MAX_DEPTH = 6;
constexpr size_t READ_BYTES = 16384;

void read_file(const std::string& path) {
    static char buffer[READ_BYTES];
    DosStream* s = dos_fopen(path.c_str(), "rb");
    if (!s)
        return;
    dos_fseek(s, 0, SEEK_END);
    const long size = dos_ftell(s);
    dos_fseek(s, 0, SEEK_SET);
    dos_fread(buffer, sizeof buffer, s);
    if (size > 0 && dos_fseek(s, size / 2, SEEK_SET) == 0)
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
            read_file(path);
        }
    }
}
char drive_dir[32];

// The drive's directory holds nothing when the run ends: it goes with it.
void remove_drive_dir() {
    if (chdir("/") == 0)
        rmdir(drive_dir);
}
} // namespace

void set_up_fuzz_drives() {
    static bool done = false;
    if (done)
        return;
    done = true;
    std::snprintf(drive_dir, sizeof drive_dir, "/tmp/jdfuzz.XXXXXX");
    const char* dir = mkdtemp(drive_dir);
    if (!dir || chdir(dir) != 0)
        std::abort();
    std::atexit(remove_drive_dir);
    setenv("JD_DRIVE_A", dir, 1);
    for (char c = 'B'; c <= 'Z'; ++c)
        unsetenv((std::string("JD_DRIVE_") + c).c_str());
}

int fuzz_input_file(const uint8_t* data, size_t size, char (&path)[64]) {
    const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return fd;
}

void walk_drive(const std::string& root, int* budget) {
    walk(root, 0, budget);
}
