// The NFD container of floppy images, in its two revisions. r0: after a comment, the header
// size, the write-protect flag and the number of heads, a fixed table of 163 tracks of 26
// sector IDs (C, H, R, N, the density, the deleted-data mark, the results the floppy BIOS gave
// reading the sector); the data of the sectors follow the header in the order of the table.
// r1: a table of where each of 164 tracks' information lies; each track a count of sector IDs
// and of special reads, the IDs (with a count of extra reads of an unstable sector) and the
// special reads after them; the data follow the header track by track, each sector's data as
// many times as it was read, then the data of the track's special reads. New images are
// written as r0.
#include "platform/dos/image/disk_container.h"
#include "platform/dos/le_bytes.h"
#include "platform/write_all.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr char NFD_R0_MAGIC[] = "T98FDDIMAGE.R0"; // with its NUL: 15 bytes
constexpr char NFD_R1_MAGIC[] = "T98FDDIMAGE.R1";
constexpr uint64_t ID_BYTES = 16;
constexpr uint32_t R0_TRACKS = 163, R0_SECTORS = 26;
constexpr uint64_t R0_TABLE = 0x120;
constexpr uint64_t R0_HEADER_BYTES = R0_TABLE + R0_TRACKS * R0_SECTORS * ID_BYTES + 0x10;
constexpr uint32_t R1_TRACKS = 164;
constexpr uint64_t R1_TRACK_TABLE = 0x120;
constexpr uint64_t R1_FIXED_BYTES = 0x3C0;
constexpr uint32_t R1_MAX_IDS = 255;               // sector IDs or special reads on a track
constexpr uint64_t R1_MAX_SPECIAL_BYTES = 0x10000; // of one special read's data
constexpr uint8_t NO_SECTOR = 0xFF;                // r0: C of an unused table entry

void set_format(DiskMap* out, const uint8_t* h) {
    out->format = "NFD";
    out->floppy = true;
    out->write_protected = h[0x114] != 0;
}

// The sector of an ID of either revision, its data at `offset`. false when its size code is
// not a floppy's.
bool add_sector(const uint8_t* id, uint32_t track, uint64_t offset, DiskMap* out) {
    if (id[3] > 7)
        return false;
    DiskSector s{track, id[0], id[1], id[2], id[3], 128u << id[3], offset};
    s.unreadable = id[5] != 0 || id[6] != 0; // deleted data, or a read that was not good
    out->ids.push_back(s);
    return true;
}

int refuse(char (&why)[DRIVE_WHY_BYTES], const char* reason) {
    std::snprintf(why, sizeof why, "NFD image: %s", reason);
    return -2;
}

// The header size the file gives, which its data follow: after the fixed part of the header
// (`least` bytes) and inside the file. 0 or -2 with `why`.
int check_header(uint64_t header, uint64_t least, uint64_t file_size,
                 char (&why)[DRIVE_WHY_BYTES]) {
    if (header < least)
        return refuse(why, "its data begin inside its header");
    if (header > file_size)
        return refuse(why, "its header is longer than the file");
    return 0;
}

int read_r0(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    std::vector<uint8_t> h(R0_HEADER_BYTES);
    if (file_size < R0_HEADER_BYTES || !read_exact(fd, 0, h.data(), h.size()))
        return refuse(why, "cut short in its table of sectors");
    const uint64_t header = le32(&h[0x110]);
    if (check_header(header, R0_HEADER_BYTES, file_size, why) != 0)
        return -2;
    set_format(out, h.data());
    uint64_t offset = header;
    for (uint32_t t = 0; t < R0_TRACKS; ++t) {
        for (uint32_t k = 0; k < R0_SECTORS; ++k) {
            const uint8_t* id = &h[R0_TABLE + (t * R0_SECTORS + k) * ID_BYTES];
            if (id[0] == NO_SECTOR)
                continue;
            if (!add_sector(id, t, offset, out))
                return refuse(why, "a sector's size is not a floppy's");
            offset += out->ids.back().bytes;
            if (offset > file_size)
                return refuse(why, "the sectors' data run past the end of the file");
        }
    }
    return 0;
}

// The information of one r1 track at `at`, where it takes `*bytes` of the header: its sectors
// with their data from `*data` on, then its special reads, whose data only move `*data` on. 0,
// or -2 with `why`.
int read_r1_track(int fd, uint32_t t, uint64_t at, uint64_t header, uint64_t file_size,
                  uint64_t* data, uint64_t* bytes, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t head[ID_BYTES];
    if (at < R1_FIXED_BYTES || at + ID_BYTES > header || !read_exact(fd, at, head, sizeof head))
        return refuse(why, "a track's information lies outside its header");
    const uint32_t sectors = le16(head), specials = le16(head + 2);
    *bytes = ID_BYTES * (1ull + sectors + specials);
    if (sectors > R1_MAX_IDS || specials > R1_MAX_IDS || at + *bytes > header)
        return refuse(why, "a track's information lies outside its header");
    std::vector<uint8_t> ids(ID_BYTES * (sectors + specials));
    if (!ids.empty() && !read_exact(fd, at + ID_BYTES, ids.data(), ids.size()))
        return refuse(why, "its header cannot be read");
    for (uint32_t k = 0; k < sectors; ++k) {
        const uint8_t* id = &ids[k * ID_BYTES];
        if (!add_sector(id, t, *data, out))
            return refuse(why, "a sector's size is not a floppy's");
        // An unstable sector was read several times, each read's data kept.
        if (id[10] != 0)
            out->ids.back().unreadable = true;
        *data += out->ids.back().bytes * (1ull + id[10]);
    }
    for (uint32_t k = 0; k < specials; ++k) {
        const uint8_t* id = &ids[(sectors + k) * ID_BYTES];
        const uint64_t read_bytes = le32(id + 10);
        if (read_bytes > R1_MAX_SPECIAL_BYTES)
            return refuse(why, "a special read is larger than a track");
        *data += read_bytes * (1ull + id[9]);
    }
    if (*data > file_size)
        return refuse(why, "the sectors' data run past the end of the file");
    return 0;
}

