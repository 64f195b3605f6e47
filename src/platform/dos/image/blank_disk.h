#pragma once
// Inside the disk-image kind: formatted, empty disks as the machine's MS-DOS lays them out.
// A floppy of a standard kind, or a hard disk of 512-byte sectors with a PC-98 partition table
// in sector 1 and one FAT partition filling it: the disk's shape and its few bytes that are not
// zero, read as a stream of the disk's sectors.
#include "platform/dos/image/disk_container.h"

#include <cstdint>
#include <vector>

struct BlankDisk {
    DiskShape shape;
    // The bytes that are not zero: where each run begins on the disk, and its bytes.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> runs;
    uint64_t volume_start = 0; // of the FAT volume on the disk
};

inline constexpr uint32_t BLANK_HARD_MIN_MB = 5, BLANK_HARD_MAX_MB = 2047;

// The floppy of `type` ("2HD", "1.44M", "640K", "720K"). false for another type.
bool blank_floppy(const char* type, BlankDisk* out);

// The hard disk of `megabytes` (BLANK_HARD_MIN_MB to BLANK_HARD_MAX_MB), whole cylinders of 8
// heads of 17 sectors. false for a size outside the range.
bool blank_hard_disk(uint32_t megabytes, BlankDisk* out);

// The disk's bytes, for writing it into a container.
DiskSource blank_source(const BlankDisk& disk);
