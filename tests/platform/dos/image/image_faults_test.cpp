// Damaged and hostile images, and interrupted writes: a full volume in the middle of a copy,
// a copy killed in the middle, corrupted FATs, looping chains, a directory that contains
// itself, sizes beyond their chains, entries outside the volume and truncated image files.
// jd never damages the image further, never reads or writes outside it, and never hangs.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/le_bytes.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 13 + i / 509);
    return s;
}

// Writes in blocks of `block` bytes, as the copy does. 0 or -1.
int write_dos(const std::string& path, const std::string& bytes, size_t block = 65500) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    for (size_t at = 0; at < bytes.size(); at += block) {
        const size_t n = std::min(block, bytes.size() - at);
        if (stream_write(bytes.data() + at, n, s) != n) {
            dos_fclose(s);
            return -1;
        }
    }
    return dos_fcommit(s);
}

class ImageFaults : public ::testing::Test {
public:
    void SetUp() override {
        image = drive.host("disk.hdm");
        make_2hd_floppy(image);
        drive.write_file("a.txt", pattern(3000, 'a'));
        drive.write_file("b.txt", pattern(200, 'b'));
        mcopy_in(image, drive.host("a.txt"), "A.TXT");
        mmd(image, "DIR");
        mcopy_in(image, drive.host("b.txt"), "DIR/B.TXT");
        layout = fat_layout(image);
    }

    void attach() {
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
    }

    // The first cluster of a root entry.
    uint32_t root_cluster(const std::string& name11) {
        for (uint32_t i = 0; i < layout.root_entries; ++i) {
            std::string slot = read_at(image, layout.root_offset + 32 * i, 32);
            if (slot.substr(0, 11) == name11)
                return static_cast<uint8_t>(slot[26]) | static_cast<uint8_t>(slot[27]) << 8;
        }
        return 0;
    }

    uint64_t cluster_offset(uint32_t c) {
        return layout.data_offset + static_cast<uint64_t>(c - 2) * layout.cluster_bytes;
    }

    // Every byte of the boot sector, the FATs and the root directory, and of each cluster
    // that a file or directory uses, as the image holds them.
    std::string file_system_bytes() {
        std::string all = read_bytes(image);
        std::string out = all.substr(0, layout.data_offset);
        for (uint32_t c = 2; c < 2 + 1221; ++c) {
            const uint64_t at = layout.fat_offset + c + c / 2;
            const uint32_t pair = static_cast<uint8_t>(all[at]) | static_cast<uint8_t>(all[at + 1])
                                                                      << 8;
            const uint32_t entry = c & 1 ? pair >> 4 : pair & 0xFFF;
            if (entry != 0)
                out += all.substr(cluster_offset(c), layout.cluster_bytes);
        }
        return out;
    }

    TempDrive drive;
    std::string image;
    FatLayout layout{};
};

TEST_F(ImageFaults, ACopyThatRunsOutOfSpaceLeavesTheImageAsItWas) {
    drive.write_file("fill.bin", pattern(1230000, 'f'));
    mcopy_in(image, drive.host("fill.bin"), "FILL.BIN");
    attach();
    DosDiskFree before, after;
    ASSERT_EQ(dos_disk_free(2, &before), 0);
    ASSERT_GT(before.avail_clusters, 0);
    const std::string bytes = file_system_bytes();
    // A new file, and a replacement of an existing one, each larger than the free space.
    EXPECT_EQ(write_dos("B:\\BIG.BIN", pattern(200000, 'g')), -1);
    EXPECT_EQ(write_dos("B:\\A.TXT", pattern(200000, 'g')), -1);
    EXPECT_TRUE(file_system_bytes() == bytes);
    ASSERT_EQ(dos_disk_free(2, &after), 0);
    EXPECT_EQ(after.avail_clusters, before.avail_clusters);
    EXPECT_EQ(mtype(image, "A.TXT"), pattern(3000, 'a'));
    EXPECT_EQ(fsck_image(image).status, 0);
    // What fits still goes in.
    EXPECT_EQ(write_dos("B:\\SMALL.BIN", pattern(4000, 's')), 0);
    EXPECT_EQ(mtype(image, "SMALL.BIN"), pattern(4000, 's'));
}

