// The containers of the later emulators (NFD r0 and r1, FDD, HDD, fixed VHD) and the D88 files
// of several disks or of tracks of several sizes, each made by the test support from the public
// description around a volume that mkfs.fat formatted: opened, listed, read, written and
// deleted from, the container's own tables still true afterwards, and the volume taken back
// out checked by fsck.fat and mtools. And the ones whose tables refuse writes, or refuse the
// file, with the reason, and the layouts of every container whose parts overlap or run past
// the file.
#include "platform/dos/dos.h"
#include "platform/dos/image/fat_volume.h"
#include "platform/dos/image/image_disk.h"
#include "platform/dos/stream.h"
#include "support/container_images.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/le_bytes.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {
const std::string HELLO = "hello from the volume\r\n";
constexpr uint32_t CYLINDER = 512 * 8 * 17; // of the test hard disks

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 11 + i / 499);
    return s;
}

int write_dos(const std::string& path, const std::string& bytes) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    const bool ok = stream_write(bytes.data(), bytes.size(), s) == bytes.size();
    return ok ? dos_fcommit(s) : (dos_fclose(s), -1);
}

class ImageContainers : public ::testing::Test {
public:
    std::string path(const std::string& name) {
        return drive.host(name);
    }

    // A 2HD volume of `kib` KiB (1,024-byte sectors) with HELLO.TXT, as bytes.
    std::string floppy_volume(int kib = 1232, const std::string& text = HELLO) {
        const std::string v = path("vol.hdm");
        std::remove(v.c_str());
        run_tool("mkfs.fat -S 1024 -s 1 -f 2 -r 192 -M 0xFE -F 12 -C " + shell_quote(v) + " " +
                 std::to_string(kib));
        drive.write_file("hello.txt", text);
        mcopy_in(v, path("hello.txt"), "HELLO.TXT");
        return read_bytes(v);
    }

    // A PC-98 hard disk of 8 heads of 17 sectors with one FAT16 partition holding HELLO.TXT,
    // its partition at `volume_start`.
    std::string hard_disk() {
        const std::string v = path("vol.img");
        std::remove(v.c_str());
        run_tool("mkfs.fat -F 16 -s 1 -C " + shell_quote(v) + " 8192");
        drive.write_file("hello.txt", HELLO);
        mcopy_in(v, path("hello.txt"), "HELLO.TXT");
        volume_start = make_pc98_disk(path("disk.hdd"), {v}, false)[0];
        return read_bytes(path("disk.hdd"));
    }

    // Track 0 of 26 sectors of 128 bytes and track 1 of 26 of 256, the volume in the tracks of
    // 1,024-byte sectors after them, as many boot disks are laid out.
    std::vector<TestTrack> mixed_tracks() {
        std::vector<TestTrack> tracks = {filler_track(0, 0, 26, 128, 'I'),
                                         filler_track(0, 1, 26, 256, 'P')};
        for (TestTrack t : tracks_of(floppy_volume(1216), 8, 1024)) {
            const uint32_t track = static_cast<uint32_t>(tracks.size());
            for (TestSector& s : t)
                s.c = static_cast<uint8_t>(track / 2), s.h = static_cast<uint8_t>(track % 2);
            tracks.push_back(t);
        }
        return tracks;
    }

    // Attaches the file as B: (and the letters its further volumes take); 0, or -1 with the
    // reason kept.
    int attach(const std::string& file, std::string* why = nullptr) {
        setenv("JD_DRIVE_B", file.c_str(), 1);
        drive.start_in();
        const char* problem = dos_drive_problem(1);
        if (why)
            *why = problem ? problem : "";
        return problem ? -1 : 0;
    }

    TempDrive drive;
    uint64_t volume_start = 0;
};

struct ContainerCase {
    const char* name;
    const char* file;
    std::function<std::string(ImageContainers&)> make;
    // The disk's sectors (of the volume's size) out of the container, for the tools.
    std::function<std::string(const std::string&)> sectors;
    // Where mtools finds the volume in the file itself; -1 where the sectors do not lie in order.
    int64_t direct;
    // The container's own tables are as a reader of its description needs them after the writes.
    std::function<bool(const std::string& before, const std::string& after)> tables_true;
};

bool same_prefix(const std::string& a, const std::string& b, size_t n) {
    return a.size() >= n && b.size() >= n && a.compare(0, n, b, 0, n) == 0;
}