// Where one track's information lies in the header.
struct TrackInfo {
    uint32_t track;
    uint64_t begin, end;
};

// Two tracks whose information shares bytes of the header are a table no writer makes: which
// sectors a track holds is then a guess, and the disk one to read only.
void note_shared_information(std::vector<TrackInfo> infos, DiskMap* out) {
    std::sort(infos.begin(), infos.end(),
              [](const TrackInfo& a, const TrackInfo& b) { return a.begin < b.begin; });
    for (size_t i = 1; i < infos.size() && out->read_only_why[0] == '\0'; ++i)
        if (infos[i].begin < infos[i - 1].end)
            std::snprintf(out->read_only_why, sizeof out->read_only_why,
                          "NFD image: the information of tracks %u and %u overlaps",
                          std::min(infos[i - 1].track, infos[i].track),
                          std::max(infos[i - 1].track, infos[i].track));
}

int read_r1(int fd, uint64_t file_size, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[R1_FIXED_BYTES];
    if (file_size < R1_FIXED_BYTES || !read_exact(fd, 0, h, sizeof h))
        return refuse(why, "cut short in its table of tracks");
    const uint64_t header = le32(h + 0x110);
    if (check_header(header, R1_FIXED_BYTES, file_size, why) != 0)
        return -2;
    set_format(out, h);
    uint64_t data = header;
    bool specials = false;
    std::vector<TrackInfo> infos;
    for (uint32_t t = 0; t < R1_TRACKS; ++t) {
        const uint64_t at = le32(h + R1_TRACK_TABLE + 4 * t);
        if (at == 0)
            continue;
        const uint64_t before = data;
        const size_t count = out->ids.size();
        uint64_t bytes = 0;
        if (read_r1_track(fd, t, at, header, file_size, &data, &bytes, out, why) != 0)
            return -2;
        infos.push_back({t, at, at + bytes});
        uint64_t sectors = 0;
        for (size_t i = count; i < out->ids.size(); ++i)
            sectors += out->ids[i].bytes;
        specials = specials || data - before > sectors;
    }
    note_shared_information(infos, out);
    // A sector written in place would leave the track's special reads as they were.
    if (specials && out->read_only_why[0] == '\0')
        std::snprintf(out->read_only_why, sizeof out->read_only_why,
                      "NFD image: a track holds special reads of its sectors");
    return 0;
}

int nfd_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t magic[sizeof NFD_R0_MAGIC];
    if (file_size < sizeof magic || !read_exact(fd, 0, magic, sizeof magic))
        return -1;
    int r = -1;
    if (std::memcmp(magic, NFD_R0_MAGIC, sizeof magic) == 0)
        r = read_r0(fd, file_size, out, why);
    else if (std::memcmp(magic, NFD_R1_MAGIC, sizeof magic) == 0)
        r = read_r1(fd, file_size, out, why);
    if (r != 0)
        return r;
    std::stable_sort(out->ids.begin(), out->ids.end(),
                     [](const DiskSector& a, const DiskSector& b) {
                         return a.track != b.track ? a.track < b.track : a.r < b.r;
                     });
    return 0;
}

// The byte the floppy BIOS addresses the drive by, as the r0 description asks it stored: by
// the floppy's kind.
uint8_t device_address(const DiskShape& d) {
    if (d.bytes == 1474560)
        return 0x30;
    if (d.bytes == 655360 || d.bytes == 737280)
        return 0x10;
    return 0x90;
}

// r0: the table of IDs in the header, every sector read good, the data in table order.
int nfd_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    std::vector<std::vector<size_t>> tracks;
    if (!group_tracks(d, R0_TRACKS, R0_SECTORS, "NFD", &tracks, why))
        return -1;
    std::vector<uint8_t> h(R0_HEADER_BYTES, 0);
    std::memcpy(h.data(), NFD_R0_MAGIC, sizeof NFD_R0_MAGIC);
    put_le32(&h[0x110], static_cast<uint32_t>(R0_HEADER_BYTES));
    h[0x115] = static_cast<uint8_t>(d.heads ? d.heads : 2);
    for (uint32_t t = 0; t < R0_TRACKS; ++t) {
        for (uint32_t k = 0; k < R0_SECTORS; ++k) {
            uint8_t* id = &h[R0_TABLE + (t * R0_SECTORS + k) * ID_BYTES];
            if (k >= tracks[t].size()) {
                id[0] = NO_SECTOR;
                continue;
            }
            const DiskSector& s = d.ids[tracks[t][k]];
            id[0] = s.c, id[1] = s.h, id[2] = s.r, id[3] = s.n;
            id[4] = 1;                                    // MFM
            id[7] = static_cast<uint8_t>((s.h & 1) << 2); // ST0 names the head
            id[10] = device_address(d);
        }
    }
    errno = 0;
    if (!write_all(fd, h.data(), h.size(), 0) ||
        copy_source(fd, R0_HEADER_BYTES, source, 0, d.bytes) != 0) {
        std::snprintf(why, sizeof why, "%s",
                      errno ? std::strerror(errno) : "the disk's sectors cannot be read");
        return -1;
    }
    return 0;
}
} // namespace

const DiskContainer NFD_CONTAINER = {
    .name = "NFD",
    .floppy_names = ".nfd",
    .hard_names = "",
    .read = nfd_read,
    .write = nfd_write,
};
