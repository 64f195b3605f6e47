// Disk image containers and partition tables: which bytes of the file are which bytes of the
// disk, and where the volumes lie on it. Every number read from the file is checked against
// the file's size before it is used, so no offset leads outside the file. The containers of the
// first emulators (raw floppies, FDI and HDI, D88, NHD, raw hard disks) have their tables here.
#include "platform/dos/image/image_disk.h"
#include "platform/dos/host_io.h"
#include "platform/dos/image/disk_container.h"
#include "platform/dos/le_bytes.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {
constexpr uint64_t FDI_HEADER_BYTES = 32;
constexpr uint64_t D88_HEADER_BYTES = 0x2B0;
constexpr uint64_t D88_OLD_HEADER_BYTES = 0x2A0;
constexpr int D88_TRACKS = 164;
constexpr int D88_MAX_SECTORS = 64; // per track
constexpr uint64_t D88_SECTOR_HEADER_BYTES = 16;
constexpr int D88_MAX_DISKS = 26; // in one file: no more than there are drive letters
constexpr uint64_t NHD_HEADER_BYTES = 0x200;
constexpr char NHD_MAGIC[] = "T98HDDIMAGE.R0"; // with its NUL: 15 bytes
constexpr int MAX_LOGICAL_PARTITIONS = 64;     // extended partitions followed at most

// A raw floppy image is known by its size alone.
struct FloppySize {
    uint64_t bytes;
    uint32_t sector_bytes, sectors, heads;
    const char* name;
};
const FloppySize FLOPPY_SIZES[] = {
    {1261568, 1024, 8, 2, "2HD floppy"},   // PC-98: 77 cylinders x 2 heads x 8 x 1,024
    {1474560, 512, 18, 2, "1.44M floppy"}, // 80 x 2 x 18 x 512
    {1228800, 512, 15, 2, "2HC floppy"},   // 80 x 2 x 15 x 512
    {737280, 512, 9, 2, "720K floppy"},    // 80 x 2 x 9 x 512
    {655360, 512, 8, 2, "640K floppy"},    // 80 x 2 x 8 x 512
};

// The geometries a raw hard disk may have been made with, tried when the image carries none.
struct Geometry {
    uint32_t sector_bytes, heads, sectors;
};
const Geometry RAW_GEOMETRIES[] = {
    {512, 8, 17},  {512, 8, 32}, {512, 16, 63}, {512, 8, 33}, {512, 4, 17},
    {512, 15, 17}, {256, 8, 33}, {256, 4, 33},  {256, 8, 32}, {1024, 8, 17},
};

bool read_raw_floppy(uint64_t file_size, DiskMap* out) {
    for (const FloppySize& f : FLOPPY_SIZES) {
        if (f.bytes != file_size)
            continue;
        linear_map(out, 0, file_size, file_size);
        set_geometry(out, f.sector_bytes, f.heads, f.sectors);
        out->floppy = true;
        out->format = f.name;
        return true;
    }
    return false;
}

// FDI and HDI share one header of eight little-endian words: reserved, disk type, header
// size, data size, sector size, sectors, heads, cylinders. Taken only when the words agree
// with each other; a header size that puts the data inside the header or past the file is
// refused. 0, -1 not this container, -2 with `why`.
int read_fdi_hdi(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[FDI_HEADER_BYTES];
    if (file_size < FDI_HEADER_BYTES || !read_exact(fd, 0, h, sizeof h))
        return -1;
    const uint64_t header = le32(h + 8), data = le32(h + 12), sector = le32(h + 16);
    const uint64_t sectors = le32(h + 20), heads = le32(h + 24), cylinders = le32(h + 28);
    if (le32(h) != 0 || !is_sector_size(sector) || sectors == 0 || sectors > 255 || heads == 0 ||
        heads > 255 || cylinders == 0 || cylinders > 65535 ||
        data != sector * sectors * heads * cylinders || data == 0)
        return -1;
    // The same header serves floppies and hard disks: a floppy has a floppy's size.
    out->floppy = std::any_of(std::begin(FLOPPY_SIZES), std::end(FLOPPY_SIZES),
                              [&](const FloppySize& f) { return f.bytes == data; });
    out->format = out->floppy ? "FDI" : "HDI";
    if (header < FDI_HEADER_BYTES || header > file_size) {
        std::snprintf(why, sizeof why, "%s image: its data begin %s", out->format,
                      header < FDI_HEADER_BYTES ? "inside its header" : "past the end of the file");
        return -2;
    }
    linear_map(out, header, data, file_size);
    set_geometry(out, static_cast<uint32_t>(sector), static_cast<uint32_t>(heads),
                 static_cast<uint32_t>(sectors));
    return 0;
}