uint32_t le32_of(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

const ContainerCase CASES[] = {
    {"NFD r0", "a.nfd",
     [](ImageContainers& t) { return nfd_r0(tracks_of(t.floppy_volume(), 8, 1024)); },
     [](const std::string& f) { return nfd_sectors(f, 1024); }, 0x10A10,
     [](const std::string& a, const std::string& b) {
         return a.size() == b.size() && same_prefix(a, b, 0x10A10);
     }},
    {"NFD r1", "a.nfd",
     [](ImageContainers& t) { return nfd_r1(tracks_of(t.floppy_volume(), 8, 1024)); },
     [](const std::string& f) { return nfd_sectors(f, 1024); }, 0x3C0 + 154 * (16 + 8 * 16),
     [](const std::string& a, const std::string& b) {
         return a.size() == b.size() && same_prefix(a, b, le32_of(a, 0x110));
     }},
    {"NFD of tracks of three sizes", "a.nfd",
     [](ImageContainers& t) { return nfd_r0(t.mixed_tracks()); },
     [](const std::string& f) { return nfd_sectors(f, 1024); }, 0x10A10 + 26 * 128 + 26 * 256,
     [](const std::string& a, const std::string& b) { return same_prefix(a, b, 0x10A10); }},
    {"FDD, the sectors of one byte kept as their fill byte", "a.fdd",
     [](ImageContainers& t) { return fdd_image(tracks_of(t.floppy_volume(), 8, 1024)); },
     [](const std::string& f) { return fdd_sectors(f, 1024); }, -1,
     [](const std::string& a, const std::string& b) {
         // Written filled sectors got room at the end; every stored sector is still where its
         // entry says, so the sectors read through the map are the volume (checked by fsck).
         return b.size() > a.size() && same_prefix(a, b, 0xDC);
     }},
    {"D88 of tracks of three sizes", "a.d88",
     [](ImageContainers& t) { return d88_disk(t.mixed_tracks()); },
     [](const std::string& f) { return d88_sectors(f, 1024); }, -1,
     [](const std::string& a, const std::string& b) {
         return a.size() == b.size() && same_prefix(a, b, 0x2B0) && le32_of(b, 0x1C) == b.size();
     }},
    {"HDD", "a.hdd",
     [](ImageContainers& t) {
         const std::string disk = t.hard_disk();
         return hdd_image(disk, static_cast<uint32_t>(disk.size() / CYLINDER), 8, 17, 512);
     },
     [](const std::string& f) { return f.substr(0xDC); }, 0xDC + CYLINDER,
     [](const std::string& a, const std::string& b) {
         return a.size() == b.size() && same_prefix(a, b, 0xDC);
     }},
    {"fixed VHD", "a.vhd",
     [](ImageContainers& t) {
         const std::string disk = t.hard_disk();
         return vhd_image(disk, static_cast<uint32_t>(disk.size() / CYLINDER), 8, 17);
     },
     [](const std::string& f) { return f.substr(0, f.size() - 512); }, CYLINDER,
     [](const std::string& a, const std::string& b) {
         return a.size() == b.size() && a.substr(a.size() - 512) == b.substr(b.size() - 512) &&
                vhd_footer_true(b);
     }},
};

TEST_F(ImageContainers, EachOpensListsReadsWritesAndDeletesAndKeepsItsTablesTrue) {
    const std::string written = pattern(20000, 'w');
    for (const ContainerCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.file);
        const std::string before = c.make(*this);
        const bool hard = volume_start != 0;
        write_bytes(file, before);
        std::string why;
        ASSERT_EQ(attach(file, &why), 0) << why;
        EXPECT_EQ(dos_drive_read_only(1), 0);
        EXPECT_EQ(dos_listed_names("B:\\*.*"), std::vector<std::string>{"HELLO.TXT"});
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), HELLO);
        ASSERT_EQ(write_dos("B:\\NEW.TXT", written), 0);
        ASSERT_EQ(dos_delete("B:\\HELLO.TXT"), 0);

        // Opened again, it reads what was written.
        ASSERT_EQ(attach(file, &why), 0) << why;
        EXPECT_EQ(read_dos("B:\\NEW.TXT"), written);
        const std::string after = read_bytes(file);
        EXPECT_TRUE(c.tables_true(before, after));

        const std::string disk = c.sectors(after);
        write_bytes(path("out.img"), disk);
        const uint64_t start = hard ? volume_start : 0;
        const FsckResult fsck = fsck_image(path("out.img"), start, disk.size() - start);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        EXPECT_EQ(fsck_problems(fsck), "");
        EXPECT_EQ(mtype(path("out.img"), "NEW.TXT", start), written);
        EXPECT_EQ(mdir(path("out.img"), "", start).find("HELLO"), std::string::npos);
        if (c.direct >= 0) {
            EXPECT_EQ(mtype(file, "NEW.TXT", static_cast<uint64_t>(c.direct)), written);
        }
        volume_start = 0;
    }
}

