#pragma once
// Inside the disk-image kind: a FAT12 or FAT16 volume on a disk image. The boot sector's BPB
// (with its own logical sector size), the first FAT held in memory and written back to every
// copy, cluster chains walked with a bound, directories as runs of 32-byte slots, and the
// checks that decide whether the volume may be written.
#include "platform/dos/image/image_disk.h"

#include <cstdint>
#include <map>
#include <vector>

inline constexpr size_t FAT_SLOT_BYTES = 32;
// A directory holds 65,536 slots at most (2 MiB); a chain beyond that is never read as slots.
inline constexpr uint64_t FAT_DIR_MAX_BYTES = 65536 * FAT_SLOT_BYTES;

// One directory slot as stored, with where it lies in the volume.
struct DirSlot {
    uint64_t offset;
    uint8_t raw[FAT_SLOT_BYTES];
};

struct FatVolume {
    DiskMap disk;
    uint64_t start = 0;  // of the volume on the disk
    uint64_t length = 0; // bytes of the volume
    uint32_t sector_bytes = 0;
    uint32_t sectors_per_cluster = 0;
    uint32_t fats = 0;
    uint32_t root_entries = 0;
    uint32_t fat_bytes = 0; // of one FAT copy on the disk
    uint8_t media = 0;
    int fat_bits = 0;         // 12 or 16
    uint64_t fat_offset = 0;  // of the first FAT copy, in the volume
    uint64_t root_offset = 0; // of the root directory
    uint64_t data_offset = 0; // of cluster 2
    uint32_t cluster_bytes = 0;
    uint32_t clusters = 0;      // data clusters: numbers 2 .. clusters + 1
    std::vector<uint8_t> fat;   // the first FAT copy's bytes that the clusters use
    size_t dirty_low = 0;       // bytes of `fat` changed since the last flush
    size_t dirty_high = 0;      // (empty when equal)
    std::vector<uint8_t> taken; // per cluster: held by a file being written
    uint32_t next_free = 2;     // where the search for a free cluster goes on
    // Directories read since the last write to the volume, by first cluster (0: the root).
    std::map<uint32_t, std::vector<DirSlot>> dir_cache;
    bool damaged = false; // the checks failed: never written
    char damage[DRIVE_WHY_BYTES] = {};
    std::vector<uint8_t> boot;     // the boot sector as it was read
    mutable bool unsynced = false; // written to since the last fat_sync
};

// True when a FAT boot sector can begin at `offset` of the disk: a BPB whose fields have
// possible values (FAT32 included, so that it can be refused by name), or, at the start of a
// floppy of a standard size, a FAT whose first byte is that format's media byte.
bool fat_volume_plausible(const DiskMap& disk, uint64_t offset);

// Opens the volume at `spot`: reads and checks the BPB and loads the FAT. 0; or -2 with `why`
// (FAT32, a BPB that does not add up, a volume its image cannot hold). A volume that opens
// but fails the consistency checks has `damaged` set and the reason in `damage`.
int fat_open(const DiskMap& disk, const VolumeSpot& spot, FatVolume* v,
             char (&why)[DRIVE_WHY_BYTES]);

// The FAT entry of cluster `c` (0 for a number outside the FAT), and its meaning.
uint32_t fat_entry(const FatVolume& v, uint32_t c);
bool fat_valid_cluster(const FatVolume& v, uint32_t c);
bool fat_is_end(const FatVolume& v, uint32_t entry);
uint32_t fat_end_mark(const FatVolume& v);

// Sets the entry in memory; fat_flush writes every changed byte to each FAT copy. 0 or -1.
void fat_set(FatVolume& v, uint32_t c, uint32_t value);
int fat_flush(FatVolume& v);

// Makes every write made so far reach the disk (fdatasync) before any later one is made: the
// point between two steps of a change whose order keeps the volume sound whatever moment a
// crash comes at. Nothing to do when nothing was written since the last. 0 or -1.
int fat_sync(const FatVolume& v);

// The clusters of the chain from `first` (none for 0). 0, or -1 when the chain loops, leaves
// the volume, or ends in a free or bad cluster (`out` then holds the good part).
int fat_chain(const FatVolume& v, uint32_t first, std::vector<uint32_t>* out);

// A free cluster no file being written holds, marked held; 0 when the volume is full.
uint32_t fat_take_free(FatVolume& v);
void fat_release(FatVolume& v, uint32_t c);
uint32_t fat_free_clusters(const FatVolume& v);

// Bytes of the volume: the data of cluster `c` begins at fat_cluster_offset. 0 or -1.
uint64_t fat_cluster_offset(const FatVolume& v, uint32_t c);
// fat_write forgets the directories read (any write may change one); fat_write_data is for
// the data of a file, in clusters no directory holds.
int fat_read(const FatVolume& v, uint64_t offset, void* buffer, size_t n);
int fat_write(FatVolume& v, uint64_t offset, const void* buffer, size_t n);
int fat_write_data(const FatVolume& v, uint64_t offset, const void* buffer, size_t n);

// Every slot of the directory whose first cluster is `cluster` (0: the root), up to the end
// of its region or chain (or FAT_DIR_MAX_BYTES), read once until the next write. 0, or -1 when it
// cannot be read.
int fat_read_dir(FatVolume& v, uint32_t cluster, std::vector<DirSlot>* out);

// Whether the disk still holds what the volume keeps in memory: the boot sector, the FAT (but
// for the entries changed and not yet flushed) and every directory read since the last write.
// False also when the disk cannot be read.
bool fat_cache_matches(const FatVolume& v);

// Slot fields.
uint32_t slot_cluster(const uint8_t* raw);
uint32_t slot_size(const uint8_t* raw);
inline bool slot_is_end(const uint8_t* raw) {
    return raw[0] == 0x00;
}
inline bool slot_is_free(const uint8_t* raw) {
    return raw[0] == 0x00 || raw[0] == 0xE5;
}
inline bool slot_is_long_name(const uint8_t* raw) {
    return raw[11] == 0x0F;
}
// The "." or ".." entry of a subdirectory, by its whole stored name.
bool slot_is_dot(const uint8_t* raw);
// An entry the search can list: not free, not part of a long name, not the volume label.
bool slot_is_listed(const uint8_t* raw);
