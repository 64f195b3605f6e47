#pragma once
// Inside the disk-image kind: the containers of disk images, each a table of how it is
// recognised and read and how a disk is written into a new file of it, and what the containers
// share: exact reads of the file, a disk stored whole, the mapping of a disk kept sector by
// sector (D88, NFD, FDD) onto the volume's sectors, and the writing of a new file's data.
#include "platform/dos/image/image_disk.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A disk to be written into a container: its geometry where every track is alike, and for a
// floppy the ID of every sector in C/H/R order (its data in that order in the source).
struct DiskShape {
    bool floppy = false;
    uint64_t bytes = 0;                                               // of all its sectors
    uint32_t sector_bytes = 0, heads = 0, sectors = 0, cylinders = 0; // 0: the tracks differ
    std::vector<DiskSector> ids;                                      // floppy only
    uint8_t media = 0;                                                // D88 media type
};

// The data of the disks being written, one disk after another, each its sectors in order:
// `read` fills `n` bytes from `offset` of that stream. 0 or -1.
struct DiskSource {
    void* context;
    int (*read)(void* context, uint64_t offset, void* buffer, size_t n);
};

struct DiskContainer {
    const char* name;
    // The file name endings that ask for this container (" .fdi .img"), for a floppy and for a
    // hard disk; "" where it holds none of them.
    const char* floppy_names;
    const char* hard_names;
    // Recognises the file of `file_size` bytes and reads its disk `disk` (0 for the first) into
    // `out`, with `out->disks` set. 0; -1 not of this container; -2 of it but broken (`why`).
    int (*read)(int fd, uint64_t file_size, int disk, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]);
    // Writes `count` disks (more than one only where the container holds several) into the new,
    // empty file `fd`, their data from `source`. 0, or -1 with `why` (a disk it cannot hold, or
    // the host refused a write).
    int (*write)(int fd, const DiskShape* disks, int count, const DiskSource& source,
                 char (&why)[DRIVE_WHY_BYTES]);
};

extern const DiskContainer NHD_CONTAINER, NFD_CONTAINER, FDD_CONTAINER, HDD_CONTAINER,
    D88_CONTAINER, FDI_CONTAINER, VHD_CONTAINER, RAW_FLOPPY_CONTAINER, RAW_DISK_CONTAINER;

// Every container, in the order they are tried: those known by a signature first, then those
// known by their header's figures, the raw ones known by size alone last.
extern const DiskContainer* const DISK_CONTAINERS[];
extern const size_t DISK_CONTAINER_COUNT;

bool is_sector_size(uint64_t n);

// Reads exactly `n` bytes of the file at `offset`. false on a short read or an error.
bool read_exact(int fd, uint64_t offset, void* buffer, size_t n);

// A disk stored whole from `start` of the file, of which the file holds what it holds; a disk
// that runs past the end of the file is one to read only (`out->format` names it in the
// reason).
void linear_map(DiskMap* out, uint64_t start, uint64_t size, uint64_t file_size);
void set_geometry(DiskMap* out, uint32_t sector_bytes, uint32_t heads, uint32_t sectors);

// The disk of a container that keeps sectors by their IDs, from `out->ids` (in C/H/R order):
// all of one size, the whole disk; of several sizes, the sectors of the size the volume's boot
// sector gives (looked for by `looks_like_volume`), from the boot sector on. A sector the
// container marks as not readable as data among them makes the disk read-only. 0, or -2 with
// `why`.
int map_sector_ids(DiskMap* out, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                   char (&why)[DRIVE_WHY_BYTES]);

// The IDs of a floppy whose tracks are alike: `cylinders` x `heads` tracks of `sectors`
// sectors numbered from 1, each of `sector_bytes`.
std::vector<DiskSector> uniform_ids(uint32_t cylinders, uint32_t heads, uint32_t sectors,
                                    uint32_t sector_bytes);

// The size code N of a sector of `bytes` (128 << N); -1 for a size that has none.
int size_code(uint32_t bytes);

// Writes `n` bytes of `source` from `from` into `fd` at `at`, a block at a time. 0 or -1.
int copy_source(int fd, uint64_t at, const DiskSource& source, uint64_t from, uint64_t n);

// A container that stores its disk whole after a header (and before a trailer).
struct LinearLayout {
    const char* format; // names the container in a reason
    bool geometry;      // the header gives cylinders, heads and sectors, whole
    const void* header; // nullptr for none
    size_t header_bytes;
    const void* trailer; // nullptr for none
    size_t trailer_bytes;
};

// The header, the disk's data, the trailer into `fd`: the disk must be sectors of one size in
// tracks all alike. 0, or -1 with `why`.
int write_linear(int fd, const LinearLayout& layout, const DiskShape& disk,
                 const DiskSource& source, char (&why)[DRIVE_WHY_BYTES]);

// The shape's sectors grouped by track, for the containers that write sectors by IDs: false
// with `why` when `max_tracks` tracks of `max_per_track` sectors cannot hold them (`format`
// names the container in the reason).
bool group_tracks(const DiskShape& disk, uint32_t max_tracks, uint32_t max_per_track,
                  const char* format, std::vector<std::vector<size_t>>* tracks,
                  char (&why)[DRIVE_WHY_BYTES]);
