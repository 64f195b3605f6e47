// Every image format the disk-image drives open, each made from a volume that mkfs.fat
// formatted and mtools filled, and the formats that are refused with the reason why.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/le_bytes.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {
const std::string HELLO = "hello from the volume\r\n";

int write_dos(const std::string& path, const std::string& bytes) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    const bool ok = stream_write(bytes.data(), bytes.size(), s) == bytes.size();
    return ok ? dos_fcommit(s) : (dos_fclose(s), -1);
}

// An FDI or HDI header of eight words before the disk.
std::string fdi_header(uint32_t type, uint32_t data, uint32_t sector, uint32_t sectors,
                       uint32_t heads, uint32_t cylinders) {
    std::string h(HDI_HEADER_BYTES, '\0');
    put32(h, 4, type);
    put32(h, 8, HDI_HEADER_BYTES);
    put32(h, 12, data);
    put32(h, 16, sector);
    put32(h, 20, sectors);
    put32(h, 24, heads);
    put32(h, 28, cylinders);
    return h;
}

// A D88 image of a 2HD disk: 154 tracks of 8 sectors of 1,024 bytes, each track's sectors
// stored in reverse order of their record numbers.
std::string d88_of(const std::string& disk, bool write_protected) {
    constexpr size_t TRACKS = 154, SECTORS = 8, BYTES = 1024, HEADER = 0x2B0;
    std::string out(HEADER, '\0');
    out[0x1A] = write_protected ? 0x10 : 0;
    out[0x1B] = 0x20;
    for (size_t t = 0; t < TRACKS; ++t) {
        put32(out, 0x20 + 4 * t, static_cast<uint32_t>(out.size()));
        for (size_t k = SECTORS; k-- > 0;) {
            std::string h(16, '\0');
            h[0] = static_cast<char>(t / 2);
            h[1] = static_cast<char>(t % 2);
            h[2] = static_cast<char>(k + 1);
            h[3] = 3;
            put16(h, 4, SECTORS);
            put16(h, 14, BYTES);
            out += h + disk.substr((t * SECTORS + k) * BYTES, BYTES);
        }
    }
    put32(out, 0x1C, static_cast<uint32_t>(out.size()));
    return out;
}

// The disk inside a D88 image of d88_of, for the tools.
std::string disk_of_d88(const std::string& d88) {
    constexpr size_t TRACKS = 154, SECTORS = 8, BYTES = 1024, HEADER = 0x2B0;
    std::string disk(TRACKS * SECTORS * BYTES, '\0');
    for (size_t t = 0; t < TRACKS; ++t)
        for (size_t i = 0; i < SECTORS; ++i) {
            const size_t at = HEADER + (t * SECTORS + i) * (16 + BYTES);
            const size_t k = static_cast<uint8_t>(d88[at + 2]) - 1;
            disk.replace((t * SECTORS + k) * BYTES, BYTES, d88.substr(at + 16, BYTES));
        }
    return disk;
}

// An NHD header: magic, header size, cylinders, heads, then sectors and the sector size at
// 0x11A/0x11C (`late` puts them at 0x11C/0x11E).
std::string nhd_header(uint32_t cylinders, uint32_t heads, uint32_t sectors, uint32_t bytes,
                       bool late) {
    std::string h(0x200, '\0');
    h.replace(0, 14, "T98HDDIMAGE.R0");
    put32(h, 0x110, 0x200);
    put32(h, 0x114, cylinders);
    put16(h, 0x118, heads);
    put16(h, late ? 0x11C : 0x11A, sectors);
    put16(h, late ? 0x11E : 0x11C, bytes);
    if (late)
        put16(h, 0x11A, sectors);
    return h;
}

class ImageFormats : public ::testing::Test {
public:
    std::string path(const std::string& name) {
        return drive.host(name);
    }

    // A volume of its own with HELLO.TXT in it.
    std::string volume(const std::string& name, const std::string& mkfs_args, int kib) {
        const std::string v = path(name);
        std::remove(v.c_str());
        run_tool("mkfs.fat " + mkfs_args + " -C " + shell_quote(v) + " " + std::to_string(kib));
        drive.write_file("hello.txt", HELLO);
        mcopy_in(v, path("hello.txt"), "HELLO.TXT");
        return v;
    }

    std::string floppy_2hd() {
        const std::string v = path("vol.hdm");
        make_2hd_floppy(v);
        drive.write_file("hello.txt", HELLO);
        mcopy_in(v, path("hello.txt"), "HELLO.TXT");
        return v;
    }

