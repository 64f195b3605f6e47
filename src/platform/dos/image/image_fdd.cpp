// The FDD container of floppy images: a header of 0xC3FC bytes (the signature "VFD1.00", a
// comment, the write-protect word, a map of 160 tracks of 26 sectors of 12 bytes each: C, H,
// R, N, the fill byte, the deleted-data and density flags, and where the sector's data lie),
// then the data of the sectors in any order. A sector that held a single byte throughout is
// stored as that fill byte in its map entry alone; written to, it gets room at the end of the
// file, its data synced there before its map entry points at them (the filled sectors of one
// write together, with one sync).
#include "platform/dos/image/disk_container.h"
#include "platform/dos/le_bytes.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr char FDD_MAGIC[] = "VFD1.00";
constexpr uint64_t HEADER_BYTES = 0xC3FC;
constexpr uint64_t MAP = 0xDC;
constexpr uint64_t ENTRY_BYTES = 12;
constexpr uint32_t TRACKS = 160, SECTORS = 26;
constexpr uint8_t UNUSED = 0xFF; // the track byte of an unused entry, the fill byte of a stored one

// Filled sectors about to be written: their bytes stored at the end of the file, one after
// another, and synced; then each one's map entry pointed at them (stored, no fill byte). Each
// entry is checked to be the one its sector was read from.
int give_room(const DiskMap& disk, DiskExtent* const* runs, size_t count) {
    struct stat st;
    if (fstat(disk.fd, &st) != 0)
        return -1;
    const uint64_t end = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < count; ++i) {
        const DiskExtent& run = *runs[i];
        uint8_t e[ENTRY_BYTES];
        if (run.fill < 0 || !read_exact(disk.fd, run.entry, e, sizeof e) || e[4] != run.fill)
            return -1;
        data.resize(data.size() + run.length, static_cast<uint8_t>(run.fill));
    }
    if (end > 0xFFFFFFFFull - data.size() ||
        disk_file_write(disk, end, NOT_ON_DISK, data.data(), data.size()) != 0 ||
        disk_sync(disk) != 0)
        return -1;
    uint64_t at = end;
    for (size_t i = 0; i < count; ++i) {
        DiskExtent& run = *runs[i];
        uint8_t e[ENTRY_BYTES];
        if (!read_exact(disk.fd, run.entry, e, sizeof e))
            return -1;
        e[4] = UNUSED;
        put_le32(e + 8, static_cast<uint32_t>(at));
        if (disk_file_write(disk, run.entry, NOT_ON_DISK, e, sizeof e) != 0)
            return -1;
        run.fill = -1;
        run.file_offset = at;
        at += run.length;
    }
    return 0;
}

// Two stored sectors that share bytes of the file read well enough, but a write to one
// changes the other: the disk is noted as one to read only.
void note_overlap(const std::vector<DiskSector>& ids, DiskMap* out) {
    std::vector<const DiskSector*> stored;
    for (const DiskSector& s : ids)
        if (s.fill < 0)
            stored.push_back(&s);
    std::sort(stored.begin(), stored.end(), [](const DiskSector* a, const DiskSector* b) {
        return a->file_offset < b->file_offset;
    });
    for (size_t i = 1; i < stored.size(); ++i) {
        const DiskSector& a = *stored[i - 1];
        const DiskSector& b = *stored[i];
        if (b.file_offset < a.file_offset + a.bytes) {
            std::snprintf(out->read_only_why, sizeof out->read_only_why,
                          "FDD image: sectors C%u H%u R%u and C%u H%u R%u overlap", a.c, a.h, a.r,
                          b.c, b.h, b.r);
            return;
        }
    }
}

int fdd_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t magic[sizeof FDD_MAGIC - 1];
    if (file_size < sizeof magic || !read_exact(fd, 0, magic, sizeof magic) ||
        std::memcmp(magic, FDD_MAGIC, 3) != 0)
        return -1;
    std::vector<uint8_t> h(HEADER_BYTES);
    if (file_size < HEADER_BYTES || !read_exact(fd, 0, h.data(), h.size())) {
        std::snprintf(why, sizeof why, "FDD image: cut short in its header");
        return -2;
    }
    out->format = "FDD";
    out->floppy = true;
    out->write_protected = le16(&h[0x88]) != 0;
    for (uint32_t i = 0; i < TRACKS * SECTORS; ++i) {
        const uint64_t entry = MAP + i * ENTRY_BYTES;
        const uint8_t* e = &h[entry];
        if (e[0] == UNUSED)
            continue;
        if (e[3] > 7) {
            std::snprintf(why, sizeof why, "FDD image: a sector's size is not a floppy's");
            return -2;
        }
        const uint64_t offset = le32(e + 8);
        const uint32_t bytes = 128u << e[3];
        const bool stored = e[4] == UNUSED;
        if (stored && (offset < HEADER_BYTES || offset > file_size || file_size - offset < bytes)) {
            std::snprintf(why, sizeof why, "FDD image: sector C%u H%u R%u lies %s", e[0], e[1],
                          e[2],
                          offset < HEADER_BYTES ? "inside its header" : "past the end of the file");
            return -2;
        }
        DiskSector s{e[0] * 2u + (e[1] & 1), e[0], e[1], e[2], e[3], bytes, offset};
        if (!stored)
            s.fill = e[4], s.file_offset = 0;
        s.entry = entry;
        s.unreadable = e[5] != 0;
        out->ids.push_back(s);
    }
    note_overlap(out->ids, out);
    std::stable_sort(out->ids.begin(), out->ids.end(),
                     [](const DiskSector& a, const DiskSector& b) {
                         return a.track != b.track ? a.track < b.track : a.r < b.r;
                     });
    out->give_room = give_room;
    return 0;
}

// Every sector stored, in order after the header, its map entry at its track's place.
int fdd_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    std::vector<std::vector<size_t>> tracks;
    if (!group_tracks(d, TRACKS, SECTORS, "FDD", &tracks, why))
        return -1;
    std::vector<uint8_t> h(HEADER_BYTES, 0);
    std::memcpy(h.data(), FDD_MAGIC, sizeof FDD_MAGIC - 1);
    put_le16(&h[0x8A], 0xFFFF); // no special read
    const bool high_density = d.bytes != 655360 && d.bytes != 737280;
    uint64_t data = HEADER_BYTES;
    for (uint32_t t = 0; t < TRACKS; ++t) {
        for (uint32_t k = 0; k < SECTORS; ++k) {
            uint8_t* e = &h[MAP + (t * SECTORS + k) * ENTRY_BYTES];
            if (k >= tracks[t].size()) {
                std::memset(e, UNUSED, ENTRY_BYTES);
                continue;
            }
            const DiskSector& s = d.ids[tracks[t][k]];
            e[0] = s.c, e[1] = s.h, e[2] = s.r, e[3] = s.n;
            e[4] = UNUSED;
            e[6] = 1; // MFM
            e[7] = high_density ? 1 : 0;
            put_le32(e + 8, static_cast<uint32_t>(data));
            data += s.bytes;
        }
    }
    errno = 0;
    if (!write_all(fd, h.data(), h.size(), 0) ||
        copy_source(fd, HEADER_BYTES, source, 0, d.bytes) != 0) {
        std::snprintf(why, sizeof why, "%s",
                      errno ? std::strerror(errno) : "the disk's sectors cannot be read");
        return -1;
    }
    return 0;
}
} // namespace

const DiskContainer FDD_CONTAINER = {
    .name = "FDD",
    .floppy_names = ".fdd",
    .hard_names = "",
    .read = fdd_read,
    .write = fdd_write,
};
