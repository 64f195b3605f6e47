// Disk image containers and partition tables: which bytes of the file are which bytes of the
// disk, and where the volumes lie on it. Every number read from the file is checked against
// the file's size before it is used, so no offset leads outside the file.
#include "platform/dos/image/image_disk.h"
#include "platform/dos/host_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {
constexpr uint64_t FDI_HEADER_BYTES = 32;
constexpr uint64_t D88_HEADER_BYTES = 0x2B0;
constexpr uint64_t D88_OLD_HEADER_BYTES = 0x2A0;
constexpr int D88_TRACKS = 164;
constexpr int D88_MAX_SECTORS = 64; // per track
constexpr uint64_t D88_SECTOR_HEADER_BYTES = 16;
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

uint32_t le16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool is_sector_size(uint64_t n) {
    return n >= 128 && n <= 4096 && (n & (n - 1)) == 0;
}

// Reads exactly `n` bytes of the file at `offset`. false on a short read or an error.
bool read_file(int fd, uint64_t offset, void* buffer, size_t n) {
    bool failed = false;
    return host_pread_full(fd, buffer, n, static_cast<off_t>(offset), &failed) == n && !failed;
}

// A disk stored whole from `start` of the file, of which the file holds what it holds.
void linear_map(DiskMap* out, uint64_t start, uint64_t size, uint64_t file_size) {
    out->size = size;
    out->stored = file_size > start ? std::min(size, file_size - start) : 0;
    out->extents.clear();
    if (out->stored > 0)
        out->extents.push_back({0, start, out->stored});
}

void set_geometry(DiskMap* out, uint32_t sector_bytes, uint32_t heads, uint32_t sectors) {
    out->sector_bytes = sector_bytes;
    out->heads = heads;
    out->sectors = sectors;
}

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
// with each other and with the file.
bool read_fdi_hdi(int fd, uint64_t file_size, DiskMap* out) {
    uint8_t h[FDI_HEADER_BYTES];
    if (file_size < FDI_HEADER_BYTES || !read_file(fd, 0, h, sizeof h))
        return false;
    const uint64_t header = le32(h + 8), data = le32(h + 12), sector = le32(h + 16);
    const uint64_t sectors = le32(h + 20), heads = le32(h + 24), cylinders = le32(h + 28);
    if (le32(h) != 0 || header < FDI_HEADER_BYTES || header > file_size ||
        !is_sector_size(sector) || sectors == 0 || sectors > 255 || heads == 0 || heads > 255 ||
        cylinders == 0 || cylinders > 65535 || data != sector * sectors * heads * cylinders ||
        data == 0)
        return false;
    linear_map(out, header, data, file_size);
    set_geometry(out, static_cast<uint32_t>(sector), static_cast<uint32_t>(heads),
                 static_cast<uint32_t>(sectors));
    // The same header serves floppies and hard disks: a floppy has a floppy's size.
    out->floppy = std::any_of(std::begin(FLOPPY_SIZES), std::end(FLOPPY_SIZES),
                              [&](const FloppySize& f) { return f.bytes == data; });
    out->format = out->floppy ? "FDI" : "HDI";
    return true;
}

// NHD: the magic, a comment, then the header size, cylinders, heads, sectors per track and the
// sector size. The two descriptions of the header in circulation place the sector size one
// word apart; the one that agrees with the file's size is taken.
bool read_nhd(int fd, uint64_t file_size, DiskMap* out) {
    uint8_t h[NHD_HEADER_BYTES];
    if (file_size < NHD_HEADER_BYTES || !read_file(fd, 0, h, sizeof h) ||
        std::memcmp(h, NHD_MAGIC, sizeof NHD_MAGIC) != 0)
        return false;
    const uint64_t header = le32(h + 0x110), cylinders = le32(h + 0x114), heads = le16(h + 0x118);
    if (header < NHD_HEADER_BYTES || header > file_size || cylinders == 0 || heads == 0)
        return false;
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
        out->format = "NHD";
        return true;
    }
    // The magic is there but no layout fits the file: an NHD image cut short or broken.
    out->format = "NHD";
    out->size = 0;
    return true;
}

struct D88Sector {
    uint32_t track;
    uint32_t record;
    uint64_t file_offset;
    uint32_t bytes;
};

// The sectors of one D88 track from `offset`, each header and its data inside `end`.
bool read_d88_track(int fd, uint32_t track, uint64_t offset, uint64_t end,
                    std::vector<D88Sector>& out) {
    uint32_t count = 0;
    for (uint32_t i = 0; count == 0 || i < count; ++i) {
        uint8_t s[D88_SECTOR_HEADER_BYTES];
        if (offset + D88_SECTOR_HEADER_BYTES > end || !read_file(fd, offset, s, sizeof s))
            return false;
        const uint32_t bytes = le16(s + 14);
        if (count == 0)
            count = le16(s + 4);
        if (count == 0 || count > D88_MAX_SECTORS || bytes == 0 ||
            offset + D88_SECTOR_HEADER_BYTES + bytes > end)
            return false;
        out.push_back({track, s[2], offset + D88_SECTOR_HEADER_BYTES, bytes});
        offset += D88_SECTOR_HEADER_BYTES + bytes;
    }
    return true;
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
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].begin < header) {
            std::snprintf(out->fault, sizeof out->fault, "D88 image: track %d overlaps the header",
                          spans[i].track);
            return;
        }
        if (i > 0 && spans[i].begin < spans[i - 1].end) {
            std::snprintf(out->fault, sizeof out->fault, "D88 image: tracks %d and %d overlap",
                          std::min(spans[i - 1].track, spans[i].track),
                          std::max(spans[i - 1].track, spans[i].track));
            return;
        }
    }
}