// NHD: the magic, a comment, then the header size, cylinders, heads, sectors per track and the
// sector size. The two descriptions of the header in circulation place the sector size one
// word apart; the one that agrees with the file's size is taken. 0, -1 not this container, -2
// with `why`.
int read_nhd(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[NHD_HEADER_BYTES];
    if (file_size < NHD_HEADER_BYTES || !read_exact(fd, 0, h, sizeof h) ||
        std::memcmp(h, NHD_MAGIC, sizeof NHD_MAGIC) != 0)
        return -1;
    out->format = "NHD";
    const uint64_t header = le32(h + 0x110), cylinders = le32(h + 0x114), heads = le16(h + 0x118);
    if (header < NHD_HEADER_BYTES || header > file_size) {
        std::snprintf(why, sizeof why, "NHD image: its data begin %s",
                      header < NHD_HEADER_BYTES ? "inside its header" : "past the end of the file");
        return -2;
    }
    const uint64_t layouts[2][2] = {{le16(h + 0x11A), le16(h + 0x11C)},
                                    {le16(h + 0x11C), le16(h + 0x11E)}};
    for (const auto& l : layouts) {
        const uint64_t sectors = l[0], sector = l[1];
        const uint64_t size = cylinders * heads * sectors * sector;
        if (sectors == 0 || !is_sector_size(sector) || size == 0 || size > file_size - header)
            continue;
        linear_map(out, header, size, file_size);
        set_geometry(out, static_cast<uint32_t>(sector), static_cast<uint32_t>(heads),
                     static_cast<uint32_t>(sectors));
        return 0;
    }
    // The magic is there but no layout fits the file: an NHD image cut short or broken.
    std::snprintf(why, sizeof why, "NHD image: the geometry does not fit the file");
    return -2;
}

// The sectors of one D88 track from `offset`, each header and its data inside `end`: their
// IDs, and whether the header marks them as not read as data (deleted data, a status of the
// controller other than a good read).
bool read_d88_track(int fd, uint32_t track, uint64_t offset, uint64_t end,
                    std::vector<DiskSector>& out) {
    uint32_t count = 0;
    for (uint32_t i = 0; count == 0 || i < count; ++i) {
        uint8_t s[D88_SECTOR_HEADER_BYTES];
        if (offset + D88_SECTOR_HEADER_BYTES > end || !read_exact(fd, offset, s, sizeof s))
            return false;
        const uint32_t bytes = le16(s + 14);
        if (count == 0)
            count = le16(s + 4);
        if (count == 0 || count > D88_MAX_SECTORS || bytes == 0 ||
            offset + D88_SECTOR_HEADER_BYTES + bytes > end)
            return false;
        DiskSector d{track, s[0], s[1], s[2], s[3], bytes, offset + D88_SECTOR_HEADER_BYTES};
        d.unreadable = s[7] != 0 || s[8] != 0;
        out.push_back(d);
        offset += D88_SECTOR_HEADER_BYTES + bytes;
    }
    return true;
}

