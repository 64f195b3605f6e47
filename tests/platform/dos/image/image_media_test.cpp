// Blank images of every type in every container, written by jd and by mtools and each read
// back by the other; conversions from container to container and back with the disk byte for
// byte the same; and the conversions that are refused, leaving nothing behind.
#include "platform/dos/dos.h"
#include "platform/dos/image/image_media.h"
#include "platform/dos/stream.h"
#include "support/container_images.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {
int write_dos(const std::string& path, const std::string& bytes) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    const bool ok = stream_write(bytes.data(), bytes.size(), s) == bytes.size();
    return ok ? dos_fcommit(s) : (dos_fclose(s), -1);
}

uint32_t get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

class ImageMedia : public ::testing::Test {
public:
    std::string path(const std::string& name) {
        return drive.host(name);
    }

    int make(const std::string& name, const char* type, std::string* why = nullptr) {
        char text[128] = "";
        const int r = make_disk_image(path(name).c_str(), type, text, sizeof text);
        if (why)
            *why = text;
        return r;
    }

    int convert(const std::string& in, const std::string& out, std::string* why = nullptr) {
        char text[256] = "";
        const int r = convert_disk_image(path(in).c_str(), path(out).c_str(), text, sizeof text);
        if (why)
            *why = text;
        return r;
    }

    int attach(const std::string& name) {
        setenv("JD_DRIVE_B", path(name).c_str(), 1);
        drive.start_in();
        return dos_drive_problem(1) ? -1 : 0;
    }

    // The names in the directory that are not the temporary files of a write.
    bool no_temporary_left() {
        for (const std::string& n : drive.names_in())
            if (n.find(".tmp") != std::string::npos)
                return false;
        return true;
    }

    TempDrive drive;
};

// Where the volume of an image jd makes lies in the file, as the manual gives it for mtools;
// -1 for a D88, whose sectors lie between headers.
struct MadeCase {
    const char* file;
    const char* type;
    int64_t offset;
    uint8_t media;
    uint32_t sector_bytes, cluster_sectors;
    const char* fat; // the file system name of the BPB
};

const MadeCase MADE[] = {
    {"f.fdi", "2HD", 4096, 0xFE, 1024, 1, "FAT12"},
    {"f.d88", "2HD", -1, 0xFE, 1024, 1, "FAT12"},
    {"f.nfd", "2HD", 68112, 0xFE, 1024, 1, "FAT12"},
    {"f.fdd", "2HD", 50172, 0xFE, 1024, 1, "FAT12"},
    {"f.hdm", "2HD", 0, 0xFE, 1024, 1, "FAT12"},
    {"f.img", nullptr, 0, 0xFE, 1024, 1, "FAT12"},
    {"f.fdi", "1.44M", 4096, 0xF0, 512, 1, "FAT12"},
    {"f.d88", "1.44M", -1, 0xF0, 512, 1, "FAT12"},
    {"f.nfd", "1.44M", 68112, 0xF0, 512, 1, "FAT12"},
    {"f.fdd", "1.44M", 50172, 0xF0, 512, 1, "FAT12"},
    {"f.img", "1.44M", 0, 0xF0, 512, 1, "FAT12"},
    {"f.fdi", "720K", 4096, 0xF9, 512, 2, "FAT12"},
    {"f.d88", "720K", -1, 0xF9, 512, 2, "FAT12"},
    {"f.nfd", "720k", 68112, 0xF9, 512, 2, "FAT12"},
    {"f.fdd", "720K", 50172, 0xF9, 512, 2, "FAT12"},
    {"f.hdm", "720K", 0, 0xF9, 512, 2, "FAT12"},
    {"f.fdi", "640K", 4096, 0xFB, 512, 2, "FAT12"},
    {"f.d88", "640K", -1, 0xFB, 512, 2, "FAT12"},
    {"f.nfd", "640K", 68112, 0xFB, 512, 2, "FAT12"},
    {"f.fdd", "640K", 50172, 0xFB, 512, 2, "FAT12"},
    {"f.img", "640K", 0, 0xFB, 512, 2, "FAT12"},
    {"h.hdi", "5", 4096 + 69632, 0xF8, 512, 8, "FAT12"},
    {"h.nhd", "5", 512 + 69632, 0xF8, 512, 8, "FAT12"},
    {"h.hdd", "40", 220 + 69632, 0xF8, 512, 4, "FAT16"},
    {"h.vhd", "40", 69632, 0xF8, 512, 4, "FAT16"},
    {"h.img", "40", 69632, 0xF8, 512, 4, "FAT16"},
    {"h.hdi", "129", 4096 + 69632, 0xF8, 512, 8, "FAT16"},
};