TEST_F(ImageContainers, EachDiskOfAD88FileIsADriveOfItsOwn) {
    const std::string one = d88_disk(tracks_of(floppy_volume(1232, "the first disk\r\n"), 8, 1024));
    const std::string two =
        d88_disk(tracks_of(floppy_volume(1232, "the second disk\r\n"), 8, 1024));
    write_bytes(path("two.d88"), one + two);
    drive.start_in();
    char why[80] = "";
    const int d = dos_open_drive("TWO.D88", why, sizeof why);
    ASSERT_EQ(d, 2) << why; // C:, and D: for the second disk
    EXPECT_EQ(read_dos("C:\\HELLO.TXT"), "the first disk\r\n");
    EXPECT_EQ(read_dos("D:\\HELLO.TXT"), "the second disk\r\n");
    ASSERT_EQ(write_dos("D:\\NEW.TXT", pattern(5000, 'n')), 0);

    const std::string after = read_bytes(path("two.d88"));
    EXPECT_EQ(after.substr(0, one.size()), one);
    write_bytes(path("second.hdm"), d88_sectors(after, 1024, 1));
    EXPECT_EQ(mtype(path("second.hdm"), "NEW.TXT"), pattern(5000, 'n'));
    EXPECT_EQ(fsck_image(path("second.hdm")).status, 0);

    ASSERT_EQ(dos_select_drive(3), 0);
    ASSERT_EQ(dos_close_drive(3), 0);
    EXPECT_EQ(dos_drive_read_only(2), -1); // the first disk went with the second
    EXPECT_EQ(dos_current_drive(), 0);
}

struct ReadOnlyCase {
    const char* what;
    const char* file;
    std::function<std::string(ImageContainers&)> make;
    const char* why; // a word of the reason the disk keeps
};

// A sector of the volume that was not read as data: the first FAT sector, C0 H0 R2.
std::vector<TestTrack> with_bad_fat(ImageContainers& t, bool deleted, uint8_t status) {
    std::vector<TestTrack> tracks = tracks_of(t.floppy_volume(), 8, 1024);
    tracks[0][1].deleted = deleted;
    tracks[0][1].status = status;
    return tracks;
}

const ReadOnlyCase READ_ONLY[] = {
    {"an NFD sector read with an error", "a.nfd",
     [](ImageContainers& t) { return nfd_r0(with_bad_fat(t, false, 0x40)); }, "not readable"},
    {"an NFD sector of deleted data", "a.nfd",
     [](ImageContainers& t) { return nfd_r1(with_bad_fat(t, true, 0)); }, "not readable"},
    {"an NFD track with special reads", "a.nfd",
     [](ImageContainers& t) { return nfd_r1(tracks_of(t.floppy_volume(), 8, 1024), 2); },
     "special reads"},
    {"a D88 sector of deleted data", "a.d88",
     [](ImageContainers& t) { return d88_disk(with_bad_fat(t, true, 0x10)); }, "not readable"},
    {"an FDD sector of deleted data", "a.fdd",
     [](ImageContainers& t) { return fdd_image(with_bad_fat(t, true, 0)); }, "not readable"},
};

TEST_F(ImageContainers, ASectorTheTablesMarkAsNotDataMakesTheDriveReadOnlyWithTheReason) {
    for (const ReadOnlyCase& c : READ_ONLY) {
        SCOPED_TRACE(c.what);
        const std::string file = path(c.file);
        write_bytes(file, c.make(*this));
        const std::string before = read_bytes(file);
        ASSERT_EQ(attach(file), 0);
        EXPECT_EQ(dos_drive_read_only(1), 1);
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), HELLO);
        EXPECT_EQ(write_dos("B:\\NEW.TXT", "x"), -1);
        EXPECT_EQ(read_bytes(file), before);

        const int fd = open(file.c_str(), O_RDONLY);
        DiskMap disk;
        char why[DRIVE_WHY_BYTES] = "";
        ASSERT_EQ(read_disk_map(fd, before.size(), 0, fat_volume_plausible, &disk, why), 0) << why;
        close(fd);
        EXPECT_NE(std::string(disk.read_only_why).find(c.why), std::string::npos)
            << disk.read_only_why;
    }
}

struct RefusedCase {
    const char* what;
    const char* file;
    std::function<std::string(ImageContainers&)> make;
    const char* why;
};

std::string cut(const std::string& s, size_t n) {
    return s.substr(0, n);
}