// A D88 disk header at `base` of the file: its first track where a header of 688 bytes (or
// 672, from older tools) ends, a disk size that holds it, a known media type.
bool d88_header(int fd, uint64_t base, uint64_t file_size, uint8_t (&h)[D88_HEADER_BYTES]) {
    if (base > file_size || file_size - base < D88_HEADER_BYTES ||
        !read_exact(fd, base, h, sizeof h))
        return false;
    const uint64_t disk_size = le32(h + 0x1C);
    const uint64_t first = le32(h + 0x20);
    const uint8_t media = h[0x1B];
    return (first == D88_HEADER_BYTES || first == D88_OLD_HEADER_BYTES) && disk_size >= first &&
           (media == 0x00 || media == 0x10 || media == 0x20 || media == 0x30 || media == 0x40) &&
           h[0x10] == 0;
}

// The bytes of the file one D88 track takes, headers included.
struct TrackSpan {
    int track;
    uint64_t begin, end;
};

// Two tracks that share bytes of the file, or one that begins inside the header, read well
// enough but a write to one changes the other: the disk is noted as one to read only.
void note_d88_overlap(std::vector<TrackSpan> spans, uint64_t header, DiskMap* out) {
    std::sort(spans.begin(), spans.end(),
              [](const TrackSpan& a, const TrackSpan& b) { return a.begin < b.begin; });
    for (size_t i = 0; i < spans.size() && out->read_only_why[0] == '\0'; ++i) {
        if (spans[i].begin < header)
            std::snprintf(out->read_only_why, sizeof out->read_only_why,
                          "D88 image: track %d overlaps the header", spans[i].track);
        else if (i > 0 && spans[i].begin < spans[i - 1].end)
            std::snprintf(out->read_only_why, sizeof out->read_only_why,
                          "D88 image: tracks %d and %d overlap",
                          std::min(spans[i - 1].track, spans[i].track),
                          std::max(spans[i - 1].track, spans[i].track));
    }
}

// D88: a 688-byte header (name, write-protect flag, media type, disk size, 164 track
// offsets from the disk's start); each track a run of sectors with a 16-byte header each. A
// file may hold several disks, each with its header, one after another. The disk is the
// sectors of the tracks in table order, each track's sectors in the order of their record
// numbers.
int read_d88(int fd, uint64_t file_size, int disk, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[D88_HEADER_BYTES];
    if (!d88_header(fd, 0, file_size, h))
        return -1;
    uint64_t base = 0;
    out->disks = 0;
    for (uint64_t at = 0; out->disks < D88_MAX_DISKS && d88_header(fd, at, file_size, h);) {
        if (out->disks == disk)
            base = at;
        ++out->disks;
        at += le32(h + 0x1C);
    }
    out->format = "D88";
    out->floppy = true;
    if (disk < 0 || disk >= out->disks || !d88_header(fd, base, file_size, h)) {
        std::snprintf(why, sizeof why, "D88 image: it holds no disk %d", disk + 1);
        return -2;
    }
    out->write_protected = h[0x1A] != 0;
    out->media = h[0x1B];
    const uint64_t end = std::min(base + le32(h + 0x1C), file_size);
    const uint64_t first = le32(h + 0x20);
    const int tracks = first == D88_HEADER_BYTES ? D88_TRACKS : D88_TRACKS - 4;
    std::vector<TrackSpan> spans;
    for (int t = 0; t < tracks; ++t) {
        const uint64_t offset = le32(h + 0x20 + 4 * t);
        if (offset == 0)
            break;
        if (base + offset >= end) {
            std::snprintf(why, sizeof why, "D88 image: track %d lies past the end of the %s", t,
                          base + offset >= file_size ? "file" : "disk");
            return -2;
        }
        if (!read_d88_track(fd, static_cast<uint32_t>(t), base + offset, end, out->ids)) {
            std::snprintf(why, sizeof why, "D88 image: track %d is broken or cut short", t);
            return -2;
        }
        const DiskSector& last = out->ids.back();
        spans.push_back({t, base + offset, last.file_offset + last.bytes});
    }
    note_d88_overlap(spans, base + first, out);
    if (out->ids.empty()) {
        std::snprintf(why, sizeof why, "D88 image: no formatted track");
        return -2;
    }
    std::stable_sort(out->ids.begin(), out->ids.end(),
                     [](const DiskSector& a, const DiskSector& b) {
                         return a.track != b.track ? a.track < b.track : a.r < b.r;
                     });
    return 0;
}