// A copy killed at any moment leaves at most lost clusters or FAT copies that differ, and
// every file that was there intact.
TEST_F(ImageFaults, ACopyKilledInTheMiddleLeavesOnlyLostClusters) {
    const std::string big = pattern(400000, 'k');
    for (int delay_ms : {3, 11, 29}) {
        SetUp();
        attach();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                write_dos(i % 2 ? "B:\\A.TXT" : "B:\\DIR\\NEW.BIN", big, 1024);
        }
        usleep(delay_ms * 1000);
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        FsckResult r = fsck_image(image);
        std::string problems = fsck_problems(r);
        for (const char* allowed :
             {"Reclaimed", "unused cluster", "Free cluster summary", "FATs differ",
              "  Using first FAT", "differences", "Perform changes"}) {
            for (size_t at; (at = problems.find(allowed)) != std::string::npos;) {
                const size_t start = problems.rfind('\n', at);
                const size_t end = problems.find('\n', at);
                problems.erase(start == std::string::npos ? 0 : start + 1,
                               end == std::string::npos
                                   ? std::string::npos
                                   : end - (start == std::string::npos ? 0 : start + 1) + 1);
            }
        }
        EXPECT_EQ(problems, "") << r.output;
        // The old files are whole: each either the old or the new bytes.
        const std::string a = mtype(image, "A.TXT");
        EXPECT_TRUE(a == pattern(3000, 'a') || a == big) << delay_ms << " ms: " << a.size();
        EXPECT_EQ(mtype(image, "DIR/B.TXT"), pattern(200, 'b'));
    }
}

struct Damage {
    const char* what;
    std::function<void(ImageFaults&)> make;
};

const Damage DAMAGES[] = {
    {"a FAT entry that points to a free cluster",
     [](ImageFaults& t) {
         const uint32_t c = t.root_cluster("A       TXT");
         set_fat_entry(t.image, t.layout, 12, c, 1000);
     }},
    {"a looping chain",
     [](ImageFaults& t) {
         const uint32_t c = t.root_cluster("A       TXT");
         set_fat_entry(t.image, t.layout, 12, c + 2, c);
     }},
    {"a chain that leaves the volume",
     [](ImageFaults& t) {
         const uint32_t c = t.root_cluster("A       TXT");
         set_fat_entry(t.image, t.layout, 12, c, 0xFF0);
     }},
    {"two files on one chain",
     [](ImageFaults& t) {
         const uint32_t c = t.root_cluster("A       TXT");
         write_at(t.image, t.layout.root_offset + 32 * 2,
                  dir_slot("TWIN    TXT", 0x20, static_cast<uint16_t>(c), 100));
     }},
    {"a directory that contains itself",
     [](ImageFaults& t) {
         const uint32_t d = t.root_cluster("DIR        ");
         write_at(t.image, t.cluster_offset(d) + 32 * 3,
                  dir_slot("SELF       ", 0x10, static_cast<uint16_t>(d), 0));
     }},
    {"a size beyond its chain",
     [](ImageFaults& t) {
         write_at(t.image, t.layout.root_offset + 32 * 2, dir_slot("HUGE    TXT", 0x20, 0, 500));
     }},
    {"an entry outside the volume",
     [](ImageFaults& t) {
         write_at(t.image, t.layout.root_offset + 32 * 2,
                  dir_slot("FAR     TXT", 0x20, 60000, 500));
     }},
};

TEST_F(ImageFaults, ADamagedVolumeIsReadOnlyAndStillReadsWithoutHanging) {
    for (const Damage& d : DAMAGES) {
        SetUp();
        d.make(*this);
        const std::string before = read_bytes(image);
        attach();
        EXPECT_EQ(dos_drive_read_only(1), 1) << d.what;
        // Everything can still be listed and read, as far as the chains go.
        for (const auto& e : dos_listing("B:\\*.*")) {
            if (!(e.attribute & 0x10)) {
                EXPECT_LE(read_dos("B:\\" + e.name).size(), e.size) << d.what;
            }
        }
        dos_listing("B:\\DIR\\SELF\\SELF\\SELF\\*.*");
        read_dos("B:\\DIR\\B.TXT");
        EXPECT_EQ(write_dos("B:\\NEW.TXT", "x"), -1) << d.what;
        EXPECT_EQ(dos_delete("B:\\A.TXT"), -1) << d.what;
        EXPECT_EQ(dos_make_dir("B:\\NEW"), -1) << d.what;
        EXPECT_TRUE(read_bytes(image) == before) << d.what;
    }
}

