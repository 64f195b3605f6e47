#pragma once
// Inside the archive kind: tar archives, plain or gzip-compressed, written through libarchive
// (opened at the first use, as for reading) from members whose data lie in a file: the
// archive is encoded whole, in the POSIX (pax) form, names in UTF-8.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct TarMember {
    std::string path; // UTF-8, '/' between components
    bool directory;
    uint8_t attribute; // MS-DOS attributes: read-only gives no write permission
    time_t mtime;
    uint64_t size;
    int data_fd; // where the data lie
    uint64_t data_at;
};

// Called after each member with the bytes of data written so far.
using TarProgress = void (*)(uint64_t done, void* context);

// Writes the members into `fd` from its start, gzip-compressed when `gzip`. 0, or -1 with the
// DOS error set (DOS_ERR_NO_LIBRARY when libarchive cannot be loaded).
int tar_write(int fd, bool gzip, const std::vector<TarMember>& members, TarProgress progress,
              void* context);