bool raw_disk(uint64_t file_size, DiskMap* out) {
    if (file_size < 512)
        return false;
    linear_map(out, 0, file_size, file_size);
    out->format = RAW_DISK_CONTAINER.name;
    return true;
}

// Translates a disk range into the file's; calls `each(run, offset within it, buffer offset,
// length)` for the parts the file holds (stored or filled) and `missing(buffer offset, length)`
// for the rest.
template <typename Each, typename Missing>
int for_range(const DiskMap& disk, uint64_t offset, size_t n, Each each, Missing missing) {
    if (offset > disk.size || n > disk.size - offset)
        return -1;
    // The first extent that ends after `offset`.
    auto it = std::upper_bound(
        disk.extents.begin(), disk.extents.end(), offset,
        [](uint64_t off, const DiskExtent& e) { return off < e.disk_offset + e.length; });
    size_t done = 0;
    while (done < n) {
        const uint64_t at = offset + done;
        if (it == disk.extents.end() || at < it->disk_offset) {
            const uint64_t stop = it == disk.extents.end() ? offset + n : it->disk_offset;
            const size_t gap = static_cast<size_t>(std::min<uint64_t>(stop, offset + n) - at);
            if (missing(done, gap) != 0)
                return -1;
            done += gap;
            continue;
        }
        const uint64_t within = at - it->disk_offset;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(it->length - within, n - done));
        if (each(*it, within, done, part) != 0)
            return -1;
        done += part;
        ++it;
    }
    return 0;
}

// Where one partition lies on the disk, by its number as a partitioning program counts it
// (1 on, in table order; an IBM PC's logical drives from 5).
struct PartitionSpan {
    int number;
    uint64_t start, end;
};

// A partition table whose partitions share sectors with each other or with a table, or run
// past the disk, holds volumes that can be read but not written safely (a write to one would
// change another): `fault` says why; it stays empty for a sound table.
void check_partitions(const std::vector<PartitionSpan>& parts,
                      const std::vector<PartitionSpan>& tables, uint64_t disk_size,
                      char (&fault)[DRIVE_WHY_BYTES]) {
    auto meet = [](const PartitionSpan& a, const PartitionSpan& b) {
        return a.start < b.end && b.start < a.end;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
        const PartitionSpan& p = parts[i];
        if (p.end > disk_size) {
            std::snprintf(fault, sizeof fault, "partition %d runs past the end of the disk",
                          p.number);
            return;
        }
        for (const PartitionSpan& t : tables)
            if (meet(p, t)) {
                std::snprintf(fault, sizeof fault, "partition %d overlaps a partition table",
                              p.number);
                return;
            }
        for (size_t k = i + 1; k < parts.size(); ++k)
            if (meet(p, parts[k])) {
                std::snprintf(fault, sizeof fault, "partitions %d and %d overlap", p.number,
                              parts[k].number);
                return;
            }
    }
}

