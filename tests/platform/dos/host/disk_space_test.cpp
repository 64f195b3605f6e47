// Disk space as the 16-bit figures carry it, as the 32-bit figures of the extended service
// carry it, and from a real drive against statvfs.
#include "platform/dos/dos.h"
#include "platform/dos/host/disk_space.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

namespace {
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr uint64_t GiB = 1024 * MiB;

struct SpaceCase {
    const char* what;
    uint64_t total_bytes;
    uint64_t avail_bytes;
    DosDiskFree figures; // avail clusters, total clusters, bytes per sector, sectors per cluster
};

void PrintTo(const SpaceCase& c, std::ostream* os) {
    *os << c.what;
}

class DiskSpace : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(DiskSpace, FiguresFitTheirFields) {
    const SpaceCase& c = GetParam();
    DosDiskFree f = disk_space_figures(c.total_bytes, c.avail_bytes);
    EXPECT_EQ(f.avail_clusters, c.figures.avail_clusters);
    EXPECT_EQ(f.total_clusters, c.figures.total_clusters);
    EXPECT_EQ(f.bytes_per_sector, c.figures.bytes_per_sector);
    EXPECT_EQ(f.sectors_per_cluster, c.figures.sectors_per_cluster);
}

const SpaceCase space_cases[] = {
    {"empty", 0, 0, {0, 0, 512, 1}},
    {"floppy", 1232 * KiB, 600 * KiB, {1200, 2464, 512, 1}},
    {"just_fits_one_sector", 65535 * 512, 512, {1, 65535, 512, 1}},
    {"one_sector_more", 65536 * 512, 0, {0, 32768, 512, 2}},
    {"smallest_cluster_that_fits", 100 * MiB, 50 * MiB, {25600, 51200, 512, 4}},
    {"largest_carried", 65535 * 32 * KiB, 65535 * 32 * KiB, {65535, 65535, 512, 64}},
    {"large_drive_capped", 2000 * GiB, 1500 * GiB, {65535, 65535, 512, 64}},
    {"free_beyond_total", 10 * MiB, 20 * MiB, {20480, 20480, 512, 1}},
    {"no_wrap_at_the_top", UINT64_MAX, UINT64_MAX, {65535, 65535, 512, 64}},
};

INSTANTIATE_TEST_SUITE_P(Clamping, DiskSpace, ::testing::ValuesIn(space_cases),
                         [](const auto& info) { return std::string(info.param.what); });

// The extended figures give every disk of today its bytes exactly: clusters of the file
// system's block size, doubled only when the total would pass 32 bits.
TEST(ExtDiskSpace, ClustersTimesClusterBytesAreTheBytes) {
    const struct {
        const char* what;
        uint64_t total, avail, block;
        DosExtDiskFree want; // sectors per cluster, bytes per sector, avail and total clusters
    } cases[] = {
        {"270 GB disk",
         65'918'976 * 4 * KiB,
         11'674'112 * 4 * KiB,
         4 * KiB,
         {8, 512, 11'674'112, 65'918'976}},
        {"floppy", 1232 * KiB, 600 * KiB, 512, {1, 512, 1200, 2464}},
        {"blocks smaller than a sector", 10 * MiB, 5 * MiB, 1, {1, 512, 10240, 20480}},
        {"64 TiB: larger clusters",
         64ULL << 40,
         32ULL << 40,
         4 * KiB,
         {64, 512, 1u << 30, 1u << 31}},
        {"free beyond total", 10 * MiB, 20 * MiB, 4 * KiB, {8, 512, 2560, 2560}},
        {"empty", 0, 0, 4 * KiB, {8, 512, 0, 0}},
    };
    for (const auto& c : cases) {
        DosExtDiskFree f = ext_disk_space_figures(c.total, c.avail, c.block);
        EXPECT_EQ(f.sectors_per_cluster, c.want.sectors_per_cluster) << c.what;
        EXPECT_EQ(f.bytes_per_sector, c.want.bytes_per_sector) << c.what;
        EXPECT_EQ(f.avail_clusters, c.want.avail_clusters) << c.what;
        EXPECT_EQ(f.total_clusters, c.want.total_clusters) << c.what;
    }
}

TEST(ExtDiskSpace, OfTheCurrentDriveIsWhatStatvfsSays) {
    TempDrive drive;
    DosExtDiskFree f{};
    ASSERT_EQ(dos_ext_disk_free(0, &f), 0);
    struct statvfs st;
    ASSERT_EQ(statvfs(drive.root().c_str(), &st), 0);
    uint64_t cluster = uint64_t{f.sectors_per_cluster} * f.bytes_per_sector;
    EXPECT_EQ(f.total_clusters * cluster, uint64_t{st.f_blocks} * st.f_frsize);
    // Others may write to the disk meanwhile.
    EXPECT_NEAR(static_cast<double>(f.avail_clusters * cluster),
                static_cast<double>(uint64_t{st.f_bavail} * st.f_frsize), 64.0 * MiB);
    EXPECT_EQ(dos_ext_disk_free(2, &f), -1);
}

TEST(DiskSpace, OfTheCurrentDrive) {
    TempDrive drive;
    DosDiskFree f{};
    ASSERT_EQ(dos_disk_free(0, &f), 0);
    EXPECT_GT(f.total_clusters, 0);
    EXPECT_LE(f.avail_clusters, f.total_clusters);
    EXPECT_LE(f.bytes_per_sector * f.sectors_per_cluster, 32768);
    EXPECT_EQ(dos_disk_free(2, &f), -1); // B: is not ready
    EXPECT_EQ(dos_disk_free(-1, &f), -1);
    EXPECT_EQ(dos_disk_free(27, &f), -1);
}
} // namespace
