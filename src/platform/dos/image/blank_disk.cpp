// Formatted, empty disks: the boot sector with its BPB, the first entries of every FAT copy,
// and on a hard disk the PC-98 IPL and partition table, everything else zeros. The figures are
// those MS-DOS formats each kind of disk with: the media byte, the sector and cluster size,
// the reserved sectors, the root directory's size; the volume label is "NO NAME".
#include "platform/dos/image/blank_disk.h"
#include "platform/dos/le_bytes.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {
constexpr uint64_t MIB = 1024 * 1024;
constexpr uint32_t HARD_SECTOR = 512, HARD_HEADS = 8, HARD_SECTORS = 17;
constexpr uint32_t HARD_ROOT_ENTRIES = 512;

struct Format {
    uint32_t sector_bytes, sectors_per_cluster, reserved, fats, root_entries, total, fat_sectors;
    uint8_t media;
    uint32_t sectors, heads; // per track, and heads
    uint32_t hidden;         // sectors before the volume
    int fat_bits;
    bool floppy;
};

struct FloppyType {
    const char* name;
    uint32_t cylinders;
    Format format;
};

const FloppyType FLOPPIES[] = {
    {"2HD", 77, {1024, 1, 1, 2, 192, 1232, 2, 0xFE, 8, 2, 0, 12, true}},
    {"1.44M", 80, {512, 1, 1, 2, 224, 2880, 9, 0xF0, 18, 2, 0, 12, true}},
    {"720K", 80, {512, 2, 1, 2, 112, 1440, 3, 0xF9, 9, 2, 0, 12, true}},
    {"640K", 80, {512, 2, 1, 2, 112, 1280, 2, 0xFB, 8, 2, 0, 12, true}},
};

// The boot sector: a jump over the BPB to a loop (the disk holds no system), the BPB with
// its extension (drive, serial number, label, file system name) and the signature.
std::vector<uint8_t> boot_sector(const Format& f) {
    std::vector<uint8_t> s(f.sector_bytes, 0);
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(&s[0], jump, sizeof jump);
    std::memcpy(&s[3], "MSDOS5.0", 8);
    put_le16(&s[11], f.sector_bytes);
    s[13] = static_cast<uint8_t>(f.sectors_per_cluster);
    put_le16(&s[14], f.reserved);
    s[16] = static_cast<uint8_t>(f.fats);
    put_le16(&s[17], f.root_entries);
    put_le16(&s[19], f.total < 0x10000 ? f.total : 0);
    s[21] = f.media;
    put_le16(&s[22], f.fat_sectors);
    put_le16(&s[24], f.sectors);
    put_le16(&s[26], f.heads);
    put_le32(&s[28], f.hidden);
    put_le32(&s[32], f.total < 0x10000 ? 0 : f.total);
    s[36] = f.floppy ? 0x00 : 0x80;
    s[38] = 0x29;
    put_le32(&s[39], static_cast<uint32_t>(std::time(nullptr)));
    std::memcpy(&s[43], "NO NAME    ", 11);
    std::memcpy(&s[54], f.fat_bits == 12 ? "FAT12   " : "FAT16   ", 8);
    s[62] = 0xEB, s[63] = 0xFE; // jmp $
    s[510] = 0x55, s[511] = 0xAA;
    return s;
}

// The volume's boot sector and the first entries of each FAT copy, at `start` of the disk.
void add_volume(BlankDisk* out, uint64_t start, const Format& f) {
    out->volume_start = start;
    out->runs.push_back({start, boot_sector(f)});
    std::vector<uint8_t> head = {f.media, 0xFF, 0xFF};
    if (f.fat_bits == 16)
        head.push_back(0xFF);
    for (uint32_t k = 0; k < f.fats; ++k)
        out->runs.push_back(
            {start + (f.reserved + static_cast<uint64_t>(k) * f.fat_sectors) * f.sector_bytes,
             head});
}

// The FAT sectors of a volume of `total` sectors: the fewest that map all its clusters.
uint32_t fat_sectors_for(const Format& f) {
    const uint32_t root = (f.root_entries * 32 + f.sector_bytes - 1) / f.sector_bytes;
    uint32_t fat = 1;
    for (;;) {
        const uint32_t clusters =
            (f.total - f.reserved - f.fats * fat - root) / f.sectors_per_cluster;
        const uint64_t need =
            ((clusters + 2ull) * f.fat_bits / 8 + f.sector_bytes - 1) / f.sector_bytes;
        if (need <= fat)
            return fat;
        fat = static_cast<uint32_t>(need);
    }
}