    // Attaches the file as B:; 0, or -1 with the reason kept.
    int attach(const std::string& file, std::string* why = nullptr) {
        setenv("JD_DRIVE_B", file.c_str(), 1);
        drive.start_in();
        const char* problem = dos_drive_problem(1);
        if (why)
            *why = problem ? problem : "";
        return problem ? -1 : 0;
    }

    TempDrive drive;
};

struct OpenCase {
    const char* format;
    std::function<std::string(ImageFormats&)> make; // the image file
};

const OpenCase OPEN_CASES[] = {
    {"raw 2HD floppy", [](ImageFormats& t) { return t.floppy_2hd(); }},
    {"raw 1.44M floppy", [](ImageFormats& t) { return t.volume("a.img", "", 1440); }},
    {"raw 2HC floppy", [](ImageFormats& t) { return t.volume("a.img", "", 1200); }},
    {"raw 720K floppy", [](ImageFormats& t) { return t.volume("a.img", "", 720); }},
    {"raw 640K floppy", [](ImageFormats& t) { return t.volume("a.img", "", 640); }},
    {"2HD floppy without a BPB",
     [](ImageFormats& t) {
         std::string v = t.floppy_2hd();
         write_at(v, 11, std::string(25, '\0'));
         return v;
     }},
    {"FDI",
     [](ImageFormats& t) {
         std::string v = t.floppy_2hd();
         write_bytes(t.path("a.fdi"), fdi_header(0x90, 1261568, 1024, 8, 2, 77) + read_bytes(v));
         return t.path("a.fdi");
     }},
    {"D88",
     [](ImageFormats& t) {
         write_bytes(t.path("a.d88"), d88_of(read_bytes(t.floppy_2hd()), false));
         return t.path("a.d88");
     }},
    {"HDI with a PC-98 partition table",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("a.hdi"), {t.volume("v.img", "-F 16 -s 1", 8192)}, true);
         return t.path("a.hdi");
     }},
    {"HDI with 1,024-byte logical sectors",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("a.hdi"), {t.volume("v.img", "-F 16 -s 1 -S 1024", 8192)}, true);
         return t.path("a.hdi");
     }},
    {"raw PC-98 hard disk",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("a.hdd"), {t.volume("v.img", "-F 16 -s 1", 8192)}, false);
         return t.path("a.hdd");
     }},
    {"NHD",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("d.hdd"), {t.volume("v.img", "-F 16 -s 1", 8192)}, false);
         std::string disk = read_bytes(t.path("d.hdd"));
         const uint32_t cylinders = static_cast<uint32_t>(disk.size() / (512 * 8 * 17));
         write_bytes(t.path("a.nhd"), nhd_header(cylinders, 8, 17, 512, false) + disk);
         return t.path("a.nhd");
     }},
    {"NHD with the sector size one word later",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("d.hdd"), {t.volume("v.img", "-F 16 -s 1", 8192)}, false);
         std::string disk = read_bytes(t.path("d.hdd"));
         const uint32_t cylinders = static_cast<uint32_t>(disk.size() / (512 * 8 * 17));
         write_bytes(t.path("a.nhd"), nhd_header(cylinders, 8, 17, 512, true) + disk);
         return t.path("a.nhd");
     }},
    {"IBM PC master boot record",
     [](ImageFormats& t) {
         std::string v = read_bytes(t.volume("v.img", "-F 16 -s 1", 8192));
         std::string mbr(512 * 63, '\0');
         std::string e(16, '\0');
         e[4] = 0x06;
         put32(e, 8, 63);
         put32(e, 12, static_cast<uint32_t>(v.size() / 512));
         mbr.replace(446, 16, e);
         mbr[510] = 0x55;
         mbr[511] = static_cast<char>(0xAA);
         write_bytes(t.path("a.img"), mbr + v);
         return t.path("a.img");
     }},
    {"unpartitioned FAT16 hard disk",
     [](ImageFormats& t) { return t.volume("a.img", "-F 16 -s 1", 8192); }},
};

TEST_F(ImageFormats, EachFormatOpensAndReadsItsFile) {
    for (const OpenCase& c : OPEN_CASES) {
        std::string why;
        const std::string file = c.make(*this);
        ASSERT_EQ(attach(file, &why), 0) << c.format << ": " << why;
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), HELLO) << c.format;
        EXPECT_EQ(dos_drive_read_only(1), 0) << c.format;
        DosDiskFree free;
        ASSERT_EQ(dos_disk_free(2, &free), 0) << c.format;
        EXPECT_GT(free.avail_clusters, 0) << c.format;
        EXPECT_LE(free.avail_clusters, free.total_clusters) << c.format;
    }
}