TEST_F(ImageMedia, EveryTypeInEveryContainerIsWrittenByJdAndByMtoolsAndReadByTheOther) {
    const std::string by_jd = "written by jd\r\n", by_mtools = "written by mtools\r\n";
    drive.write_file("mt.txt", by_mtools);
    for (const MadeCase& c : MADE) {
        SCOPED_TRACE(std::string(c.file) + " " + (c.type ? c.type : "(default)"));
        std::remove(path(c.file).c_str());
        std::string why;
        ASSERT_EQ(make(c.file, c.type, &why), 0) << why;
        ASSERT_EQ(attach(c.file), 0) << dos_drive_problem(1);
        EXPECT_EQ(dos_drive_read_only(1), 0);
        EXPECT_TRUE(dos_listed_names("B:\\*.*").empty());
        ASSERT_EQ(write_dos("B:\\JD.TXT", by_jd), 0);
        drive.start_in(); // the image is left alone while mtools writes it

        // A D88 goes to mtools through its raw form, and back.
        std::string tool_file = c.file;
        int64_t offset = c.offset;
        if (offset < 0) {
            std::remove(path("raw.img").c_str());
            ASSERT_EQ(convert(c.file, "raw.img", &why), 0) << why;
            tool_file = "raw.img", offset = 0;
        }
        const std::string image = path(tool_file);
        const std::string boot = read_at(image, static_cast<uint64_t>(offset), 64);
        EXPECT_EQ(static_cast<uint8_t>(boot[21]), c.media);
        EXPECT_EQ(get16(boot, 11), c.sector_bytes);
        EXPECT_EQ(static_cast<uint8_t>(boot[13]), c.cluster_sectors);
        EXPECT_EQ(boot.substr(43, 11), "NO NAME    ");
        EXPECT_EQ(boot.substr(54, 5), c.fat);
        EXPECT_EQ(mtype(image, "JD.TXT", static_cast<uint64_t>(offset)), by_jd);
        mcopy_in(image, path("mt.txt"), "MT.TXT", static_cast<uint64_t>(offset));
        const uint64_t trailer = std::string(c.file).ends_with(".vhd") ? 512 : 0;
        const FsckResult fsck =
            fsck_image(image, static_cast<uint64_t>(offset),
                       std::filesystem::file_size(image) - static_cast<uint64_t>(offset) - trailer);
        EXPECT_EQ(fsck.status, 0) << fsck.output;
        EXPECT_EQ(fsck_problems(fsck), "");
        if (tool_file != c.file) {
            std::remove(path(c.file).c_str());
            ASSERT_EQ(convert(tool_file, c.file, &why), 0) << why;
        }

        ASSERT_EQ(attach(c.file), 0) << dos_drive_problem(1);
        EXPECT_EQ(read_dos("B:\\MT.TXT"), by_mtools);
        EXPECT_EQ(read_dos("B:\\JD.TXT"), by_jd);
    }
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(ImageMedia, AnImageIsNeverMadeOverAFileNorOfATypeItsContainerDoesNotHold) {
    drive.write_file("old.fdi", "keep me");
    const struct {
        const char* file;
        const char* type;
        const char* why;
    } cases[] = {
        {"old.fdi", nullptr, "exists"},     {"a.hdi", nullptr, "size is needed"},
        {"a.hdi", "2HD", "hard disks"},     {"a.fdi", "40", "floppies"},
        {"a.nhd", "4", "5 to 2047"},        {"a.vhd", "2048", "5 to 2047"},
        {"a.txt", nullptr, "not an image"}, {"a.fdi", "1.2M", "no disk of type"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(make(c.file, c.type, &why), -1) << c.file;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.file << ": " << why;
    }
    EXPECT_EQ(drive.read_file("old.fdi"), "keep me");
    EXPECT_EQ(drive.names_in(), (std::set<std::string>{"old.fdi"}));
}

// The disk of a file: what follows its header, or precedes its footer.
std::string disk_in(const std::string& file, size_t header, size_t trailer = 0) {
    const std::string all = read_bytes(file);
    return all.substr(header, all.size() - header - trailer);
}

TEST_F(ImageMedia, ConversionsRoundTheContainersAndKeepTheDiskByteForByte) {
    drive.write_file("hello.txt", "from the first container\r\n");
    ASSERT_EQ(make("a.fdi", "2HD"), 0);
    mcopy_in(path("a.fdi"), path("hello.txt"), "HELLO.TXT", 4096);
    const char* floppies[] = {"a.fdi", "b.d88", "c.nfd", "d.fdd", "e.fdi"};
    for (size_t i = 1; i < std::size(floppies); ++i) {
        std::string why;
        ASSERT_EQ(convert(floppies[i - 1], floppies[i], &why), 0) << floppies[i] << ": " << why;
        ASSERT_EQ(attach(floppies[i]), 0) << floppies[i];
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), "from the first container\r\n") << floppies[i];
    }
    drive.start_in();
    EXPECT_EQ(disk_in(path("e.fdi"), 4096), disk_in(path("a.fdi"), 4096));
    EXPECT_EQ(read_bytes(path("e.fdi")), read_bytes(path("a.fdi")));

    ASSERT_EQ(make("a.hdi", "20"), 0);
    mcopy_in(path("a.hdi"), path("hello.txt"), "HELLO.TXT", 4096 + 69632);
    const char* hard[] = {"a.hdi", "b.nhd", "c.vhd", "d.img", "e.hdi"};
    for (size_t i = 1; i < std::size(hard); ++i) {
        std::string why;
        ASSERT_EQ(convert(hard[i - 1], hard[i], &why), 0) << hard[i] << ": " << why;
        ASSERT_EQ(attach(hard[i]), 0) << hard[i];
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), "from the first container\r\n") << hard[i];
    }
    drive.start_in();
    EXPECT_TRUE(vhd_footer_true(read_bytes(path("c.vhd"))));
    EXPECT_EQ(disk_in(path("c.vhd"), 0, 512), disk_in(path("a.hdi"), 4096));
    EXPECT_EQ(disk_in(path("e.hdi"), 4096), disk_in(path("a.hdi"), 4096));
    EXPECT_TRUE(no_temporary_left());
}