const RefusedCase REFUSED[] = {
    {"a dynamic VHD", "a.vhd",
     [](ImageContainers& t) { return vhd_image(t.hard_disk(), 1, 8, 17, 3); }, "dynamic"},
    {"a differencing VHD", "a.vhd",
     [](ImageContainers& t) { return vhd_image(t.hard_disk(), 1, 8, 17, 4); }, "differencing"},
    {"a VHD whose footer's checksum is wrong", "a.vhd",
     [](ImageContainers& t) {
         std::string v = vhd_image(t.hard_disk(), 1, 8, 17);
         v[v.size() - 512 + 48] ^= 1;
         return v;
     },
     "checksum"},
    {"an HDD whose sector count is not its geometry's", "a.hdd",
     [](ImageContainers& t) {
         std::string h = hdd_image(t.hard_disk(), 3, 8, 17, 512);
         put32(h, 0x94, 12345);
         return h;
     },
     "does not add up"},
    {"an NFD cut short in its table", "a.nfd",
     [](ImageContainers& t) { return cut(nfd_r0(tracks_of(t.floppy_volume(), 8, 1024)), 5000); },
     "cut short"},
    {"an NFD r1 whose track lies past its header", "a.nfd",
     [](ImageContainers& t) {
         std::string n = nfd_r1(tracks_of(t.floppy_volume(), 8, 1024));
         put32(n, 0x120 + 4 * 3, 0x7FFFFFF0);
         return n;
     },
     "outside its header"},
    {"an FDD whose sector lies past the file", "a.fdd",
     [](ImageContainers& t) {
         std::string f = fdd_image(tracks_of(t.floppy_volume(), 8, 1024));
         put32(f, 0xDC + 8, 0x7FFFFFF0);
         f[0xDC + 4] = static_cast<char>(0xFF);
         return f;
     },
     "past the end of the file"},
    {"a D88 of sectors of several sizes none of which is a volume's", "a.d88",
     [](ImageContainers&) {
         return d88_disk({filler_track(0, 0, 26, 128, 'a'), filler_track(0, 1, 8, 1024, 'b')});
     },
     "different sizes"},
};

TEST_F(ImageContainers, BrokenOrUnsupportedOnesAreRefusedWithTheReason) {
    for (const RefusedCase& c : REFUSED) {
        SCOPED_TRACE(c.what);
        write_bytes(path(c.file), c.make(*this));
        std::string why;
        EXPECT_EQ(attach(path(c.file), &why), -1);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(dos_select_drive(1), -1);
    }
}

// The first map entry of an FDD image that keeps its sector as a fill byte, from track `track`
// on.
size_t filled_entry(const std::string& fdd, size_t track) {
    for (size_t i = track * 26; i < 160 * 26; ++i) {
        const size_t e = 0xDC + 12 * i;
        if (static_cast<uint8_t>(fdd[e]) != 0xFF && static_cast<uint8_t>(fdd[e + 4]) != 0xFF)
            return e;
    }
    return 0;
}

struct LayoutCase {
    const char* what;
    const char* file;
    std::function<std::string(ImageContainers&)> make;
    const char* why;
    bool refused; // else attached read-only, HELLO.TXT still read
};