// A PC-98 partition table in sector 1: 32-byte entries of boot byte, system byte, IPL and the
// start and end as sector, head and cylinder. Tried with the disk's geometry, else with each
// common one until the entries lead to volumes.
bool pc98_volumes(const DiskMap& disk, const Geometry& g,
                  bool (*looks_like_volume)(const DiskMap&, uint64_t), std::vector<VolumeSpot>* out,
                  char (&fault)[DRIVE_WHY_BYTES]) {
    uint8_t table[512];
    if (disk_read(disk, g.sector_bytes, table, sizeof table) != 0)
        return false;
    const uint64_t track = static_cast<uint64_t>(g.sectors) * g.sector_bytes;
    const uint64_t cylinder = track * g.heads;
    std::vector<VolumeSpot> found;
    std::vector<PartitionSpan> parts;
    const int entries = static_cast<int>(std::min<uint64_t>(16, 2 * g.sector_bytes / 32));
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = table + 32 * i;
        if (e[0] == 0 && e[1] == 0)
            continue;
        if (e[8] >= g.sectors || e[9] >= g.heads || e[12] >= g.sectors || e[13] >= g.heads)
            return false;
        const uint64_t start = le16(e + 10) * cylinder + e[9] * track + e[8] * g.sector_bytes;
        const uint64_t end =
            le16(e + 14) * cylinder + e[13] * track + (e[12] + 1ull) * g.sector_bytes;
        if (start == 0 || start >= disk.size)
            return false;
        parts.push_back({i + 1, start, end > start ? end : disk.size});
        if (!looks_like_volume(disk, start))
            continue;
        const uint64_t stop = end > start ? std::min(end, disk.size) : disk.size;
        found.push_back({start, stop - start});
    }
    if (found.empty())
        return false;
    // The IPL in sector 0 and the table after it.
    check_partitions(parts, {{0, 0, 2ull * g.sector_bytes}}, disk.size, fault);
    *out = found;
    return true;
}

bool is_fat_type(uint8_t t) {
    switch (t & 0xEF) { // the hidden forms (0x1x) too
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
        return true;
    default:
        return false;
    }
}

bool is_extended(uint8_t t) {
    return t == 0x05 || t == 0x0F || t == 0x85;
}

// An IBM PC master boot record: four 16-byte entries at 446 and the signature 55 AA; the
// logical drives of an extended partition are followed through their chain. Every partition
// of any type counts for the checks, so that a FAT volume that overlaps another system's
// partition is noticed too.
bool mbr_volumes(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                 std::vector<VolumeSpot>* out, char (&fault)[DRIVE_WHY_BYTES]) {
    constexpr uint64_t SECTOR = 512;
    std::vector<VolumeSpot> found;
    std::vector<PartitionSpan> parts, tables;
    uint64_t table = 0, extended = 0, next = 0;
    int logical = 5;
    for (int step = 0; step < MAX_LOGICAL_PARTITIONS; ++step) {
        uint8_t s[SECTOR];
        if (disk_read(disk, table, s, sizeof s) != 0 || s[510] != 0x55 || s[511] != 0xAA)
            break;
        tables.push_back({0, table, table + SECTOR});
        next = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = s + 446 + 16 * i;
            const uint64_t lba = le32(e + 8), count = le32(e + 12);
            if (is_extended(e[4])) {
                next = (extended ? extended : 0) + lba * SECTOR;
                if (!extended)
                    extended = next;
                continue;
            }
            const uint64_t start = table + lba * SECTOR;
            if (e[4] != 0 && count != 0)
                parts.push_back({table == 0 ? i + 1 : logical, start, start + count * SECTOR});
            if (!is_fat_type(e[4]) || lba == 0 || start >= disk.size)
                continue;
            if (looks_like_volume(disk, start))
                found.push_back({start, std::min(count * SECTOR, disk.size - start)});
        }
        if (table != 0)
            ++logical;
        if (next == 0 || next >= disk.size || next == table)
            break;
        table = next;
    }
    if (found.empty())
        return false;
    check_partitions(parts, tables, disk.size, fault);
    *out = found;
    return true;
}
} // namespace

int read_disk_map(int fd, uint64_t file_size, int disk,
                  bool (*looks_like_volume)(const DiskMap&, uint64_t), DiskMap* out,
                  char (&why)[DRIVE_WHY_BYTES]) {
    for (size_t i = 0; i < DISK_CONTAINER_COUNT; ++i) {
        *out = DiskMap{};
        out->fd = fd;
        const int r = DISK_CONTAINERS[i]->read(fd, file_size, disk, out, why);
        if (r == -1)
            continue;
        if (r == 0 && !out->ids.empty())
            return map_sector_ids(out, looks_like_volume, why);
        return r;
    }
    *out = DiskMap{};
    out->fd = fd;
    return -1;
}