// D88: a 688-byte header (name, write-protect flag, media type, disk size, 164 track
// offsets); each track a run of sectors with a 16-byte header each. The disk is the sectors
// of the tracks in table order, each track's sectors in the order of their record numbers.
int read_d88(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[D88_HEADER_BYTES];
    if (file_size < D88_HEADER_BYTES || !read_file(fd, 0, h, sizeof h))
        return -1;
    const uint64_t disk_size = le32(h + 0x1C);
    const uint64_t first = le32(h + 0x20);
    const uint8_t media = h[0x1B];
    if ((first != D88_HEADER_BYTES && first != D88_OLD_HEADER_BYTES) || disk_size < first ||
        (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) ||
        h[0x10] != 0)
        return -1;
    out->format = "D88";
    out->floppy = true;
    out->write_protected = h[0x1A] != 0;
    const uint64_t end = std::min(disk_size, file_size);
    std::vector<D88Sector> sectors;
    std::vector<TrackSpan> spans;
    const int tracks = first == D88_HEADER_BYTES ? D88_TRACKS : D88_TRACKS - 4;
    for (int t = 0; t < tracks; ++t) {
        const uint64_t offset = le32(h + 0x20 + 4 * t);
        if (offset == 0)
            break;
        if (offset >= end) {
            std::snprintf(why, sizeof why, "D88 image: track %d lies past the end of the file", t);
            return -2;
        }
        if (!read_d88_track(fd, static_cast<uint32_t>(t), offset, end, sectors)) {
            std::snprintf(why, sizeof why, "D88 image: track %d is broken or cut short", t);
            return -2;
        }
        const D88Sector& last = sectors.back();
        spans.push_back({t, offset, last.file_offset + last.bytes});
    }
    note_d88_overlap(spans, first, out);
    if (sectors.empty()) {
        std::snprintf(why, sizeof why, "D88 image: no formatted track");
        return -2;
    }
    std::stable_sort(sectors.begin(), sectors.end(), [](const D88Sector& a, const D88Sector& b) {
        return a.track != b.track ? a.track < b.track : a.record < b.record;
    });
    const uint32_t size = sectors[0].bytes;
    uint64_t disk_offset = 0;
    out->extents.clear();
    for (const D88Sector& s : sectors) {
        if (s.bytes != size) {
            std::snprintf(why, sizeof why, "D88 image: sectors of different sizes");
            return -2;
        }
        out->extents.push_back({disk_offset, s.file_offset, s.bytes});
        disk_offset += s.bytes;
    }
    out->size = out->stored = disk_offset;
    uint32_t per_track = 0;
    while (per_track < sectors.size() && sectors[per_track].track == sectors[0].track)
        ++per_track;
    set_geometry(out, size, 2, per_track);
    return 0;
}

bool raw_disk(uint64_t file_size, DiskMap* out) {
    if (file_size < 512)
        return false;
    linear_map(out, 0, file_size, file_size);
    out->format = "raw disk";
    return true;
}

// Translates a disk range into the file's; calls `each(file offset, buffer offset, length)`
// for the stored parts and `missing(buffer offset, length)` for the rest.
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
        if (each(it->file_offset + within, done, part) != 0)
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

int read_disk_map(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    *out = DiskMap{};
    out->fd = fd;
    if (read_nhd(fd, file_size, out)) {
        if (out->size == 0) {
            std::snprintf(why, sizeof why, "NHD image: the geometry does not fit the file");
            return -2;
        }
        return 0;
    }
    const int d88 = read_d88(fd, file_size, out, why);
    if (d88 != -1)
        return d88;
    *out = DiskMap{};
    out->fd = fd;
    if (read_fdi_hdi(fd, file_size, out) || read_raw_floppy(file_size, out) ||
        raw_disk(file_size, out))
        return 0;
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

int disk_read(const DiskMap& disk, uint64_t offset, void* buffer, size_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    return for_range(
        disk, offset, n,
        [&](uint64_t file_offset, size_t at, size_t len) {
            // A file cut short after it was measured holds nothing past its end: a failure,
            // never zeros in place of the data.
            bool failed = false;
            size_t got =
                host_pread_full(disk.fd, p + at, len, static_cast<off_t>(file_offset), &failed);
            return failed || got != len ? -1 : 0;
        },
        [](size_t, size_t) { return -1; });
}

int disk_write(const DiskMap& disk, uint64_t offset, const void* buffer, size_t n) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return for_range(
        disk, offset, n,
        [&](uint64_t file_offset, size_t at, size_t len) {
            return host_pwrite_all(disk.fd, p + at, len, static_cast<off_t>(file_offset)) ? 0 : -1;
        },
        [](size_t, size_t) { return -1; });
}