// MS-DOS's cluster size for a hard-disk volume of `bytes`: FAT12 with 4 KB clusters below
// 16 MB, else FAT16 with clusters that double at 128, 256, 512 MB and 1 GB.
void choose_clusters(uint64_t bytes, Format* f) {
    if (bytes < 16 * MIB) {
        f->fat_bits = 12, f->sectors_per_cluster = 8;
        return;
    }
    f->fat_bits = 16;
    f->sectors_per_cluster = bytes < 128 * MIB    ? 4
                             : bytes < 256 * MIB  ? 8
                             : bytes < 512 * MIB  ? 16
                             : bytes < 1024 * MIB ? 32
                                                  : 64;
}

// The PC-98 partition table entry of the one partition, from cylinder 1 to the last: bootable
// MS-DOS, its system byte by the FAT it holds.
std::vector<uint8_t> partition_table(uint32_t cylinders, const Format& f) {
    std::vector<uint8_t> t(HARD_SECTOR, 0);
    t[0] = 0xA0;
    t[1] = f.fat_bits == 12 ? 0x81 : static_cast<uint64_t>(f.total) * 512 < 32 * MIB ? 0x91 : 0xA1;
    put_le16(&t[6], 1);  // the IPL: cylinder 1, head 0, sector 0
    put_le16(&t[10], 1); // the start: likewise
    t[12] = HARD_SECTORS - 1;
    t[13] = HARD_HEADS - 1;
    put_le16(&t[14], cylinders - 1);
    std::memcpy(&t[16], "MS-DOS          ", 16);
    return t;
}

int read_blank(void* context, uint64_t offset, void* buffer, size_t n) {
    const auto* disk = static_cast<const BlankDisk*>(context);
    auto* p = static_cast<uint8_t*>(buffer);
    std::memset(p, 0, n);
    for (const auto& [at, bytes] : disk->runs) {
        const uint64_t from = std::max(at, offset);
        const uint64_t to = std::min(at + bytes.size(), offset + n);
        if (from < to)
            std::memcpy(p + (from - offset), &bytes[from - at], to - from);
    }
    return 0;
}
} // namespace

bool blank_floppy(const char* type, BlankDisk* out) {
    for (const FloppyType& t : FLOPPIES) {
        if (std::strcmp(t.name, type) != 0)
            continue;
        const Format& f = t.format;
        *out = BlankDisk{};
        DiskShape& s = out->shape;
        s.floppy = true;
        s.sector_bytes = f.sector_bytes, s.heads = f.heads, s.sectors = f.sectors;
        s.cylinders = t.cylinders;
        s.bytes = static_cast<uint64_t>(f.total) * f.sector_bytes;
        s.ids = uniform_ids(t.cylinders, f.heads, f.sectors, f.sector_bytes);
        add_volume(out, 0, f);
        return true;
    }
    return false;
}

bool blank_hard_disk(uint32_t megabytes, BlankDisk* out) {
    if (megabytes < BLANK_HARD_MIN_MB || megabytes > BLANK_HARD_MAX_MB)
        return false;
    *out = BlankDisk{};
    const uint64_t cylinder = static_cast<uint64_t>(HARD_SECTOR) * HARD_HEADS * HARD_SECTORS;
    const uint32_t cylinders = static_cast<uint32_t>(megabytes * MIB / cylinder);
    DiskShape& s = out->shape;
    s.sector_bytes = HARD_SECTOR, s.heads = HARD_HEADS, s.sectors = HARD_SECTORS;
    s.cylinders = cylinders;
    s.bytes = cylinders * cylinder;
    Format f{HARD_SECTOR,
             0,
             1,
             2,
             HARD_ROOT_ENTRIES,
             0,
             0,
             0xF8,
             HARD_SECTORS,
             HARD_HEADS,
             HARD_HEADS * HARD_SECTORS,
             16,
             false};
    f.total = (cylinders - 1) * HARD_HEADS * HARD_SECTORS;
    choose_clusters(static_cast<uint64_t>(f.total) * HARD_SECTOR, &f);
    f.fat_sectors = fat_sectors_for(f);
    // The IPL: a jump, its name and the signature; the table in sector 1.
    std::vector<uint8_t> ipl(HARD_SECTOR, 0);
    const uint8_t jump[] = {0xEB, 0x0A, 0x90, 0x90, 'I', 'P', 'L', '1'};
    std::memcpy(ipl.data(), jump, sizeof jump);
    ipl[510] = 0x55, ipl[511] = 0xAA;
    out->runs.push_back({0, ipl});
    out->runs.push_back({HARD_SECTOR, partition_table(cylinders, f)});
    add_volume(out, cylinder, f);
    return true;
}

DiskSource blank_source(const BlankDisk& disk) {
    return {const_cast<BlankDisk*>(&disk), read_blank};
}
