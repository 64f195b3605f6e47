// Disk space (36h, 7303h) of host-directory drives: the free and total space of the host file
// system that holds the drive, as the 16-bit figures and as the 32-bit figures of the
// extended service.
#include "platform/dos/host/disk_space.h"
#include "platform/dos/drives.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_ops.h"

#include <algorithm>
#include <limits>
#include <sys/statvfs.h>

namespace {
constexpr uint64_t SECTOR_BYTES = 512;
constexpr uint64_t MAX_SECTORS_PER_CLUSTER = 64;
constexpr uint64_t MAX_CLUSTERS = 65535;
constexpr uint64_t MAX_EXT_CLUSTERS = 0xFFFFFFFF;
constexpr uint64_t MAX_EXT_CLUSTER_BYTES = 1ULL << 30; // a block size beyond it is not believed

uint64_t saturating_product(uint64_t a, uint64_t b) {
    if (b != 0 && a > std::numeric_limits<uint64_t>::max() / b)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

// The file system that holds the current directory of `drive`.
int drive_statvfs(int drive, struct statvfs* fs) {
    UniqueFd dir(open_drive_current_dir(drive));
    return dir.get() >= 0 && fstatvfs(dir.get(), fs) == 0 ? 0 : -1;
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

DosExtDiskFree ext_disk_space_figures(uint64_t total_bytes, uint64_t avail_bytes,
                                      uint64_t block_bytes) {
    uint64_t cluster = SECTOR_BYTES;
    while (cluster < block_bytes && cluster < MAX_EXT_CLUSTER_BYTES)
        cluster *= 2;
    while (total_bytes / cluster > MAX_EXT_CLUSTERS)
        cluster *= 2;
    const uint64_t total = total_bytes / cluster;
    const uint64_t avail = std::min(avail_bytes / cluster, total);
    return DosExtDiskFree{static_cast<uint32_t>(cluster / SECTOR_BYTES),
                          static_cast<uint32_t>(SECTOR_BYTES), static_cast<uint32_t>(avail),
                          static_cast<uint32_t>(total)};
}

int host_disk_free(int drive, DosDiskFree* out) {
    struct statvfs fs;
    if (drive_statvfs(drive, &fs) != 0)
        return -1;
    *out = disk_space_figures(saturating_product(fs.f_blocks, fs.f_frsize),
                              saturating_product(fs.f_bavail, fs.f_frsize));
    return 0;
}

int host_ext_disk_free(int drive, DosExtDiskFree* out) {
    struct statvfs fs;
    if (drive_statvfs(drive, &fs) != 0)
        return -1;
    *out = ext_disk_space_figures(saturating_product(fs.f_blocks, fs.f_frsize),
                                  saturating_product(fs.f_bavail, fs.f_frsize), fs.f_frsize);
    return 0;
}
