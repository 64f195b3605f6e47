// The HDD container of hard-disk images: a header of 220 bytes (the signature "VHD1.00", a
// comment, the size in MB, the sector size, sectors per track, heads, cylinders and the count
// of sectors, little-endian), then the disk whole.
#include "platform/dos/image/disk_container.h"
#include "platform/dos/le_bytes.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char HDD_MAGIC[] = "VHD1.00"; // with its NUL: 8 bytes
constexpr uint64_t HEADER_BYTES = 0xDC;
constexpr uint64_t MIB = 1024 * 1024;

int hdd_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t h[HEADER_BYTES];
    if (file_size < sizeof HDD_MAGIC || !read_exact(fd, 0, h, sizeof HDD_MAGIC) ||
        std::memcmp(h, HDD_MAGIC, sizeof HDD_MAGIC) != 0)
        return -1;
    out->format = "HDD";
    if (file_size < HEADER_BYTES || !read_exact(fd, 0, h, sizeof h)) {
        std::snprintf(why, sizeof why, "HDD image: cut short in its header");
        return -2;
    }
    const uint64_t sector = le16(h + 0x8E), sectors = h[0x90], heads = h[0x91];
    const uint64_t cylinders = le16(h + 0x92), total = le32(h + 0x94);
    if (!is_sector_size(sector) || sectors == 0 || heads == 0 || cylinders == 0 ||
        total != cylinders * heads * sectors) {
        std::snprintf(why, sizeof why, "HDD image: its header's geometry does not add up");
        return -2;
    }
    linear_map(out, HEADER_BYTES, total * sector, file_size);
    set_geometry(out, static_cast<uint32_t>(sector), static_cast<uint32_t>(heads),
                 static_cast<uint32_t>(sectors));
    return 0;
}

int hdd_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    uint8_t h[HEADER_BYTES] = {};
    if (d.sectors > 255 || d.heads > 255 || d.cylinders > 65535) {
        std::snprintf(why, sizeof why, "HDD holds at most 65,535 cylinders of 255 heads");
        return -1;
    }
    std::memcpy(h, HDD_MAGIC, sizeof HDD_MAGIC);
    put_le16(h + 0x8C, static_cast<uint32_t>(d.bytes / MIB));
    put_le16(h + 0x8E, d.sector_bytes);
    h[0x90] = static_cast<uint8_t>(d.sectors);
    h[0x91] = static_cast<uint8_t>(d.heads);
    put_le16(h + 0x92, d.cylinders);
    put_le32(h + 0x94, d.cylinders * d.heads * d.sectors);
    return write_linear(fd, {"HDD", true, h, sizeof h, nullptr, 0}, d, source, why);
}
} // namespace

const DiskContainer HDD_CONTAINER = {
    .name = "HDD",
    .floppy_names = "",
    .hard_names = ".hdd",
    .read = hdd_read,
    .write = hdd_write,
};