TEST_F(ImageFormats, TheSectorSizeOfTheDiskAndOfTheVolumeAreTheirOwn) {
    make_pc98_disk(path("a.hdi"), {volume("v.img", "-F 16 -s 1 -S 1024", 8192)}, true);
    ASSERT_EQ(attach(path("a.hdi")), 0);
    DosDiskFree free;
    ASSERT_EQ(dos_disk_free(2, &free), 0);
    EXPECT_EQ(free.bytes_per_sector, 1024);
}

TEST_F(ImageFormats, WritesReachTheVolumeInsideEachContainer) {
    // D88: the sectors lie apart in the file; FDI and HDI: after a header.
    write_bytes(path("a.d88"), d88_of(read_bytes(floppy_2hd()), false));
    ASSERT_EQ(attach(path("a.d88")), 0);
    ASSERT_EQ(write_dos("B:\\NEW.TXT", std::string(20000, 'x')), 0);
    write_bytes(path("back.hdm"), disk_of_d88(read_bytes(path("a.d88"))));
    EXPECT_EQ(mtype(path("back.hdm"), "NEW.TXT"), std::string(20000, 'x'));
    EXPECT_EQ(fsck_image(path("back.hdm")).status, 0);

    const std::vector<uint64_t> starts = make_pc98_disk(
        path("b.hdi"), {volume("v1.img", "-F 16 -s 1", 4096), volume("v2.img", "-F 16 -s 1", 6144)},
        true);
    ASSERT_EQ(attach(path("b.hdi")), 0);
    // The second partition took the next free letter.
    ASSERT_EQ(dos_change_dir("C:\\"), 0);
    ASSERT_EQ(write_dos("B:\\ONE.TXT", "one"), 0);
    ASSERT_EQ(write_dos("C:\\TWO.TXT", "two"), 0);
    EXPECT_EQ(mtype(path("b.hdi"), "ONE.TXT", starts[0]), "one");
    EXPECT_EQ(mtype(path("b.hdi"), "TWO.TXT", starts[1]), "two");
    EXPECT_EQ(fsck_image(path("b.hdi"), starts[0], 4096 * 1024).status, 0);
    EXPECT_EQ(fsck_image(path("b.hdi"), starts[1], 6144 * 1024).status, 0);
}

struct RefusedCase {
    const char* what;
    std::function<std::string(ImageFormats&)> make;
    const char* why; // a word of the reason
};

const RefusedCase REFUSED[] = {
    {"FAT32", [](ImageFormats& t) { return t.volume("a.img", "-F 32", 40000); }, "FAT32"},
    {"a floppy-sized file of zeros",
     [](ImageFormats& t) {
         write_bytes(t.path("z.hdm"), std::string(1261568, '\0'));
         return t.path("z.hdm");
     },
     "no FAT volume"},
    {"a BPB that does not add up",
     [](ImageFormats& t) {
         std::string v = t.floppy_2hd();
         write_at(v, 22, std::string("\xBC\x02", 2)); // 700 FAT sectors
         return v;
     },
     "does not add up"},
    {"an NHD whose geometry is not the file's",
     [](ImageFormats& t) {
         write_bytes(t.path("a.nhd"), nhd_header(1000, 8, 17, 512, false) + std::string(4096, 0));
         return t.path("a.nhd");
     },
     "geometry"},
    {"a text file",
     [](ImageFormats& t) {
         write_bytes(t.path("a.txt"), std::string(3000, 'a'));
         return t.path("a.txt");
     },
     "not a disk image"},
};

TEST_F(ImageFormats, OthersAreRefusedWithTheReason) {
    for (const RefusedCase& c : REFUSED) {
        std::string why;
        const std::string file = c.make(*this);
        EXPECT_EQ(attach(file, &why), -1) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(dos_select_drive(1), -1) << c.what;
    }
}

TEST_F(ImageFormats, TheWriteProtectFlagOfD88MakesTheDriveReadOnly) {
    write_bytes(path("a.d88"), d88_of(read_bytes(floppy_2hd()), true));
    ASSERT_EQ(attach(path("a.d88")), 0);
    EXPECT_EQ(dos_drive_read_only(1), 1);
    EXPECT_EQ(read_dos("B:\\HELLO.TXT"), HELLO);
    EXPECT_EQ(write_dos("B:\\NEW.TXT", "x"), -1);
}
} // namespace