int find_volumes(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                 std::vector<VolumeSpot>* out, char (&why)[DRIVE_WHY_BYTES]) {
    out->clear();
    if (looks_like_volume(disk, 0)) {
        out->push_back({0, disk.size});
        return 0;
    }
    char fault[DRIVE_WHY_BYTES] = "";
    bool found = false;
    if (!disk.floppy) {
        const bool pc98_first = disk.sector_bytes != 0;
        found = !pc98_first && mbr_volumes(disk, looks_like_volume, out, fault);
        found = found || (disk.heads != 0 &&
                          pc98_volumes(disk, {disk.sector_bytes, disk.heads, disk.sectors},
                                       looks_like_volume, out, fault));
        for (const Geometry& g : RAW_GEOMETRIES)
            found = found || pc98_volumes(disk, g, looks_like_volume, out, fault);
        found = found || (pc98_first && mbr_volumes(disk, looks_like_volume, out, fault));
    }
    if (found && fault[0] != '\0') {
        std::snprintf(why, sizeof why, "%s", fault);
        return 1;
    }
    if (found)
        return 0;
    std::snprintf(why, sizeof why, "%s image: no FAT volume found on it", disk.format);
    return -1;
}

int find_file_volume(int fd, uint64_t file_size, int index,
                     bool (*looks_like_volume)(const DiskMap&, uint64_t), DiskMap* disk,
                     VolumeSpot* spot, int* count, char (&why)[DRIVE_WHY_BYTES]) {
    DiskMap map;
    const int r = read_disk_map(fd, file_size, 0, looks_like_volume, &map, why);
    if (r != 0)
        return r;
    // A raw disk without a volume is no disk image: another kind may know the file.
    const bool raw = std::strcmp(map.format, RAW_DISK_CONTAINER.name) == 0;
    const int disks = map.disks;
    int seen = 0;
    bool found = false;
    for (int k = 0; k < disks; ++k) {
        std::vector<VolumeSpot> spots;
        char fault[DRIVE_WHY_BYTES] = "";
        // A later disk of a file that is broken is left out; the others still open.
        if ((k > 0 && read_disk_map(fd, file_size, k, looks_like_volume, &map, why) != 0) ||
            find_volumes(map, looks_like_volume, &spots, fault) < 0) {
            std::snprintf(why, sizeof why, "%s", fault);
            continue;
        }
        // A partition table that lets partitions overlap: its volumes are only read.
        if (fault[0] != '\0' && map.read_only_why[0] == '\0')
            std::snprintf(map.read_only_why, sizeof map.read_only_why, "%s", fault);
        const int n = static_cast<int>(spots.size());
        if (!found && index >= seen && index < seen + n) {
            *disk = map;
            *spot = spots[static_cast<size_t>(index - seen)];
            found = true;
        }
        seen += n;
    }
    *count = seen;
    if (seen == 0)
        return raw ? -1 : -2;
    return found ? 0 : -1;
}

bool disk_geometry(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                   uint32_t* sector_bytes, uint32_t* heads, uint32_t* sectors) {
    if (disk.heads != 0 && disk.sectors != 0 && disk.sector_bytes != 0) {
        *sector_bytes = disk.sector_bytes, *heads = disk.heads, *sectors = disk.sectors;
        return true;
    }
    std::vector<VolumeSpot> spots;
    char fault[DRIVE_WHY_BYTES];
    for (const Geometry& g : RAW_GEOMETRIES) {
        if (pc98_volumes(disk, g, looks_like_volume, &spots, fault)) {
            *sector_bytes = g.sector_bytes, *heads = g.heads, *sectors = g.sectors;
            return true;
        }
    }
    return false;
}

int disk_read(const DiskMap& disk, uint64_t offset, void* buffer, size_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    return for_range(
        disk, offset, n,
        [&](const DiskExtent& e, uint64_t within, size_t at, size_t len) {
            if (e.fill >= 0) {
                std::memset(p + at, e.fill, len);
                return 0;
            }
            // A file cut short after it was measured holds nothing past its end: a failure,
            // never zeros in place of the data.
            bool failed = false;
            size_t got = host_pread_full(disk.fd, p + at, len,
                                         static_cast<off_t>(e.file_offset + within), &failed);
            return failed || got != len ? -1 : 0;
        },
        [](size_t, size_t) { return -1; });
}

