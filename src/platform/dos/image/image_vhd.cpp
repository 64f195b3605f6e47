// The fixed VHD container of hard-disk images: the disk whole, then a footer of 512 bytes
// (big-endian: the cookie "conectix", features, version, the data offset, a time stamp, the
// creator, the original and current size, the geometry, the disk type, and the one's
// complement of the sum of every other footer byte). Only a fixed disk is a disk stored whole:
// a dynamic or differencing one is refused by name. Writes to the disk never reach the footer,
// so its checksum stays right.
#include "platform/dos/image/disk_container.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/random.h>

namespace {
constexpr uint64_t FOOTER_BYTES = 512;
constexpr char COOKIE[] = "conectix";
constexpr uint32_t FIXED = 2, DYNAMIC = 3, DIFFERENCING = 4;
constexpr time_t EPOCH_2000 =
    946684800; // 2000-01-01 00:00:00 UTC, where the time stamp counts from

uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

void put_be(uint8_t* p, int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

// The one's complement of the sum of the footer's bytes, its checksum field left out.
uint32_t checksum(const uint8_t* f) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < FOOTER_BYTES; ++i)
        if (i < 64 || i >= 68)
            sum += f[i];
    return ~sum;
}

int vhd_read(int fd, uint64_t file_size, int, DiskMap* out, char (&why)[DRIVE_WHY_BYTES]) {
    uint8_t f[FOOTER_BYTES];
    if (file_size < FOOTER_BYTES || !read_exact(fd, file_size - FOOTER_BYTES, f, sizeof f) ||
        std::memcmp(f, COOKIE, sizeof COOKIE - 1) != 0)
        return -1;
    out->format = "VHD";
    const uint32_t type = static_cast<uint32_t>(be(f + 60, 4));
    const uint64_t size = be(f + 48, 8);
    if (checksum(f) != be(f + 64, 4)) {
        std::snprintf(why, sizeof why, "VHD image: the footer's checksum is wrong");
        return -2;
    }
    if (type == DYNAMIC || type == DIFFERENCING) {
        std::snprintf(why, sizeof why, "VHD image: a %s disk; only fixed ones are read",
                      type == DYNAMIC ? "dynamic" : "differencing");
        return -2;
    }
    if (type != FIXED || size == 0 || size % 512 != 0) {
        std::snprintf(why, sizeof why, "VHD image: the footer does not describe a fixed disk");
        return -2;
    }
    // A disk that reached into the footer would be written over it.
    if (size > file_size - FOOTER_BYTES) {
        std::snprintf(why, sizeof why, "VHD image: its disk runs into its footer");
        return -2;
    }
    linear_map(out, 0, size, file_size - FOOTER_BYTES);
    if (f[58] != 0 && f[59] != 0)
        set_geometry(out, 512, f[58], f[59]);
    return 0;
}

int vhd_write(int fd, const DiskShape* disks, int, const DiskSource& source,
              char (&why)[DRIVE_WHY_BYTES]) {
    const DiskShape& d = disks[0];
    if (d.sector_bytes != 512) {
        std::snprintf(why, sizeof why, "VHD holds only disks of 512-byte sectors");
        return -1;
    }
    uint8_t f[FOOTER_BYTES] = {};
    std::memcpy(f, COOKIE, sizeof COOKIE - 1);
    put_be(f + 8, 4, 2);        // features: the reserved bit, always set
    put_be(f + 12, 4, 0x10000); // version 1.0
    put_be(f + 16, 8, ~0ull);   // no data offset: a fixed disk
    const time_t now = std::time(nullptr);
    put_be(f + 24, 4, static_cast<uint64_t>(now > EPOCH_2000 ? now - EPOCH_2000 : 0));
    std::memcpy(f + 28, "jd  ", 4);
    put_be(f + 32, 4, 0x10000);
    std::memcpy(f + 36, "Wi2k", 4);
    put_be(f + 40, 8, d.bytes);
    put_be(f + 48, 8, d.bytes);
    put_be(f + 56, 2, d.cylinders > 65535 ? 65535 : d.cylinders);
    f[58] = static_cast<uint8_t>(d.heads > 255 ? 255 : d.heads);
    f[59] = static_cast<uint8_t>(d.sectors > 255 ? 255 : d.sectors);
    put_be(f + 60, 4, FIXED);
    // The disk's unique id; should the system give no random bytes, the time stands in.
    if (getrandom(f + 68, 16, 0) != 16)
        put_be(f + 68, 8, static_cast<uint64_t>(now));
    put_be(f + 64, 4, checksum(f));
    return write_linear(fd, {"VHD", false, nullptr, 0, f, sizeof f}, d, source, why);
}
} // namespace

const DiskContainer VHD_CONTAINER = {
    .name = "VHD",
    .floppy_names = "",
    .hard_names = ".vhd",
    .read = vhd_read,
    .write = vhd_write,
};
