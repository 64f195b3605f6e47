// FAT12 and FAT16 volumes on disk images: the BPB and its checks, the FAT in memory with its
// write-back to every copy, bounded chain walks, directory slots, and the consistency checks
// a volume must pass to be written (no chain that loops, crosses another or leaves the
// volume, no size beyond its chain, no entry outside the volume).
#include "platform/dos/image/fat_volume.h"
#include "platform/dos/dos.h"
#include "platform/dos/image/fat_names.h"
#include "platform/dos/le_bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

namespace {
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FAT16_MAX_CLUSTERS = 65524;
constexpr uint32_t MAX_CLUSTER_BYTES = 65536;

// The BPB of a floppy of a standard size, for the disks formatted without one.
struct FloppyBpb {
    uint64_t disk_bytes;
    uint32_t sector_bytes, sectors_per_cluster, reserved, fats, root_entries, total, fat_sectors;
    uint8_t media;
};
const FloppyBpb FLOPPY_BPBS[] = {
    {1261568, 1024, 1, 1, 2, 192, 1232, 2, 0xFE}, // PC-98 2HD
    {1474560, 512, 1, 1, 2, 224, 2880, 9, 0xF0},  // 1.44M
    {1228800, 512, 1, 1, 2, 224, 2400, 7, 0xF9},  // 2HC
    {737280, 512, 2, 1, 2, 112, 1440, 3, 0xF9},   // 720K
    {655360, 512, 2, 1, 2, 112, 1280, 2, 0xFB},   // 640K
};

struct Bpb {
    uint32_t sector_bytes, sectors_per_cluster, reserved, fats, root_entries, total, fat_sectors;
    uint8_t media;
};

bool power_of_two(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// The BPB fields, FAT32's sector count of the FAT in `fat_sectors` when the FAT16 one is 0.
Bpb parse_bpb(const uint8_t* s) {
    Bpb b{};
    b.sector_bytes = le16(s + 11);
    b.sectors_per_cluster = s[13];
    b.reserved = le16(s + 14);
    b.fats = s[16];
    b.root_entries = le16(s + 17);
    b.total = le16(s + 19) ? le16(s + 19) : le32(s + 32);
    b.media = s[21];
    b.fat_sectors = le16(s + 22);
    return b;
}

bool bpb_plausible(const Bpb& b) {
    return b.sector_bytes >= 128 && b.sector_bytes <= 4096 && power_of_two(b.sector_bytes) &&
           power_of_two(b.sectors_per_cluster) && b.reserved >= 1 && b.fats >= 1 && b.fats <= 4 &&
           b.media >= 0xF0 && b.total > 0;
}

const FloppyBpb* floppy_bpb(const DiskMap& disk) {
    if (!disk.floppy)
        return nullptr;
    for (const FloppyBpb& f : FLOPPY_BPBS)
        if (f.disk_bytes == disk.size)
            return &f;
    return nullptr;
}

// A floppy without a BPB: its FAT begins after the boot sector with the media byte and two
// bytes of 0xFF.
bool floppy_fat_matches(const DiskMap& disk, const FloppyBpb& f) {
    uint8_t head[3];
    return disk_read(disk, f.sector_bytes * f.reserved, head, sizeof head) == 0 &&
           head[0] == f.media && head[1] == 0xFF && head[2] == 0xFF;
}

// The BPB of the volume at `offset`: its own, or a standard floppy's. false when none.
bool read_bpb(const DiskMap& disk, uint64_t offset, Bpb* out) {
    uint8_t s[64];
    if (offset >= disk.size || disk.size - offset < sizeof s ||
        disk_read(disk, offset, s, sizeof s) != 0)
        return false;
    *out = parse_bpb(s);
    if (bpb_plausible(*out))
        return true;
    const FloppyBpb* f = offset == 0 ? floppy_bpb(disk) : nullptr;
    if (!f || !floppy_fat_matches(disk, *f))
        return false;
    *out = {f->sector_bytes, f->sectors_per_cluster, f->reserved, f->fats, f->root_entries,
            f->total,        f->fat_sectors,         f->media};
    return true;
}

// The layout that the BPB gives, checked to add up. 0, or -2 with `why`.
int lay_out(const Bpb& b, const VolumeSpot& spot, FatVolume* v, char (&why)[DRIVE_WHY_BYTES]) {
    if (b.fat_sectors == 0) {
        std::snprintf(why, sizeof why, "FAT32 volume: only FAT12 and FAT16 are supported");
        return -2;
    }
    const uint64_t cluster = static_cast<uint64_t>(b.sector_bytes) * b.sectors_per_cluster;
    const uint64_t root_sectors =
        (static_cast<uint64_t>(b.root_entries) * FAT_SLOT_BYTES + b.sector_bytes - 1) /
        b.sector_bytes;
    const uint64_t meta = b.reserved + static_cast<uint64_t>(b.fats) * b.fat_sectors + root_sectors;
    if (cluster > MAX_CLUSTER_BYTES || b.root_entries == 0 || meta >= b.total) {
        std::snprintf(why, sizeof why, "the boot sector's BPB does not add up");
        return -2;
    }
    const uint64_t clusters = (b.total - meta) / b.sectors_per_cluster;
    if (clusters > FAT16_MAX_CLUSTERS) {
        std::snprintf(why, sizeof why, "FAT32 volume: only FAT12 and FAT16 are supported");
        return -2;
    }
    const int bits = clusters <= FAT12_MAX_CLUSTERS ? 12 : 16;
    const uint64_t fat_bytes = static_cast<uint64_t>(b.fat_sectors) * b.sector_bytes;
    if (clusters == 0 || fat_bytes * 8 < (clusters + 2) * bits) {
        std::snprintf(why, sizeof why, "the boot sector's BPB does not add up");
        return -2;
    }
    const uint64_t length = static_cast<uint64_t>(b.total) * b.sector_bytes;
    if (length > spot.length) {
        std::snprintf(why, sizeof why, "the volume is larger than its disk or partition");
        return -2;
    }
    v->start = spot.start;
    v->length = length;
    v->sector_bytes = b.sector_bytes;
    v->sectors_per_cluster = b.sectors_per_cluster;
    v->fats = b.fats;
    v->root_entries = b.root_entries;
    v->fat_bytes = static_cast<uint32_t>(fat_bytes);
    v->media = b.media;
    v->fat_bits = bits;
    v->fat_offset = static_cast<uint64_t>(b.reserved) * b.sector_bytes;
    v->root_offset = v->fat_offset + b.fats * fat_bytes;
    v->data_offset = v->root_offset + root_sectors * b.sector_bytes;
    v->cluster_bytes = static_cast<uint32_t>(cluster);
    v->clusters = static_cast<uint32_t>(clusters);
    return 0;
}

void mark_damaged(FatVolume& v, const char* what) {
    if (v.damaged)
        return;
    v.damaged = true;
    std::snprintf(v.damage, sizeof v.damage, "%s", what);
}

// The consistency checks: every chain reached from the directories is walked once, each
// cluster owned by one chain at most. A directory reached twice is a chain crossing another
// (a directory that contains itself included), so the walk ends.
class VolumeCheck {
public:
    explicit VolumeCheck(FatVolume& v) : v_(v), owner_(v.clusters + 2, 0) {}

    void run() {
        std::vector<uint32_t> dirs = {0};
        while (!dirs.empty() && !v_.damaged) {
            const uint32_t dir = dirs.back();
            dirs.pop_back();
            check_dir(dir, dirs);
        }
    }

private:
    // Walks and claims the chain of one entry; its length in clusters, or -1.
    long claim(uint32_t first) {
        ++chain_id_;
        long count = 0;
        for (uint32_t c = first;; c = fat_entry(v_, c)) {
            if (!fat_valid_cluster(v_, c)) {
                mark_damaged(v_, "damaged volume: a FAT chain leaves the volume");
                return -1;
            }
            if (owner_[c] != 0) {
                mark_damaged(v_, owner_[c] == chain_id_ ? "damaged volume: a FAT chain loops"
                                                        : "damaged volume: FAT chains cross");
                return -1;
            }
            owner_[c] = chain_id_;
            ++count;
            if (fat_is_end(v_, fat_entry(v_, c)))
                return count;
        }
    }

    void check_dir(uint32_t dir, std::vector<uint32_t>& dirs) {
        std::vector<DirSlot> slots;
        if (fat_read_dir(v_, dir, &slots) != 0) {
            mark_damaged(v_, "damaged volume: a directory cannot be read");
            return;
        }
        // The check holds one subdirectory at a time: however many a volume has, they are
        // read again when listed rather than all kept from here.
        if (dir != 0)
            v_.dir_cache.erase(dir);
        std::set<std::string> names;
        for (const DirSlot& s : slots) {
            if (slot_is_end(s.raw))
                return;
            if (!slot_is_listed(s.raw) || slot_is_dot(s.raw))
                continue;
            // Two slots of the very same stored name: which one a name means is a guess that
            // another system would make otherwise, so the volume is not written.
            if (!names.insert(std::string(reinterpret_cast<const char*>(s.raw), 11)).second) {
                char name[DOS_NAME_BYTES], why[DRIVE_WHY_BYTES];
                fat_entry_name(s.raw, name);
                std::snprintf(why, sizeof why, "damaged volume: two entries named %s", name);
                mark_damaged(v_, why);
                return;
            }
            check_entry(s.raw, dirs);
            if (v_.damaged)
                return;
        }
    }

    void check_entry(const uint8_t* raw, std::vector<uint32_t>& dirs) {
        const uint32_t first = slot_cluster(raw);
        const uint64_t size = slot_size(raw);
        if (dos_is_directory(raw[11])) {
            if (claim(first) > 0)
                dirs.push_back(first);
            return;
        }
        if (first == 0) {
            if (size != 0)
                mark_damaged(v_, "damaged volume: a file's size is beyond its chain");
            return;
        }
        const long count = claim(first);
        if (count > 0 && size > static_cast<uint64_t>(count) * v_.cluster_bytes)
            mark_damaged(v_, "damaged volume: a file's size is beyond its chain");
    }

    FatVolume& v_;
    std::vector<uint32_t> owner_;
    uint32_t chain_id_ = 0;
};
} // namespace

bool fat_volume_plausible(const DiskMap& disk, uint64_t offset) {
    Bpb b;
    return read_bpb(disk, offset, &b);
}

int fat_open(const DiskMap& disk, const VolumeSpot& spot, FatVolume* v,
             char (&why)[DRIVE_WHY_BYTES]) {
    *v = FatVolume{};
    v->disk = disk;
    Bpb b;
    if (!read_bpb(disk, spot.start, &b)) {
        std::snprintf(why, sizeof why, "no FAT boot sector where the volume begins");
        return -2;
    }
    if (lay_out(b, spot, v, why) != 0)
        return -2;
    // The FAT and the root directory must be in the file; data cut off only make it damaged.
    if (v->start + v->data_offset > disk.stored) {
        std::snprintf(why, sizeof why, "%s image cut short before the data area", disk.format);
        return -2;
    }
    const size_t used = static_cast<size_t>(
        std::min<uint64_t>(v->fat_bytes, ((v->clusters + 2ull) * v->fat_bits + 7) / 8 + 1));
    v->fat.assign(used, 0);
    if (fat_read(*v, v->fat_offset, v->fat.data(), used) != 0) {
        std::snprintf(why, sizeof why, "the FAT cannot be read");
        return -2;
    }
    v->fat_disk = v->fat;
    v->boot.assign(std::min<uint64_t>(v->sector_bytes, v->length), 0);
    if (fat_read(*v, 0, v->boot.data(), v->boot.size()) != 0) {
        std::snprintf(why, sizeof why, "the boot sector cannot be read");
        return -2;
    }
    v->taken.assign(v->clusters + 2, 0);
    if (v->start + v->length > disk.stored)
        mark_damaged(*v, "the image file is shorter than its volume");
    VolumeCheck(*v).run();
    return 0;
}

bool fat_valid_cluster(const FatVolume& v, uint32_t c) {
    return c >= 2 && c <= v.clusters + 1;
}

uint32_t fat_entry(const FatVolume& v, uint32_t c) {
    if (c > v.clusters + 1)
        return 0;
    if (v.fat_bits == 16) {
        const size_t at = 2 * static_cast<size_t>(c);
        return at + 1 < v.fat.size() ? le16(&v.fat[at]) : 0;
    }
    const size_t at = c + c / 2;
    if (at + 1 >= v.fat.size())
        return 0;
    const uint32_t pair = le16(&v.fat[at]);
    return c & 1 ? pair >> 4 : pair & 0xFFF;
}

bool fat_is_end(const FatVolume& v, uint32_t entry) {
    return entry >= (v.fat_bits == 16 ? 0xFFF8u : 0xFF8u);
}

uint32_t fat_end_mark(const FatVolume& v) {
    return v.fat_bits == 16 ? 0xFFFF : 0xFFF;
}

void fat_set(FatVolume& v, uint32_t c, uint32_t value) {
    if (c < 2 || c > v.clusters + 1)
        return;
    size_t at;
    if (v.fat_bits == 16) {
        at = 2 * static_cast<size_t>(c);
        if (at + 1 >= v.fat.size())
            return;
        put_le16(&v.fat[at], value);
    } else {
        at = c + c / 2;
        if (at + 1 >= v.fat.size())
            return;
        uint32_t pair = le16(&v.fat[at]);
        pair = c & 1 ? (pair & 0x000F) | (value & 0xFFF) << 4 : (pair & 0xF000) | (value & 0xFFF);
        put_le16(&v.fat[at], pair);
    }
    if (v.dirty_low == v.dirty_high) {
        v.dirty_low = at;
        v.dirty_high = at + 2;
    } else {
        v.dirty_low = std::min(v.dirty_low, at);
        v.dirty_high = std::max(v.dirty_high, at + 2);
    }
}

namespace {
// Writes every changed byte of the FAT to each copy; the directories read are kept.
int flush_fat(FatVolume& v) {
    if (v.dirty_low == v.dirty_high)
        return 0;
    const size_t n = v.dirty_high - v.dirty_low;
    for (uint32_t k = 0; k < v.fats; ++k)
        if (fat_write_data(v, v.fat_offset + static_cast<uint64_t>(k) * v.fat_bytes + v.dirty_low,
                           &v.fat[v.dirty_low], n) != 0)
            return -1;
    std::copy(v.fat.begin() + static_cast<long>(v.dirty_low),
              v.fat.begin() + static_cast<long>(v.dirty_high),
              v.fat_disk.begin() + static_cast<long>(v.dirty_low));
    v.dirty_low = v.dirty_high = 0;
    return 0;
}
} // namespace

int fat_flush(FatVolume& v) {
    if (v.dirty_low == v.dirty_high)
        return 0;
    v.dir_cache.clear(); // a directory's chain may have grown
    return flush_fat(v);
}

int fat_chain(const FatVolume& v, uint32_t first, std::vector<uint32_t>* out) {
    out->clear();
    if (first == 0)
        return 0;
    for (uint32_t c = first; out->size() <= v.clusters; c = fat_entry(v, c)) {
        if (!fat_valid_cluster(v, c))
            return -1;
        out->push_back(c);
        if (fat_is_end(v, fat_entry(v, c)))
            return 0;
    }
    return -1; // longer than the volume: it loops
}

uint32_t fat_take_free(FatVolume& v) {
    for (uint32_t i = 0; i < v.clusters; ++i) {
        const uint32_t c = 2 + (v.next_free - 2 + i) % v.clusters;
        if (fat_entry(v, c) == 0 && !v.taken[c]) {
            v.taken[c] = 1;
            v.next_free = c + 1 > v.clusters + 1 ? 2 : c + 1;
            return c;
        }
    }
    return 0;
}

void fat_release(FatVolume& v, uint32_t c) {
    if (c < v.taken.size())
        v.taken[c] = 0;
}

uint32_t fat_free_clusters(const FatVolume& v) {
    uint32_t n = 0;
    for (uint32_t c = 2; c <= v.clusters + 1; ++c)
        if (fat_entry(v, c) == 0)
            ++n;
    return n;
}

uint64_t fat_cluster_offset(const FatVolume& v, uint32_t c) {
    return v.data_offset + static_cast<uint64_t>(c - 2) * v.cluster_bytes;
}

namespace {
constexpr size_t GATHER_BYTES = 256 * 1024;

// Writes the gathered data. 0 or -1.
int write_gathered(const FatVolume& v) {
    if (v.gathered.empty())
        return 0;
    const int r = disk_write(v.disk, v.start + v.gathered_at, v.gathered.data(), v.gathered.size());
    v.gathered.clear();
    // The files whose data these were are finished already: what would lead to them never lands.
    if (r != 0)
        v.lost_write = true;
    return r;
}

// Writes the gathered data when they hold any of the `n` bytes at `offset`. 0 or -1.
int write_gathered_over(const FatVolume& v, uint64_t offset, size_t n) {
    const bool over = !v.gathered.empty() && offset < v.gathered_at + v.gathered.size() &&
                      v.gathered_at < offset + n;
    return over ? write_gathered(v) : 0;
}
} // namespace

namespace {
// The volume's bytes as the disk holds them, without the slots held back.
int read_disk(const FatVolume& v, uint64_t offset, void* buffer, size_t n) {
    if (offset > v.length || n > v.length - offset)
        return -1;
    if (write_gathered_over(v, offset, n) != 0)
        return -1;
    return disk_read(v.disk, v.start + offset, buffer, n);
}
} // namespace

int fat_read(const FatVolume& v, uint64_t offset, void* buffer, size_t n) {
    if (read_disk(v, offset, buffer, n) != 0)
        return -1;
    // A held slot lies wholly inside the range or outside it: slots are read and written whole
    // or by their leading bytes, and ranges begin on slots.
    auto* p = static_cast<uint8_t*>(buffer);
    const uint64_t first = offset >= FAT_SLOT_BYTES ? offset - FAT_SLOT_BYTES + 1 : 0;
    for (auto it = v.held_slots.lower_bound(first);
         it != v.held_slots.end() && it->first < offset + n; ++it) {
        const uint64_t from = std::max(it->first, offset);
        const uint64_t to = std::min<uint64_t>(it->first + FAT_SLOT_BYTES, offset + n);
        std::memcpy(p + (from - offset), it->second.now + (from - it->first), to - from);
    }
    return 0;
}

int fat_write_file_data(const FatVolume& v, uint64_t offset, const void* buffer, size_t n) {
    if (offset > v.length || n > v.length - offset)
        return -1;
    v.unsynced = true;
    if (v.gathered.empty() || v.gathered_at + v.gathered.size() != offset ||
        v.gathered.size() + n > GATHER_BYTES) {
        if (write_gathered(v) != 0)
            return -1;
        v.gathered_at = offset;
    }
    if (n > GATHER_BYTES)
        return disk_write(v.disk, v.start + offset, buffer, n);
    const auto* p = static_cast<const uint8_t*>(buffer);
    v.gathered.insert(v.gathered.end(), p, p + n);
    return 0;
}

int fat_sync(const FatVolume& v) {
    if (write_gathered(v) != 0 || v.lost_write)
        return -1;
    if (!v.unsynced)
        return 0;
    v.unsynced = false;
    return disk_sync(v.disk);
}

int fat_write_data(const FatVolume& v, uint64_t offset, const void* buffer, size_t n) {
    if (offset > v.length || n > v.length - offset)
        return -1;
    // Gathered data of a cluster taken again since go first, so that these bytes stay.
    if (write_gathered_over(v, offset, n) != 0)
        return -1;
    v.unsynced = true;
    return disk_write(v.disk, v.start + offset, buffer, n);
}

int fat_write(FatVolume& v, uint64_t offset, const void* buffer, size_t n) {
    v.dir_cache.clear();
    return fat_write_data(v, offset, buffer, n);
}

namespace {
// The cached slot of directory `dir` at `offset`, nullptr when the directory is not held.
DirSlot* cached_slot(FatVolume& v, uint32_t dir, uint64_t offset) {
    auto cached = v.dir_cache.find(dir);
    if (cached == v.dir_cache.end())
        return nullptr;
    for (DirSlot& s : cached->second)
        if (s.offset == offset)
            return &s;
    return nullptr;
}
} // namespace

int fat_write_hidden_slot(FatVolume& v, uint32_t dir, uint64_t offset, const void* bytes,
                          size_t n) {
    if (n > FAT_SLOT_BYTES || fat_write_data(v, offset, bytes, n) != 0)
        return -1;
    if (DirSlot* s = cached_slot(v, dir, offset))
        std::memcpy(s->raw, bytes, n);
    return 0;
}

int fat_hold_slot(FatVolume& v, uint32_t dir, uint64_t offset, const uint8_t* raw) {
    DirSlot* cached = cached_slot(v, dir, offset);
    auto held = v.held_slots.find(offset);
    if (held == v.held_slots.end()) {
        // A slot not held yet is in the directory read as the disk holds it.
        HeldSlot h;
        if (cached)
            std::memcpy(h.disk, cached->raw, sizeof h.disk);
        else if (read_disk(v, offset, h.disk, sizeof h.disk) != 0)
            return -1;
        held = v.held_slots.emplace(offset, h).first;
    }
    std::memcpy(held->second.now, raw, FAT_SLOT_BYTES);
    if (cached)
        std::memcpy(cached->raw, raw, FAT_SLOT_BYTES);
    return 0;
}

void fat_hold_link(FatVolume& v, uint32_t dir, uint32_t last, uint32_t added) {
    fat_set(v, last, added);
    v.held_links.push_back({last, added});
    v.dir_cache.erase(dir); // read again with the cluster it grew by
}

void fat_hold_free(FatVolume& v, uint32_t first) {
    std::vector<uint32_t> chain;
    fat_chain(v, first, &chain); // only clusters the chain really holds are freed
    v.held_frees.insert(v.held_frees.end(), chain.begin(), chain.end());
}

bool fat_holds(const FatVolume& v) {
    return v.unsynced || v.dirty_low != v.dirty_high || fat_held_count(v) > 0;
}

size_t fat_held_count(const FatVolume& v) {
    return v.held_slots.size() + v.held_links.size() + v.held_frees.size();
}

namespace {
// Writes the held slots, each run of adjacent ones in one write.
int land_slots(FatVolume& v) {
    std::vector<uint8_t> run;
    uint64_t start = 0;
    for (auto it = v.held_slots.begin(); it != v.held_slots.end();) {
        start = it->first;
        run.clear();
        for (uint64_t next = start; it != v.held_slots.end() && it->first == next;
             ++it, next += FAT_SLOT_BYTES)
            run.insert(run.end(), it->second.now, it->second.now + FAT_SLOT_BYTES);
        if (fat_write_data(v, start, run.data(), run.size()) != 0)
            return -1;
    }
    v.held_slots.clear();
    return 0;
}
} // namespace

int fat_land(FatVolume& v) {
    // The links of grown directories wait for the end marks of the clusters they lead to.
    for (const HeldLink& l : v.held_links)
        fat_set(v, l.last, fat_end_mark(v));
    if (fat_sync(v) != 0 || flush_fat(v) != 0 || fat_sync(v) != 0)
        return -1;
    for (const HeldLink& l : v.held_links)
        fat_set(v, l.last, l.added);
    v.held_links.clear();
    if (flush_fat(v) != 0 || fat_sync(v) != 0 || land_slots(v) != 0 || fat_sync(v) != 0)
        return -1;
    for (uint32_t c : v.held_frees)
        fat_set(v, c, 0);
    v.held_frees.clear();
    return flush_fat(v) == 0 && fat_sync(v) == 0 ? 0 : -1;
}

namespace {
// The slots of a directory as reads see them, or with `on_disk` as the disk holds them.
int read_dir_slots(const FatVolume& v, uint32_t cluster, std::vector<DirSlot>* out,
                   bool on_disk = false) {
    out->clear();
    std::vector<std::pair<uint64_t, uint64_t>> runs; // offset, bytes
    if (cluster == 0) {
        runs.push_back({v.root_offset, static_cast<uint64_t>(v.root_entries) * FAT_SLOT_BYTES});
    } else {
        std::vector<uint32_t> chain;
        if (fat_chain(v, cluster, &chain) != 0 && chain.empty())
            return -1;
        chain.resize(std::min<size_t>(chain.size(), FAT_DIR_MAX_BYTES / v.cluster_bytes));
        for (uint32_t c : chain)
            runs.push_back({fat_cluster_offset(v, c), v.cluster_bytes});
    }
    std::vector<uint8_t> bytes;
    for (const auto& [offset, length] : runs) {
        bytes.resize(length);
        if ((on_disk ? read_disk(v, offset, bytes.data(), bytes.size())
                     : fat_read(v, offset, bytes.data(), bytes.size())) != 0)
            return -1;
        for (size_t i = 0; i + FAT_SLOT_BYTES <= bytes.size(); i += FAT_SLOT_BYTES) {
            DirSlot s;
            s.offset = offset + i;
            std::memcpy(s.raw, &bytes[i], FAT_SLOT_BYTES);
            out->push_back(s);
        }
    }
    return 0;
}
} // namespace

const std::vector<DirSlot>* fat_dir_slots(FatVolume& v, uint32_t cluster) {
    auto cached = v.dir_cache.find(cluster);
    if (cached != v.dir_cache.end())
        return &cached->second;
    std::vector<DirSlot> slots;
    if (read_dir_slots(v, cluster, &slots) != 0)
        return nullptr;
    return &(v.dir_cache[cluster] = std::move(slots));
}

int fat_read_dir(FatVolume& v, uint32_t cluster, std::vector<DirSlot>* out) {
    const std::vector<DirSlot>* slots = fat_dir_slots(v, cluster);
    if (!slots)
        return -1;
    *out = *slots;
    return 0;
}

bool fat_cache_matches(const FatVolume& v) {
    std::vector<uint8_t> now(v.boot.size());
    if (read_disk(v, 0, now.data(), now.size()) != 0 || now != v.boot)
        return false;
    now.resize(v.fat_disk.size());
    if (read_disk(v, v.fat_offset, now.data(), now.size()) != 0 || now != v.fat_disk)
        return false;
    // A directory read holds the slots held back where the disk still holds what was there.
    std::vector<DirSlot> slots;
    for (const auto& [cluster, cached] : v.dir_cache) {
        if (read_dir_slots(v, cluster, &slots, true) != 0 || slots.size() != cached.size())
            return false;
        for (size_t i = 0; i < slots.size(); ++i) {
            auto held = v.held_slots.find(slots[i].offset);
            const uint8_t* want = held != v.held_slots.end() ? held->second.disk : cached[i].raw;
            if (std::memcmp(slots[i].raw, want, FAT_SLOT_BYTES) != 0)
                return false;
        }
    }
    return true;
}

uint32_t slot_cluster(const uint8_t* raw) {
    return le16(raw + 26);
}

uint32_t slot_size(const uint8_t* raw) {
    return le32(raw + 28);
}

bool slot_is_dot(const uint8_t* raw) {
    return std::memcmp(raw, ".          ", 11) == 0 || std::memcmp(raw, "..         ", 11) == 0;
}

bool slot_is_listed(const uint8_t* raw) {
    return !slot_is_free(raw) && !slot_is_long_name(raw) &&
           !((raw[11] & DOS_ATTR_VOLUME) && !(raw[11] & DOS_ATTR_DIRECTORY));
}
