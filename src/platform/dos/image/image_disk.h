#pragma once
// Inside the disk-image kind: disk image files as disks. Recognises the containers (raw floppy
// images by their size, FDI, D88, NFD, FDD, HDI, NHD, HDD, fixed VHD, raw hard-disk images;
// each a table of its own, see disk_container.h), maps the disk's bytes to the bytes of the
// file, and finds the volumes on the disk (the whole disk, a PC-98 partition table in sector 1,
// or an IBM PC master boot record) and on each disk of a file that holds several. Every offset
// read from the file is checked against the file before it is used.
#include "platform/dos/drive_kind.h"

#include <cstdint>
#include <vector>

// A run of the disk's bytes stored contiguously in the file, or a sector that the file holds
// only as the one byte it is filled with (FDD).
struct DiskExtent {
    uint64_t disk_offset;
    uint64_t file_offset;
    uint64_t length;
    int fill = -1;      // a byte: the run is not stored and every byte of it is this one
    uint64_t entry = 0; // of a filled run: where the container's table entry for it lies
};

// A sector of a container that keeps its sectors by their IDs (D88, NFD, FDD).
struct DiskSector {
    uint32_t track;          // where the container places it: C x heads + H for a regular disk
    uint8_t c, h, r, n;      // its ID: cylinder, head, record, size code (128 << n bytes)
    uint32_t bytes;          // of its data
    uint64_t file_offset;    // of its data
    int fill = -1;           // FDD: not stored, every byte this one
    uint64_t entry = 0;      // FDD: where its map entry lies
    bool unreadable = false; // the container marks it as not readable as data
};

struct DiskMap {
    int fd = -1; // the image file (borrowed)
    // Ordered by disk offset, without gaps. A write to a filled run gives it room in the file
    // first, which changes the run (see give_room).
    mutable std::vector<DiskExtent> extents;
    uint64_t size = 0;            // bytes of the disk as the container describes it
    uint64_t stored = 0;          // of those, the bytes the file really holds
    uint32_t sector_bytes = 0;    // of the disk (not of the volume)
    uint32_t heads = 0;           // geometry, 0 where the container gives none
    uint32_t sectors = 0;         // per track
    bool write_protected = false; // the container says so (D88, NFD, FDD)
    bool floppy = false;          // a floppy container or a floppy size
    const char* format = "";      // "FDI", "D88", ... for messages
    std::vector<DiskSector> ids;  // a container that keeps sectors by IDs: all, in C/H/R order
    int disks = 1;                // the disks the file holds (a D88 may hold several)
    uint8_t media = 0;            // D88: the media type
    // Set: the disk may be read but not written, and why (the container's tables allow no
    // writes, its tracks share bytes of the file, its partitions overlap).
    char read_only_why[DRIVE_WHY_BYTES] = {};
    // Gives the filled runs `runs` room in the file before they are written, all in one step:
    // their bytes stored at the end of the file and synced, then the container's table entry of
    // each pointed at them. 0 or -1.
    int (*give_room)(const DiskMap& disk, DiskExtent* const* runs, size_t count) = nullptr;
};

// Where a volume lies on the disk.
struct VolumeSpot {
    uint64_t start;
    uint64_t length;
};

// Recognises the container of the file `fd` (of `file_size` bytes) and reads its disk `disk`
// (0 for the first). `looks_like_volume` tells whether a volume boot sector can begin at a
// place (used to find the volume's sectors on a floppy with sectors of several sizes, and to
// choose among the geometries a raw hard disk may have). 0 recognised; -1 not a disk image; -2
// one, but broken (`why` says how).
int read_disk_map(int fd, uint64_t file_size, int disk,
                  bool (*looks_like_volume)(const DiskMap&, uint64_t), DiskMap* out,
                  char (&why)[DRIVE_WHY_BYTES]);

// The volumes of the disk, in the order of its partition table (a disk without one is one
// volume from its start). 0 with at least one volume; 1 with volumes of a table that lets
// partitions overlap each other or a table, or run past the disk, which may be read but not
// written (`why` says so); -1 with `why`.
int find_volumes(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                 std::vector<VolumeSpot>* out, char (&why)[DRIVE_WHY_BYTES]);

// Volume `index` of the file, counting the volumes of each of its disks in turn: the map of
// its disk and where it lies there, and in `count` how many volumes the file holds. 0; -1 not
// a disk image (or a raw disk without a volume); -2 an image that is broken, with `why`. A
// partition table that lets partitions overlap sets `disk->read_only_why`.
int find_file_volume(int fd, uint64_t file_size, int index,
                     bool (*looks_like_volume)(const DiskMap&, uint64_t), DiskMap* disk,
                     VolumeSpot* spot, int* count, char (&why)[DRIVE_WHY_BYTES]);

// The geometry a disk was laid out with: its container's, else the first common one under
// which its PC-98 partition table leads to volumes. false when none is known.
bool disk_geometry(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                   uint32_t* sector_bytes, uint32_t* heads, uint32_t* sectors);

// Reads `n` bytes from the disk at `offset`. 0, or -1 when the host reported an error, the
// range lies outside the disk, or the file does not hold all of it (a disk cut short).
int disk_read(const DiskMap& disk, uint64_t offset, void* buffer, size_t n);

// Writes `n` bytes to the disk at `offset`: only where the file holds them (the image grows
// only by the room filled sectors are given, one step for those of the range). 0 or -1.
int disk_write(const DiskMap& disk, uint64_t offset, const void* buffer, size_t n);

// Writes `n` bytes into the disk's file at `file_offset`: the one way every write to an image
// reaches its file. `disk_offset` is the disk's byte they hold, or NOT_ON_DISK for the
// container's own tables and for room given to filled sectors. 0 or -1.
inline constexpr uint64_t NOT_ON_DISK = ~0ull;
int disk_file_write(const DiskMap& disk, uint64_t file_offset, uint64_t disk_offset,
                    const void* buffer, size_t n);

// Makes every write made to the disk's file so far reach the disk (fdatasync) before any later
// one is made. 0 or -1.
int disk_sync(const DiskMap& disk);

// For the tests of the order of writes: a function that sees every write made to an image
// file, as disk_file_write is given it, and each sync (no bytes). nullptr stops it.
using DiskWriteWatch = void (*)(uint64_t file_offset, uint64_t disk_offset, const void* data,
                                size_t n);
void disk_watch_writes(DiskWriteWatch watch);
