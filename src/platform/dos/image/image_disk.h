#pragma once
// Inside the disk-image kind: disk image files as disks. Recognises the containers (raw floppy
// images by their size, FDI, D88, HDI, NHD, raw hard-disk images), maps the disk's bytes to
// the bytes of the file, and finds the volumes on the disk (the whole disk, a PC-98
// partition table in sector 1, or an IBM PC master boot record). Every offset read from the
// file is checked against the file before it is used.
#include "platform/dos/drive_kind.h"

#include <cstdint>
#include <vector>

// A run of the disk's bytes stored contiguously in the file.
struct DiskExtent {
    uint64_t disk_offset;
    uint64_t file_offset;
    uint64_t length;
};

struct DiskMap {
    int fd = -1;                     // the image file (borrowed)
    std::vector<DiskExtent> extents; // ordered by disk offset, without gaps
    uint64_t size = 0;               // bytes of the disk as the container describes it
    uint64_t stored = 0;             // of those, the bytes the file really holds
    uint32_t sector_bytes = 0;       // of the disk (not of the volume)
    uint32_t heads = 0;              // geometry, 0 where the container gives none
    uint32_t sectors = 0;            // per track
    bool write_protected = false;    // the container says so (D88)
    bool floppy = false;             // a floppy container or a floppy size
    const char* format = "";         // "FDI", "D88", ... for messages
    // A layout that reads well but that a write would damage (tracks that share bytes of the
    // file): why the disk is only read; empty when it may be written.
    char fault[DRIVE_WHY_BYTES] = {};
};

// Where a volume lies on the disk.
struct VolumeSpot {
    uint64_t start;
    uint64_t length;
};

// Recognises the container of the file `fd` (of `file_size` bytes). 0 recognised; -1 not a
// disk image; -2 one, but broken (`why` says how).
int read_disk_map(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]);

// The volumes of the disk, in the order of its partition table (a disk without one is one
// volume from its start). `looks_like_volume` tells whether a volume boot sector can begin
// at a place (used to choose among the geometries a raw hard disk may have). 0 with at least
// one volume; 1 with volumes of a table that lets partitions overlap each other or a table, or
// run past the disk, which may be read but not written (`why` says so); -1 with `why`.
int find_volumes(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                 std::vector<VolumeSpot>* out, char (&why)[DRIVE_WHY_BYTES]);

// Reads `n` bytes from the disk at `offset`. 0, or -1 when the host reported an error, the
// range lies outside the disk, or the file does not hold all of it (a disk cut short).
int disk_read(const DiskMap& disk, uint64_t offset, void* buffer, size_t n);

// Writes `n` bytes to the disk at `offset`: only where the file holds them (the image never
// grows). 0 or -1.
int disk_write(const DiskMap& disk, uint64_t offset, const void* buffer, size_t n);
