// What the containers of disk images share: the list they are tried in, exact reads of the
// file, disks stored whole, the volume's sectors on a disk kept sector by sector, and the
// writing of a new file's data.
#include "platform/dos/image/disk_container.h"
#include "platform/dos/host_io.h"
#include "platform/dos/le_bytes.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

const DiskContainer* const DISK_CONTAINERS[] = {
    &NHD_CONTAINER, &NFD_CONTAINER, &FDD_CONTAINER,        &HDD_CONTAINER,      &D88_CONTAINER,
    &FDI_CONTAINER, &VHD_CONTAINER, &RAW_FLOPPY_CONTAINER, &RAW_DISK_CONTAINER,
};
const size_t DISK_CONTAINER_COUNT = sizeof DISK_CONTAINERS / sizeof DISK_CONTAINERS[0];

namespace {
constexpr size_t COPY_BLOCK = 65536;

// True when the sectors of size `bytes` from `ids[first]` on begin with a boot sector whose BPB
// gives that very size.
bool volume_begins(const DiskMap& disk, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                   uint32_t bytes) {
    uint8_t bpb[13];
    return looks_like_volume(disk, 0) && disk_read(disk, 0, bpb, sizeof bpb) == 0 &&
           le16(bpb + 11) == bytes;
}

// The extents of the sectors of size `bytes` from `ids[first]` on, a run of stored sectors
// that follow each other in the file made one extent.
void map_sectors_of(DiskMap* out, size_t first, uint32_t bytes) {
    out->extents.clear();
    uint64_t at = 0;
    for (size_t i = first; i < out->ids.size(); ++i) {
        const DiskSector& s = out->ids[i];
        if (s.bytes != bytes)
            continue;
        DiskExtent* last = out->extents.empty() ? nullptr : &out->extents.back();
        if (last && s.fill < 0 && last->fill < 0 &&
            last->file_offset + last->length == s.file_offset)
            last->length += s.bytes;
        else
            out->extents.push_back({at, s.file_offset, s.bytes, s.fill, s.entry});
        at += s.bytes;
    }
    out->size = out->stored = at;
}
} // namespace

bool is_sector_size(uint64_t n) {
    return n >= 128 && n <= 4096 && (n & (n - 1)) == 0;
}

bool read_exact(int fd, uint64_t offset, void* buffer, size_t n) {
    bool failed = false;
    return host_pread_full(fd, buffer, n, static_cast<off_t>(offset), &failed) == n && !failed;
}

void linear_map(DiskMap* out, uint64_t start, uint64_t size, uint64_t file_size) {
    out->size = size;
    out->stored = file_size > start ? std::min(size, file_size - start) : 0;
    out->extents.clear();
    if (out->stored > 0)
        out->extents.push_back({0, start, out->stored});
    if (out->stored < size && out->read_only_why[0] == '\0')
        std::snprintf(out->read_only_why, sizeof out->read_only_why,
                      "%s image: its disk runs past the end of the file", out->format);
}

void set_geometry(DiskMap* out, uint32_t sector_bytes, uint32_t heads, uint32_t sectors) {
    out->sector_bytes = sector_bytes;
    out->heads = heads;
    out->sectors = sectors;
}

int map_sector_ids(DiskMap* out, bool (*looks_like_volume)(const DiskMap&, uint64_t),
                   char (&why)[DRIVE_WHY_BYTES]) {
    const std::vector<DiskSector>& ids = out->ids;
    if (ids.empty()) {
        std::snprintf(why, sizeof why, "%s image: no formatted track", out->format);
        return -2;
    }
    size_t first = 0;
    uint32_t bytes = ids[0].bytes;
    const bool one_size =
        std::all_of(ids.begin(), ids.end(), [&](const DiskSector& s) { return s.bytes == bytes; });
    if (!one_size) {
        // The boot sector is the first sector of the size its BPB gives.
        bool found = false;
        for (size_t i = 0; i < ids.size() && !found; ++i) {
            const bool first_of_size =
                std::none_of(ids.begin(), ids.begin() + static_cast<long>(i),
                             [&](const DiskSector& s) { return s.bytes == ids[i].bytes; });
            if (!first_of_size)
                continue;
            map_sectors_of(out, i, ids[i].bytes);
            found = volume_begins(*out, looks_like_volume, ids[i].bytes);
            if (found)
                first = i, bytes = ids[i].bytes;
        }
        if (!found) {
            std::snprintf(why, sizeof why,
                          "%s image: sectors of different sizes, none of them a volume's",
                          out->format);
            return -2;
        }
    }
    map_sectors_of(out, first, bytes);
    uint32_t per_track = 0;
    for (size_t i = first; i < ids.size() && ids[i].track == ids[first].track; ++i)
        per_track += ids[i].bytes == bytes ? 1 : 0;
    set_geometry(out, bytes, 2, per_track);
    for (size_t i = first; i < ids.size(); ++i) {
        if (ids[i].bytes == bytes && ids[i].unreadable && out->read_only_why[0] == '\0')
            std::snprintf(out->read_only_why, sizeof out->read_only_why,
                          "%s image: sector C%u H%u R%u is marked as not readable as data",
                          out->format, ids[i].c, ids[i].h, ids[i].r);
    }
    return 0;
}

