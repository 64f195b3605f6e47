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

// A directory slot written in memory and not yet on the disk: what it is to hold, and what the
// disk holds there now (for the check that nobody else changed it).
struct HeldSlot {
    uint8_t now[FAT_SLOT_BYTES];
    uint8_t disk[FAT_SLOT_BYTES];
};

// A directory's link to the cluster it grew by: written only once the new cluster's end mark
// is on the disk.
struct HeldLink {
    uint32_t last; // the directory's last cluster before it grew
    uint32_t added;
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
    // File data that run on from one another, gathered into one write (fat_write_file_data):
    // written before the next sync, and before a read of their bytes.
    mutable uint64_t gathered_at = 0;
    mutable std::vector<uint8_t> gathered;
    mutable bool lost_write = false; // gathered data failed to go: no sync succeeds after
    // What the changes of a command hold back until they land together (fat_land): the file
    // data are written at once, the rest waits. The FAT entries set in memory (dirty_low ..
    // dirty_high) and the slots below are what reads of the volume see meanwhile; the clusters
    // of the chains to free stay taken in the FAT until the frees land.
    std::map<uint64_t, HeldSlot> held_slots; // by offset in the volume
    std::vector<HeldLink> held_links;
    std::vector<uint32_t> held_frees;
    std::vector<uint8_t> fat_disk; // the first FAT copy's bytes as the disk holds them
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
// the data of a file, in clusters no directory holds. fat_read sees the slots held back.
int fat_read(const FatVolume& v, uint64_t offset, void* buffer, size_t n);
int fat_write(FatVolume& v, uint64_t offset, const void* buffer, size_t n);
int fat_write_data(const FatVolume& v, uint64_t offset, const void* buffer, size_t n);
// The same for the data of a file, gathered with the data before them when they run on from
// them: a failure shows at the next sync (or read of them).
int fat_write_file_data(const FatVolume& v, uint64_t offset, const void* buffer, size_t n);

// Every slot of the directory whose first cluster is `cluster` (0: the root), up to the end
// of its region or chain (or FAT_DIR_MAX_BYTES), read once until the next write. 0, or -1 when it
// cannot be read.
int fat_read_dir(FatVolume& v, uint32_t cluster, std::vector<DirSlot>* out);
// The same slots as the volume keeps them, not copied: valid until the volume's next change.
// nullptr when the directory cannot be read.
const std::vector<DirSlot>* fat_dir_slots(FatVolume& v, uint32_t cluster);

// Whether the disk still holds what the volume keeps in memory: the boot sector, the FAT (but
// for the entries changed and not yet flushed) and every directory read since the last write.
// False also when the disk cannot be read.
bool fat_cache_matches(const FatVolume& v);

// Changes held back until the end of a command. fat_hold_slot: the slot at `offset` of the
// directory whose first cluster is `dir` is to hold `raw` (32 bytes), which every read of the
// volume and the directory read sees from now on. fat_hold_link: the directory `dir`, whose
// last cluster is `last`, grows by `added`, whose end mark is set in memory: the link is set
// in memory too, and written in a step after that end mark. fat_hold_free: the chain from
// `first` is freed once the entries that no longer lead to it have landed; until then its
// clusters are not handed out again.
int fat_hold_slot(FatVolume& v, uint32_t dir, uint64_t offset, const uint8_t* raw);
void fat_hold_link(FatVolume& v, uint32_t dir, uint32_t last, uint32_t added);
void fat_hold_free(FatVolume& v, uint32_t first);
// Writes `n` bytes of one slot of the directory `dir` at once, the directory kept as read:
// for a byte the directory's end mark hides (nothing that reads the directory sees it). 0 or
// -1.
int fat_write_hidden_slot(FatVolume& v, uint32_t dir, uint64_t offset, const void* bytes, size_t n);
// Something is held back: written data not yet synced, FAT entries, slots, links or frees.
bool fat_holds(const FatVolume& v);
// How much is held back, for the bound past which a command lands what it holds.
size_t fat_held_count(const FatVolume& v);
// Lands what is held, in the order that leaves at worst lost clusters whatever moment a crash
// comes at, each step synced before the next: the data written so far, then the FAT (the
// chains of new files and directories, the end marks of grown directories), the links of
// grown directories, the directory slots, and last the frees. 0, or -1 when a write or a
// sync failed (the volume's state in memory then no longer says what the disk holds).
int fat_land(FatVolume& v);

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
