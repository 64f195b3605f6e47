// Disk space (36h) of host-directory drives: the free and total space of the host file system
// that holds the drive, as 16-bit figures.
#include "platform/dos/disk_space.h"
#include "platform/dos/drives.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_ops.h"

#include <algorithm>
#include <limits>
#include <sys/statvfs.h>

namespace {
constexpr uint64_t SECTOR_BYTES = 512;
constexpr uint64_t MAX_SECTORS_PER_CLUSTER = 64;
constexpr uint64_t MAX_CLUSTERS = 65535;

uint64_t saturating_product(uint64_t a, uint64_t b) {
    if (b != 0 && a > std::numeric_limits<uint64_t>::max() / b)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}
} // namespace

DosDiskFree disk_space_figures(uint64_t total_bytes, uint64_t avail_bytes) {
    uint64_t sectors = 1;
    while (sectors < MAX_SECTORS_PER_CLUSTER &&
           total_bytes / (SECTOR_BYTES * sectors) > MAX_CLUSTERS)
        sectors *= 2;
    const uint64_t cluster = SECTOR_BYTES * sectors;
    const uint64_t total = std::min(total_bytes / cluster, MAX_CLUSTERS);
    const uint64_t avail = std::min(avail_bytes / cluster, total);
    return DosDiskFree{static_cast<uint16_t>(avail), static_cast<uint16_t>(total),
                       static_cast<uint16_t>(SECTOR_BYTES), static_cast<uint16_t>(sectors)};
}

int host_disk_free(int drive, DosDiskFree* out) {
    UniqueFd dir(open_drive_current_dir(drive));
    struct statvfs fs;
    if (dir.get() < 0 || fstatvfs(dir.get(), &fs) != 0)
        return -1;
    *out = disk_space_figures(saturating_product(fs.f_blocks, fs.f_frsize),
                              saturating_product(fs.f_bavail, fs.f_frsize));
    return 0;
}
