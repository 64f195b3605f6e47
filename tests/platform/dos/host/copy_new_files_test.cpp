// The batch of new copies between host directories: each file copied whole with its time to
// the nanosecond and its holes, side by side on the helper threads; whatever the usual way
// must decide (a link, a FIFO, a name that appeared at the destination) left to it untouched.
#include "platform/dos/host/name_cache.h"
#include "platform/dos/stream.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
void set_mtime(const std::string& path, long sec, long nsec) {
    const timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// With the destination's listing following its directory and without (the names then looked
// for one by one).
class CopyNewFilesListed : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        name_cache_set_notices(GetParam());
    }
    void TearDown() override {
        name_cache_set_notices(true);
    }
};

TEST_P(CopyNewFilesListed, CopiesFilesWholeAndLeavesTheRestToTheUsualWay) {
    TempDrive drive;
    drive.make_dir("src");
    drive.make_dir("dst");
    drive.write_file("src/plain.txt", "plain bytes\n");
    set_mtime(drive.host("src/plain.txt"), 1700000001, 123456789);
    drive.write_file("src/empty.txt", "");
    // A sparse file: 4 KiB of data after a hole of 8 MiB, and a hole to its end.
    {
        const int fd = open(drive.host("src/sparse.bin").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'S');
        ASSERT_EQ(pwrite(fd, block.data(), block.size(), 8 << 20), 4096);
        ASSERT_EQ(ftruncate(fd, 16 << 20), 0);
        close(fd);
    }
    ASSERT_EQ(symlink("plain.txt", drive.host("src/link.txt").c_str()), 0);
    ASSERT_EQ(mkfifo(drive.host("src/pipe").c_str(), 0644), 0);
    drive.write_file("src/taken.txt", "new");
    drive.write_file("dst/taken.txt", "already there");
    drive.start_in();

    const char* names[] = {"PLAIN.TXT", "EMPTY.TXT", "SPARSE.BIN", "LINK.TXT",
                           "PIPE",      "TAKEN.TXT", "GONE.TXT"};
    const int16_t expected[] = {0, 0, 0, 1, 1, 1, 1};
    int16_t results[7] = {};
    ASSERT_EQ(dos_copy_new_files("A:\\SRC\\", "A:\\DST\\", names, 7, results, false), 0);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(results[i], expected[i]) << names[i];

    EXPECT_EQ(drive.read_file("dst/plain.txt"), "plain bytes\n");
    EXPECT_EQ(status(drive.host("dst/plain.txt")).st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(status(drive.host("dst/plain.txt")).st_mtim.tv_sec, 1700000001);
    EXPECT_EQ(drive.read_file("dst/empty.txt"), "");
    EXPECT_EQ(drive.read_file("dst/sparse.bin"), drive.read_file("src/sparse.bin"));
    EXPECT_LE(status(drive.host("dst/sparse.bin")).st_blocks,
              status(drive.host("src/sparse.bin")).st_blocks);
    EXPECT_EQ(drive.read_file("dst/taken.txt"), "already there");
    EXPECT_EQ(drive.names_in("dst"),
              (std::set<std::string>{"plain.txt", "empty.txt", "sparse.bin", "taken.txt"}));
}

// Told that the destination is new, the batch does not look for the names first: one that is
// there all the same (it appeared meanwhile) is still never written over.
INSTANTIATE_TEST_SUITE_P(Notices, CopyNewFilesListed, ::testing::Bool());

TEST(CopyNewFiles, ManyFilesSideBySideEachWhole) {
    TempDrive drive;
    drive.make_dir("src");
    drive.make_dir("dst");
    constexpr int FILES = 300;
    std::vector<std::string> dos(FILES);
    std::vector<const char*> names(FILES);
    for (int i = 0; i < FILES; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        dos[i] = name;
        names[i] = dos[i].c_str();
        drive.write_file(std::string("src/") + name,
                         std::string(1000 + i * 37, char('a' + i % 26)));
    }
    drive.write_file("dst/F0007.DAT", "appeared");
    drive.start_in();
    std::vector<int16_t> results(FILES, -7);
    ASSERT_EQ(
        dos_copy_new_files("A:\\SRC\\", "A:\\DST\\", names.data(), FILES, results.data(), true), 0);
    for (int i = 0; i < FILES; ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(results[i], 0) << dos[i];
        EXPECT_EQ(drive.read_file("dst/" + dos[i]), drive.read_file("src/" + dos[i])) << dos[i];
    }
    EXPECT_EQ(results[7], 1);
    EXPECT_EQ(drive.read_file("dst/F0007.DAT"), "appeared");
}

TEST(CopyNewFiles, NamedTemporariesLeaveEveryFileToTheUsualWay) {
    TempDrive drive;
    drive.make_dir("src");
    drive.make_dir("dst");
    drive.write_file("src/a.txt", "a");
    drive.start_in();
    dos_allow_unnamed_temporaries(0);
    const char* names[] = {"A.TXT"};
    int16_t results[1] = {};
    EXPECT_EQ(dos_copy_new_files("A:\\SRC\\", "A:\\DST\\", names, 1, results, true), -1);
    dos_allow_unnamed_temporaries(1);
    EXPECT_FALSE(drive.exists("dst/a.txt"));
}
} // namespace