TEST_F(ImageFaults, ALoopingFileReadsItsSizeAndEnds) {
    const uint32_t c = root_cluster("A       TXT");
    set_fat_entry(image, layout, 12, c + 2, c);
    attach();
    EXPECT_EQ(read_dos("B:\\A.TXT").size(), 3000u);
}

TEST_F(ImageFaults, ATruncatedImageIsRefusedOrReadOnly) {
    // A raw floppy cut short is no floppy any more: its volume is larger than the file.
    std::string bytes = read_bytes(image);
    write_bytes(image, bytes.substr(0, 600000));
    attach();
    ASSERT_NE(dos_drive_problem(1), nullptr);
    EXPECT_NE(std::string(dos_drive_problem(1)).find("larger"), std::string::npos);
    // An FDI image cut short in its data area keeps what it holds, read-only.
    std::string header(4096, '\0');
    const uint32_t words[8] = {0, 0x90, 4096, 1261568, 1024, 8, 2, 77};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            header[4 * i + k] = static_cast<char>(words[i] >> (8 * k));
    write_bytes(image, header + bytes.substr(0, 300000));
    attach();
    ASSERT_EQ(dos_drive_problem(1), nullptr);
    EXPECT_EQ(dos_drive_read_only(1), 1);
    EXPECT_EQ(read_dos("B:\\A.TXT"), pattern(3000, 'a'));
    // Cut before its root directory: refused.
    write_bytes(image, header + bytes.substr(0, 3000));
    attach();
    EXPECT_NE(dos_drive_problem(1), nullptr);
}

// A directory whose chain runs on past 65,536 slots: the slots beyond are never read (an entry
// there is not listed), and a full directory does not grow past them.
TEST(ImageDirectoryBound, ADirectoryNeverReachesPastItsLargestSize) {
    TempDrive drive;
    const std::string image = drive.host("disk.img");
    make_fat16_volume(image, 16384);
    mmd(image, "BIG");
    const FatLayout f = fat_layout(image);
    uint32_t dir = 0;
    for (uint32_t i = 0; i < f.root_entries && dir == 0; ++i) {
        const std::string slot = read_at(image, f.root_offset + 32 * i, 32);
        if (slot.substr(0, 11) == "BIG        ")
            dir = static_cast<uint8_t>(slot[26]) | static_cast<uint8_t>(slot[27]) << 8;
    }
    ASSERT_NE(dir, 0u);
    // The chain: 2 MiB of clusters and one more, from the directory's own cluster on.
    constexpr uint64_t LIMIT = 65536 * 32;
    const uint32_t count = static_cast<uint32_t>(LIMIT / f.cluster_bytes + 1);
    std::string fat;
    for (uint32_t k = 1; k <= count; ++k)
        add16(fat, k < count ? dir + k : 0xFFFF);
    for (uint32_t k = 0; k < f.fats; ++k)
        write_at(image,
                 f.fat_offset + static_cast<uint64_t>(k) * f.fat_sectors * f.sector_bytes + 2 * dir,
                 fat);
    // "." and "..", then long-name slots to the bound, then an entry past it.
    std::string filler(32, '\0');
    filler[0] = 0x41;
    filler[11] = 0x0F;
    std::string slots;
    for (uint64_t at = 64; at < LIMIT; at += 32)
        slots += filler;
    slots += dir_slot("BEYOND  TXT", 0x20, 0, 0);
    const uint64_t base = f.data_offset + static_cast<uint64_t>(dir - 2) * f.cluster_bytes;
    write_at(image, base + 64, slots);
    setenv("JD_DRIVE_B", image.c_str(), 1);
    drive.start_in();
    ASSERT_EQ(dos_drive_read_only(1), 0);
    EXPECT_EQ(dos_listed_names("B:\\BIG\\*.*"), (std::vector<std::string>{".", ".."}));
    // The FATs, the root and the directory stay as they were (the data may reach a free cluster).
    const uint64_t end = base + static_cast<uint64_t>(count) * f.cluster_bytes;
    const std::string before = read_at(image, 0, end);
    EXPECT_EQ(write_dos("B:\\BIG\\NEW.TXT", "x"), -1);
    EXPECT_TRUE(read_at(image, 0, end) == before);
}
} // namespace