TEST_F(ImageMedia, OneDiskOfSeveralIsNamedByItsNumberAndAllGoIntoAD88) {
    ASSERT_EQ(make("one.d88", "2HD"), 0);
    ASSERT_EQ(make("two.d88", "2HD"), 0);
    drive.write_file("hello.txt", "on the second disk\r\n");
    ASSERT_EQ(convert("two.d88", "two.hdm"), 0);
    mcopy_in(path("two.hdm"), path("hello.txt"), "HELLO.TXT");
    std::remove(path("two.d88").c_str());
    ASSERT_EQ(convert("two.hdm", "two.d88"), 0);
    write_bytes(path("both.d88"), read_bytes(path("one.d88")) + read_bytes(path("two.d88")));

    std::string why;
    ASSERT_EQ(convert("both.d88:2", "second.fdi", &why), 0) << why;
    EXPECT_EQ(mtype(path("second.fdi"), "HELLO.TXT", 4096), "on the second disk\r\n");
    ASSERT_EQ(convert("both.d88", "copy.d88", &why), 0) << why;
    EXPECT_EQ(d88_sectors(read_bytes(path("copy.d88")), 1024, 1),
              d88_sectors(read_bytes(path("both.d88")), 1024, 1));
    EXPECT_EQ(d88_sectors(read_bytes(path("copy.d88")), 1024, 0),
              d88_sectors(read_bytes(path("both.d88")), 1024, 0));
}

TEST_F(ImageMedia, ADiskTheTargetCannotHoldIsRefusedAndNothingIsWritten) {
    // Tracks of three sizes, as boot disks are made: the volume in the tracks of 1,024 bytes.
    ASSERT_EQ(make("v.hdm", "2HD"), 0);
    std::vector<TestTrack> tracks = {filler_track(0, 0, 26, 128, 'I'),
                                     filler_track(0, 1, 26, 256, 'P')};
    for (TestTrack t : tracks_of(read_bytes(path("v.hdm")).substr(0, 1216 * 1024), 8, 1024)) {
        const uint32_t n = static_cast<uint32_t>(tracks.size());
        for (TestSector& s : t)
            s.c = static_cast<uint8_t>(n / 2), s.h = static_cast<uint8_t>(n % 2);
        tracks.push_back(t);
    }
    write_bytes(path("mixed.d88"), d88_disk(tracks));
    ASSERT_EQ(make("one.d88", "2HD"), 0);
    write_bytes(path("two.d88"), read_bytes(path("one.d88")) + read_bytes(path("one.d88")));
    ASSERT_EQ(make("hard.hdi", "10"), 0);
    drive.write_file("taken.fdi", "already here");
    ASSERT_EQ(link(path("one.d88").c_str(), path("again.d88").c_str()), 0);

    const struct {
        const char* in;
        const char* out;
        const char* why;
    } cases[] = {
        {"mixed.d88", "x.hdm", "sectors of different sizes"},
        {"mixed.d88", "x.fdi", "sectors of different sizes"},
        {"two.d88", "x.fdi", "holds 2 disks"},
        {"two.d88:3", "x.fdi", "no disk 3"},
        {"one.d88", "taken.fdi", "exists"},
        {"one.d88", "one.d88", "same file"},
        {"one.d88", "again.d88", "same file"},
        {"hard.hdi", "x.d88", "holds floppies"},
        {"one.d88", "x.vhd", "holds hard disks"},
        {"one.d88", "x.doc", "not an image name"},
        {"taken.fdi", "x.d88", "not a disk image"},
    };
    const std::set<std::string> before = drive.names_in();
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(convert(c.in, c.out, &why), -1) << c.in << " " << c.out;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.in << " " << c.out << ": " << why;
    }
    EXPECT_EQ(drive.names_in(), before);
    EXPECT_EQ(drive.read_file("taken.fdi"), "already here");
    // The disk of mixed sizes goes whole into the containers that keep sectors by their IDs.
    std::string why;
    ASSERT_EQ(convert("mixed.d88", "mixed.nfd", &why), 0) << why;
    EXPECT_EQ(nfd_sectors(read_bytes(path("mixed.nfd")), 128), std::string(26 * 128, 'I'));
    EXPECT_EQ(nfd_sectors(read_bytes(path("mixed.nfd")), 1024),
              d88_sectors(read_bytes(path("mixed.d88")), 1024));
}
} // namespace