int disk_write(const DiskMap& disk, uint64_t offset, const void* buffer, size_t n) {
    auto missing = [](size_t, size_t) { return -1; };
    // The filled runs of the range get their room first, in one step.
    std::vector<DiskExtent*> filled;
    if (for_range(
            disk, offset, n,
            [&](DiskExtent& e, uint64_t, size_t, size_t) {
                if (e.fill >= 0)
                    filled.push_back(&e);
                return 0;
            },
            missing) != 0)
        return -1;
    if (!filled.empty() &&
        (!disk.give_room || disk.give_room(disk, filled.data(), filled.size()) != 0))
        return -1;
    const auto* p = static_cast<const uint8_t*>(buffer);
    return for_range(
        disk, offset, n,
        [&](DiskExtent& e, uint64_t within, size_t at, size_t len) {
            if (e.fill >= 0)
                return -1;
            return disk_file_write(disk, e.file_offset + within, offset + at, p + at, len);
        },
        missing);
}

namespace {
DiskWriteWatch write_watch = nullptr;
} // namespace

int disk_file_write(const DiskMap& disk, uint64_t file_offset, uint64_t disk_offset,
                    const void* buffer, size_t n) {
    if (write_watch)
        write_watch(file_offset, disk_offset, buffer, n);
    return write_all(disk.fd, buffer, n, static_cast<off_t>(file_offset)) ? 0 : -1;
}

int disk_sync(const DiskMap& disk) {
    if (write_watch)
        write_watch(0, NOT_ON_DISK, nullptr, 0);
    return fdatasync(disk.fd) == 0 ? 0 : -1;
}

void disk_watch_writes(DiskWriteWatch watch) {
    write_watch = watch;
}

// The tables of the containers above: how each is read, and how a disk is written into a new
// file of it.
namespace {
constexpr uint64_t FDI_WRITTEN_HEADER_BYTES = 4096; // the header as the emulators write it

int raw_floppy_read(int, uint64_t file_size, int, DiskMap* out, char (&)[DRIVE_WHY_BYTES]) {
    return read_raw_floppy(file_size, out) ? 0 : -1;
}

int raw_disk_read(int, uint64_t file_size, int, DiskMap* out, char (&)[DRIVE_WHY_BYTES]) {
    return raw_disk(file_size, out) ? 0 : -1;
}

int fdi_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    return read_fdi_hdi(fd, file_size, out, why);
}

int nhd_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    return read_nhd(fd, file_size, out, why);
}

int d88_read(int fd, uint64_t file_size, int disk, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    return read_d88(fd, file_size, disk, out, why);
}

int raw_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    return write_linear(fd, {"a raw image", false, nullptr, 0, nullptr, 0}, disks[0], source, why);
}

// The disk type word of an FDI header: the floppy's kind by its size, 0 for a hard disk.
uint32_t fdi_type(const DiskShape& disk) {
    if (!disk.floppy)
        return 0;
    switch (disk.bytes) {
    case 1474560:
        return 0x30;
    case 737280:
        return 0x10;
    case 655360:
        return 0x70;
    default:
        return 0x90;
    }
}

int fdi_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    uint8_t h[FDI_WRITTEN_HEADER_BYTES] = {};
    put_le32(h + 4, fdi_type(d));
    put_le32(h + 8, FDI_WRITTEN_HEADER_BYTES);
    put_le32(h + 12, static_cast<uint32_t>(d.bytes));
    put_le32(h + 16, d.sector_bytes);
    put_le32(h + 20, d.sectors);
    put_le32(h + 24, d.heads);
    put_le32(h + 28, d.cylinders);
    return write_linear(fd, {d.floppy ? "FDI" : "HDI", true, h, sizeof h, nullptr, 0}, d, source,
                        why);
}