std::vector<DiskSector> uniform_ids(uint32_t cylinders, uint32_t heads, uint32_t sectors,
                                    uint32_t sector_bytes) {
    std::vector<DiskSector> ids;
    const int n = size_code(sector_bytes);
    for (uint32_t c = 0; c < cylinders; ++c)
        for (uint32_t h = 0; h < heads; ++h)
            for (uint32_t r = 1; r <= sectors; ++r)
                ids.push_back({c * heads + h, static_cast<uint8_t>(c), static_cast<uint8_t>(h),
                               static_cast<uint8_t>(r), static_cast<uint8_t>(n < 0 ? 0 : n),
                               sector_bytes, 0});
    return ids;
}

int size_code(uint32_t bytes) {
    for (int n = 0; n <= 7; ++n)
        if (128u << n == bytes)
            return n;
    return -1;
}

int copy_source(int fd, uint64_t at, const DiskSource& source, uint64_t from, uint64_t n) {
    // The file is new: a block of zeros is left a hole, and the size set at the end.
    std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(n, COPY_BLOCK)));
    for (uint64_t done = 0; done < n;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(block.size(), n - done));
        if (source.read(source.context, from + done, block.data(), part) != 0)
            return -1;
        const bool zeros = std::all_of(block.begin(), block.begin() + static_cast<long>(part),
                                       [](uint8_t b) { return b == 0; });
        if (!zeros && !write_all(fd, block.data(), part, static_cast<off_t>(at + done)))
            return -1;
        done += part;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    const uint64_t end = at + n;
    return static_cast<uint64_t>(st.st_size) >= end || ftruncate(fd, static_cast<off_t>(end)) == 0
               ? 0
               : -1;
}

int write_linear(int fd, const LinearLayout& layout, const DiskShape& disk,
                 const DiskSource& source, char (&why)[DRIVE_WHY_BYTES]) {
    const bool mixed = std::any_of(disk.ids.begin(), disk.ids.end(), [&](const DiskSector& s) {
        return s.bytes != disk.ids[0].bytes;
    });
    if (mixed || disk.sector_bytes == 0) {
        std::snprintf(why, sizeof why, "%s: %s holds only sectors of one size in tracks alike",
                      mixed ? "sectors of different sizes" : "tracks of different shapes",
                      layout.format);
        return -1;
    }
    const uint64_t whole =
        static_cast<uint64_t>(disk.sector_bytes) * disk.heads * disk.sectors * disk.cylinders;
    if (layout.geometry && disk.heads == 0) {
        std::snprintf(why, sizeof why, "%s needs the disk's geometry, which is not known",
                      layout.format);
        return -1;
    }
    if (layout.geometry && (whole != disk.bytes || whole == 0)) {
        std::snprintf(why, sizeof why, "%s holds only whole cylinders, the disk is not",
                      layout.format);
        return -1;
    }
    errno = 0;
    const uint64_t data_at = layout.header_bytes;
    const bool ok = (!layout.header || write_all(fd, layout.header, layout.header_bytes, 0)) &&
                    copy_source(fd, data_at, source, 0, disk.bytes) == 0 &&
                    (!layout.trailer || write_all(fd, layout.trailer, layout.trailer_bytes,
                                                  static_cast<off_t>(data_at + disk.bytes)));
    if (!ok)
        std::snprintf(why, sizeof why, "%s",
                      errno ? std::strerror(errno) : "the disk's sectors cannot be read");
    return ok ? 0 : -1;
}

bool group_tracks(const DiskShape& disk, uint32_t max_tracks, uint32_t max_per_track,
                  const char* format, std::vector<std::vector<size_t>>* tracks,
                  char (&why)[DRIVE_WHY_BYTES]) {
    tracks->assign(max_tracks, {});
    uint32_t last = 0;
    for (size_t i = 0; i < disk.ids.size(); ++i) {
        const DiskSector& s = disk.ids[i];
        if (s.track >= max_tracks) {
            std::snprintf(why, sizeof why, "%s holds %u tracks, the disk has more", format,
                          max_tracks);
            return false;
        }
        if (s.track < last || (*tracks)[s.track].size() >= max_per_track) {
            std::snprintf(why, sizeof why, "%s holds %u sectors a track, the disk has more", format,
                          max_per_track);
            return false;
        }
        last = s.track;
        (*tracks)[s.track].push_back(i);
    }
    return true;
}