namespace {
TEST_F(ImageFormats, AnImageOpenedFromTheListTakesTheNextLettersAndGoesBack) {
    make_pc98_disk(path("two.hdi"),
                   {volume("v1.img", "-F 16 -s 1", 4096), volume("v2.img", "-F 16 -s 1", 4096)},
                   true);
    drive.start_in();
    char why[80] = "";
    const int d = dos_open_drive("TWO.HDI", why, sizeof why);
    ASSERT_EQ(d, 2) << why; // C:, and D: for the second partition
    EXPECT_EQ(read_dos("C:\\HELLO.TXT"), HELLO);
    EXPECT_EQ(read_dos("D:\\HELLO.TXT"), HELLO);
    // The root lists "." and ".." of its own; the way back names the file.
    auto names = dos_listed_names("C:\\*.*");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    char dir[80], name[13];
    ASSERT_EQ(dos_drive_origin(d, dir, sizeof dir, name, sizeof name), 0);
    EXPECT_STREQ(name, "TWO.HDI");
    ASSERT_EQ(dos_select_drive(d), 0);
    ASSERT_EQ(dos_close_drive(d), 0);
    EXPECT_EQ(dos_current_drive(), 0);
    EXPECT_EQ(dos_drive_read_only(2), -1);
    EXPECT_EQ(dos_drive_read_only(3), -1); // the second partition went with the first
}

TEST_F(ImageFormats, AnImageOnAnImageOpensReadOnlyFromACopy) {
    const std::string inner = floppy_2hd();
    const std::string outer = volume("outer.img", "-F 16 -s 1", 8192);
    mcopy_in(outer, inner, "INNER.HDM");
    ASSERT_EQ(attach(outer), 0);
    char why[80] = "";
    const int d = dos_open_drive("B:\\INNER.HDM", why, sizeof why);
    ASSERT_GE(d, 0) << why;
    EXPECT_EQ(dos_drive_read_only(d), 1);
    EXPECT_EQ(read_dos(std::string(1, static_cast<char>('A' + d)) + ":\\HELLO.TXT"), HELLO);
    EXPECT_EQ(dos_close_drive(d), 0);
}
} // namespace

namespace {
// An IBM PC disk of `sectors` 512-byte sectors whose MBR holds `entries` (type, first sector,
// sector count), with each volume written at its first sector.
struct MbrEntry {
    uint8_t type;
    uint32_t lba, count;
};
void make_mbr_disk(const std::string& path, uint32_t sectors, const std::vector<MbrEntry>& entries,
                   const std::vector<std::pair<uint32_t, std::string>>& volumes) {
    std::string disk(static_cast<size_t>(sectors) * 512, '\0');
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string e(16, '\0');
        e[4] = static_cast<char>(entries[i].type);
        put32(e, 8, entries[i].lba);
        put32(e, 12, entries[i].count);
        disk.replace(446 + 16 * i, 16, e);
    }
    disk[510] = 0x55;
    disk[511] = static_cast<char>(0xAA);
    for (const auto& [lba, file] : volumes) {
        const std::string v = read_bytes(file);
        disk.replace(static_cast<size_t>(lba) * 512, v.size(), v);
    }
    write_bytes(path, disk);
}

struct LayoutCase {
    const char* what;
    std::function<std::string(ImageFormats&)> make;
    const char* why;         // a word of the reason
    bool refused;            // else attached, every volume read-only
    std::vector<int> drives; // the drives its volumes become
};