const LayoutCase LAYOUTS[] = {
    {"an FDI whose data begin inside its header", "a.fdi",
     [](ImageContainers& t) { return fdi_image(t.floppy_volume(), 77, 2, 8, 1024, 16); },
     "FDI image: its data begin inside its header", true},
    {"an FDI whose header is longer than the file", "a.fdi",
     [](ImageContainers& t) {
         std::string f = fdi_image(t.floppy_volume(), 77, 2, 8, 1024);
         put32(f, 8, static_cast<uint32_t>(f.size() + 1));
         return f;
     },
     "FDI image: its data begin past the end of the file", true},
    {"an FDI whose disk runs past the file", "a.fdi",
     [](ImageContainers& t) { return cut(fdi_image(t.floppy_volume(), 77, 2, 8, 1024), 604096); },
     "FDI image: its disk runs past the end of the file", false},
    {"an HDI whose disk runs past the file", "a.hdi",
     [](ImageContainers& t) {
         const std::string d = t.hard_disk();
         const uint32_t cylinders = static_cast<uint32_t>(d.size() / CYLINDER);
         return cut(fdi_image(d, cylinders, 8, 17, 512), 4096 + d.size() / 2);
     },
     "HDI image: its disk runs past the end of the file", false},
    {"an NHD whose data begin inside its header", "a.nhd",
     [](ImageContainers& t) {
         const std::string d = t.hard_disk();
         std::string n = nhd_image(d, static_cast<uint32_t>(d.size() / CYLINDER), 8, 17, 512);
         put32(n, 0x110, 0x100);
         return n;
     },
     "NHD image: its data begin inside its header", true},
    {"an NFD r0 whose data begin inside its table", "a.nfd",
     [](ImageContainers& t) {
         std::string n = nfd_r0(tracks_of(t.floppy_volume(), 8, 1024));
         put32(n, 0x110, 0x120);
         return n;
     },
     "NFD image: its data begin inside its header", true},
    {"an NFD r0 whose sectors run past the file", "a.nfd",
     [](ImageContainers& t) {
         const std::string n = nfd_r0(tracks_of(t.floppy_volume(), 8, 1024));
         return cut(n, n.size() - 600000);
     },
     "NFD image: the sectors' data run past the end of the file", true},
    {"an NFD r1 whose header ends inside its table of tracks", "a.nfd",
     [](ImageContainers& t) {
         std::string n = nfd_r1(tracks_of(t.floppy_volume(), 8, 1024));
         put32(n, 0x110, 0x200);
         return n;
     },
     "NFD image: its data begin inside its header", true},
    {"an NFD r1 whose tracks share their information", "a.nfd",
     [](ImageContainers& t) {
         std::string n = nfd_r1(tracks_of(t.floppy_volume(), 8, 1024));
         n.replace(0x120 + 4 * 5, 4, n.substr(0x120 + 4 * 4, 4));
         return n;
     },
     "NFD image: the information of tracks 4 and 5 overlaps", false},
    {"an FDD whose sectors share bytes of the file", "a.fdd",
     [](ImageContainers& t) {
         std::string f = fdd_image(tracks_of(t.floppy_volume(), 8, 1024));
         // A filled sector of track 100 (free clusters) stored where the boot sector is.
         const size_t e = filled_entry(f, 100);
         f[e + 4] = static_cast<char>(0xFF);
         f.replace(e + 8, 4, f.substr(0xDC + 8, 4));
         return f;
     },
     "overlap", false},
    {"an FDD whose sector lies inside its header", "a.fdd",
     [](ImageContainers& t) {
         std::string f = fdd_image(tracks_of(t.floppy_volume(), 8, 1024));
         const size_t e = filled_entry(f, 100);
         f[e + 4] = static_cast<char>(0xFF);
         put32(f, e + 8, 0x100);
         return f;
     },
     "inside its header", true},
    {"an HDD whose disk runs past the file", "a.hdd",
     [](ImageContainers& t) {
         const std::string d = t.hard_disk();
         const uint32_t cylinders = static_cast<uint32_t>(d.size() / CYLINDER);
         return cut(hdd_image(d, cylinders, 8, 17, 512), 0xDC + d.size() / 2);
     },
     "HDD image: its disk runs past the end of the file", false},
    {"a VHD whose disk runs into its footer", "a.vhd",
     [](ImageContainers& t) {
         const std::string d = t.hard_disk();
         std::string v = vhd_image(d, static_cast<uint32_t>(d.size() / CYLINDER), 8, 17);
         std::string f = v.substr(v.size() - 512);
         f[48 + 6] = static_cast<char>(static_cast<uint8_t>(f[48 + 6]) + 2); // 512 bytes more
         const uint32_t sum = vhd_checksum(f);
         for (int i = 0; i < 4; ++i)
             f[64 + static_cast<size_t>(i)] = static_cast<char>(sum >> (24 - 8 * i));
         return v.substr(0, v.size() - 512) + f;
     },
     "VHD image: its disk runs into its footer", true},
};

TEST_F(ImageContainers, LayoutsThatOverlapOrRunPastTheFileAreReadOnlyOrRefusedWithTheReason) {
    for (const LayoutCase& c : LAYOUTS) {
        SCOPED_TRACE(c.what);
        const std::string file = path(c.file);
        write_bytes(file, c.make(*this));
        const std::string before = read_bytes(file);
        std::string why;
        const int r = attach(file, &why);
        if (c.refused) {
            EXPECT_EQ(r, -1);
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        ASSERT_EQ(r, 0) << why;
        EXPECT_EQ(dos_drive_read_only(1), 1);
        const std::string note = dos_drive_note(1) ? dos_drive_note(1) : "";
        EXPECT_NE(note.find(c.why), std::string::npos) << note;
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), HELLO);
        EXPECT_EQ(write_dos("B:\\NEW.TXT", "x"), -1);
        EXPECT_EQ(read_bytes(file), before);
    }
}
} // namespace