int nhd_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    uint8_t h[NHD_HEADER_BYTES] = {};
    std::memcpy(h, NHD_MAGIC, sizeof NHD_MAGIC);
    put_le32(h + 0x110, NHD_HEADER_BYTES);
    put_le32(h + 0x114, d.cylinders);
    put_le16(h + 0x118, d.heads);
    put_le16(h + 0x11A, d.sectors);
    put_le16(h + 0x11C, d.sector_bytes);
    return write_linear(fd, {"NHD", true, h, sizeof h, nullptr, 0}, d, source, why);
}

// The media type of a D88 disk of a shape that does not carry one: 2DD for the 640K and 720K
// floppies, else 2HD.
uint8_t d88_media(const DiskShape& d) {
    if (d.media != 0)
        return d.media;
    return d.bytes == 655360 || d.bytes == 737280 ? 0x10 : 0x20;
}

// Each disk: its header, then its tracks in table order, each sector after its 16-byte header;
// the header goes last, once the track offsets and the disk's size are known.
int d88_write(int fd, const DiskShape* disks, int count, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    uint64_t base = 0, from = 0;
    for (int k = 0; k < count; ++k) {
        const DiskShape& d = disks[k];
        std::vector<std::vector<size_t>> tracks;
        if (!group_tracks(d, D88_TRACKS, D88_MAX_SECTORS, "D88", &tracks, why))
            return -1;
        uint8_t h[D88_HEADER_BYTES] = {};
        h[0x1B] = d88_media(d);
        uint64_t at = D88_HEADER_BYTES;
        std::vector<uint8_t> track;
        for (size_t t = 0; t < tracks.size(); ++t) {
            if (tracks[t].empty())
                continue;
            put_le32(h + 0x20 + 4 * t, static_cast<uint32_t>(at));
            track.clear();
            for (size_t i : tracks[t]) {
                const DiskSector& s = d.ids[i];
                uint8_t sh[D88_SECTOR_HEADER_BYTES] = {s.c, s.h, s.r, s.n};
                put_le16(sh + 4, static_cast<uint32_t>(tracks[t].size()));
                put_le16(sh + 14, s.bytes);
                track.insert(track.end(), sh, sh + sizeof sh);
                track.resize(track.size() + s.bytes);
                if (source.read(source.context, from, &track[track.size() - s.bytes], s.bytes) !=
                    0) {
                    std::snprintf(why, sizeof why, "the disk's sectors cannot be read");
                    return -1;
                }
                from += s.bytes;
            }
            if (!write_all(fd, track.data(), track.size(), static_cast<off_t>(base + at))) {
                std::snprintf(why, sizeof why, "%s", std::strerror(errno));
                return -1;
            }
            at += track.size();
        }
        put_le32(h + 0x1C, static_cast<uint32_t>(at));
        if (!write_all(fd, h, sizeof h, static_cast<off_t>(base))) {
            std::snprintf(why, sizeof why, "%s", std::strerror(errno));
            return -1;
        }
        base += at;
    }
    return 0;
}
} // namespace

const DiskContainer RAW_FLOPPY_CONTAINER = {
    .name = "raw floppy",
    .floppy_names = ".hdm .img",
    .hard_names = "",
    .read = raw_floppy_read,
    .write = raw_write,
};

const DiskContainer RAW_DISK_CONTAINER = {
    .name = "raw disk",
    .floppy_names = "",
    .hard_names = ".img",
    .read = raw_disk_read,
    .write = raw_write,
};

const DiskContainer FDI_CONTAINER = {
    .name = "FDI",
    .floppy_names = ".fdi",
    .hard_names = ".hdi",
    .read = fdi_read,
    .write = fdi_write,
};

const DiskContainer NHD_CONTAINER = {
    .name = "NHD",
    .floppy_names = "",
    .hard_names = ".nhd",
    .read = nhd_read,
    .write = nhd_write,
};

const DiskContainer D88_CONTAINER = {
    .name = "D88",
    .floppy_names = ".d88 .d98",
    .hard_names = "",
    .read = d88_read,
    .write = d88_write,
};