const LayoutCase LAYOUTS[] = {
    {"MBR partitions that overlap",
     [](ImageFormats& t) {
         // Partition 2 begins inside partition 1: the second volume lies over the first's
         // data area.
         const std::string v = t.volume("v.img", "-F 16 -s 1", 4096);
         make_mbr_disk(t.path("ov.hd"), 16384, {{0x06, 2048, 8192}, {0x06, 6144, 8192}},
                       {{2048, v}, {6144, v}});
         return t.path("ov.hd");
     },
     "partitions 1 and 2 overlap",
     false,
     {1, 2}},
    {"an MBR partition past the disk",
     [](ImageFormats& t) {
         const std::string v = t.volume("v.img", "-F 16 -s 1", 4096);
         make_mbr_disk(t.path("past.hd"), 12288, {{0x06, 2048, 16384}}, {{2048, v}});
         return t.path("past.hd");
     },
     "partition 1 runs past the end of the disk",
     false,
     {1}},
    {"an MBR logical drive that overlaps a primary partition",
     [](ImageFormats& t) {
         const std::string v = t.volume("v.img", "-F 16 -s 1", 4096);
         // Primary 1 covers the extended partition that holds logical drive 5.
         make_mbr_disk(t.path("log.hd"), 32768, {{0x06, 2048, 30000}, {0x05, 20480, 12288}},
                       {{2048, v}, {20480 + 63, v}});
         std::string ebr(512, '\0');
         std::string e(16, '\0');
         e[4] = 0x06;
         put32(e, 8, 63);
         put32(e, 12, 8192);
         ebr.replace(446, 16, e);
         ebr[510] = 0x55;
         ebr[511] = static_cast<char>(0xAA);
         write_at(t.path("log.hd"), 20480ull * 512, ebr);
         return t.path("log.hd");
     },
     "overlaps a partition table",
     false,
     {1, 2}},
    {"PC-98 partitions that overlap",
     [](ImageFormats& t) {
         make_pc98_disk(
             t.path("ov.hdd"),
             {t.volume("v1.img", "-F 16 -s 1", 4096), t.volume("v2.img", "-F 16 -s 1", 4096)},
             false);
         // The first partition's last cylinder moved into the second partition.
         const std::string second = read_at(t.path("ov.hdd"), 512 + 32 + 10, 2);
         std::string end = second;
         put16(end, 0,
               (static_cast<uint8_t>(second[0]) | static_cast<uint8_t>(second[1]) << 8) + 3);
         write_at(t.path("ov.hdd"), 512 + 14, end);
         return t.path("ov.hdd");
     },
     "partitions 1 and 2 overlap",
     false,
     {1, 2}},
    {"a PC-98 partition past the disk",
     [](ImageFormats& t) {
         make_pc98_disk(t.path("past.hdd"), {t.volume("v1.img", "-F 16 -s 1", 4096)}, false);
         write_at(t.path("past.hdd"), 512 + 14, std::string("\xD0\x07", 2)); // cylinder 2000
         return t.path("past.hdd");
     },
     "partition 1 runs past the end of the disk",
     false,
     {1}},
    {"D88 tracks at one offset",
     [](ImageFormats& t) {
         std::string d = d88_of(read_bytes(t.floppy_2hd()), false);
         d.replace(0x20 + 4 * 5, 4, d.substr(0x20 + 4 * 4, 4));
         write_bytes(t.path("ov.d88"), d);
         return t.path("ov.d88");
     },
     "tracks 4 and 5 overlap",
     false,
     {1}},
    {"a D88 track past the file",
     [](ImageFormats& t) {
         std::string d = d88_of(read_bytes(t.floppy_2hd()), false);
         put32(d, 0x20 + 4 * 9, static_cast<uint32_t>(d.size() + 4096));
         write_bytes(t.path("pf.d88"), d);
         return t.path("pf.d88");
     },
     "track 9 lies past the end of the file",
     true,
     {}},
    {"a BPB that claims more than its partition",
     [](ImageFormats& t) {
         const std::string v = t.volume("v.img", "-F 16 -s 1", 4096);
         make_mbr_disk(t.path("big.hd"), 32768, {{0x06, 2048, 4096}}, {{2048, v}});
         return t.path("big.hd");
     },
     "larger than its disk or partition",
     true,
     {}},
};

TEST_F(ImageFormats, LayoutsWhosePartsOverlapAreReadOnlyOrRefusedWithTheReason) {
    for (const LayoutCase& c : LAYOUTS) {
        std::string why;
        const std::string file = c.make(*this);
        const int r = attach(file, &why);
        if (c.refused) {
            EXPECT_EQ(r, -1) << c.what;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
            continue;
        }
        ASSERT_EQ(r, 0) << c.what << ": " << why;
        for (int d : c.drives) {
            EXPECT_EQ(dos_drive_read_only(d), 1) << c.what << ", drive " << d;
            const std::string note = dos_drive_note(d) ? dos_drive_note(d) : "";
            EXPECT_NE(note.find(c.why), std::string::npos) << c.what << ": " << note;
            const std::string root = std::string(1, static_cast<char>('A' + d)) + ":\\";
            EXPECT_EQ(read_dos(root + "HELLO.TXT"), HELLO) << c.what;
            EXPECT_EQ(write_dos(root + "NEW.TXT", "x"), -1) << c.what;
        }
    }
}
} // namespace
