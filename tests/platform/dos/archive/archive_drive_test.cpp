// Archives as drives through the DOS services: opened from a file, by the environment and by
// the configuration; listed by the directory search with "." and ".."; read by streams and
// handles with their stored dates; never changed when read-only; an archive inside an archive
// opens too.
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_scan.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "support/zip_writer.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An LZH with a Shift-JIS directory, a text in it, a long name and a file at the top.
std::string sample_lzh() {
    std::vector<LzhMember> ms(3);
    ms[0].path = sjis("文書\\表示.TXT");
    ms[0].data = "hyouji\r\n";
    ms[0].time = 0x6000;
    ms[0].date = 0x1A5C; // 1993-02-28
    ms[1].path = sjis("日本語のながいなまえ.TXT");
    ms[1].data = "long name";
    ms[2].path = "README.DOC";
    ms[2].data = std::string(100000, 'r');
    return make_lzh(ms, 0);
}

struct ConfigReset {
    ~ConfigReset() {
        dos_clear_drive_config();
        unsetenv("JD_DRIVE_L");
    }
};

class ArchiveDriveTest : public ::testing::Test {
protected:
    TempDrive drive;
    int open_sample() {
        drive.write_file("SAMPLE.LZH", sample_lzh());
        char why[80] = "";
        int d = dos_open_drive("A:\\SAMPLE.LZH", why, sizeof why);
        EXPECT_GE(d, 0) << why;
        return d;
    }
    std::string letter(int d) {
        return std::string(1, static_cast<char>('A' + d)) + ":\\";
    }
};

TEST_F(ArchiveDriveTest, ListsTheTreeWithDotEntriesInSubdirectories) {
    int d = open_sample();
    ASSERT_GE(d, 0);
    std::string root = letter(d);
    std::vector<std::string> names = dos_listed_names((root + "*.*").c_str());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    EXPECT_EQ(names[2], sjis("文書"));
    EXPECT_EQ(names[3], "README.DOC");
    EXPECT_NE(names[4].find('~'), std::string::npos) << "the long name has an alias";

    std::vector<ListedEntry> sub = dos_listing((root + sjis("文書") + "\\*.*").c_str());
    ASSERT_EQ(sub.size(), 3u);
    EXPECT_EQ(sub[0].name, ".");
    EXPECT_EQ(sub[1].name, "..");
    EXPECT_EQ(sub[2].name, sjis("表示.TXT"));
    EXPECT_EQ(sub[2].size, 8u);
    EXPECT_EQ(sub[2].date, 0x1A5C);
    EXPECT_EQ(sub[2].time, 0x6000);
    EXPECT_EQ(sub[2].attribute, 0x20);

    ASSERT_EQ(dos_select_drive(d), 0);
    ASSERT_EQ(dos_change_dir(sjis("文書").c_str()), 0);
    char cwd[80];
    ASSERT_EQ(dos_current_dir(cwd, sizeof cwd), 0);
    EXPECT_EQ(std::string(cwd), root + sjis("文書"));
    EXPECT_EQ(dos_change_dir("NOSUCH"), -1);
    EXPECT_EQ(dos_close_drive(d), 0);
    EXPECT_EQ(dos_current_drive(), 0);
}

TEST_F(ArchiveDriveTest, ReadsMembersWithTheirStoredDates) {
    int d = open_sample();
    ASSERT_GE(d, 0);
    std::string file = letter(d) + sjis("文書\\表示.TXT");
    EXPECT_EQ(read_dos(file), "hyouji\r\n");
    EXPECT_EQ(read_dos(letter(d) + "README.DOC"), std::string(100000, 'r'));

    DosStream* s = dos_fopen((letter(d) + "README.DOC").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dos_fseek(s, 0, SEEK_END), 0);
    EXPECT_EQ(dos_ftell(s), 100000);
    ASSERT_EQ(dos_fseek(s, 99990, SEEK_SET), 0);
    char tail[16];
    EXPECT_EQ(dos_fread(tail, sizeof tail, s), 10u);
    dos_fclose(s);

    int h = dos_open(file.c_str(), 0);
    ASSERT_GE(h, 0);
    uint16_t time = 0, date = 0;
    EXPECT_EQ(dos_get_file_time(h, &time, &date), 0);
    EXPECT_EQ(date, 0x1A5C);
    EXPECT_EQ(time, 0x6000);
    dos_close(h);
    EXPECT_EQ(dos_fopen((letter(d) + sjis("文書")).c_str(), "rb"), nullptr) << "a directory";
}

// Every service that would change a read-only archive drive is refused, and nothing changes.
TEST_F(ArchiveDriveTest, NothingChangesOnAReadOnlyArchiveDrive) {
    drive.write_file("SAMPLE.LZH", sample_lzh());
    chmod(drive.host("SAMPLE.LZH").c_str(), 0444);
    char why[80] = "";
    const int d = dos_open_drive("A:\\SAMPLE.LZH", why, sizeof why);
    ASSERT_GE(d, 0) << why;
    EXPECT_EQ(dos_drive_read_only(d), 1);
    std::string r = letter(d);
    std::string readme = r + "README.DOC";
    EXPECT_EQ(dos_delete(readme.c_str()), -1);
    EXPECT_EQ(dos_make_dir((r + "NEW").c_str()), -1);
    EXPECT_EQ(dos_remove_dir((r + sjis("文書")).c_str()), -1);
    EXPECT_EQ(dos_rename(readme.c_str(), (r + "X.DOC").c_str()), -1);
    EXPECT_EQ(dos_fopen((r + "N.TXT").c_str(), "wb"), nullptr);
    EXPECT_EQ(dos_fopen_replace(readme.c_str()), nullptr);
    // A handle for writing opens (the copy reads a file's time through one), but its time
    // cannot be set.
    for (int access : {0, 1, 2}) {
        int h = dos_open(readme.c_str(), access);
        ASSERT_GE(h, 0) << access;
        EXPECT_EQ(dos_set_file_time(h, 0, 0x2821), -1) << access;
        dos_close(h);
    }
    EXPECT_EQ(dos_listed_names((r + "*.*").c_str()).size(), 5u);
    DosDiskFree f;
    ASSERT_EQ(dos_disk_free(d + 1, &f), 0);
    EXPECT_EQ(f.avail_clusters, 0);
    EXPECT_GT(f.total_clusters, 0);
}

// A ZIP inside the LZH opens from a temporary copy as the next drive; leaving it goes back
// into the LZH.
TEST_F(ArchiveDriveTest, AnArchiveInsideAnArchiveOpensToo) {
    ZipMember z;
    z.name = sjis("中身.TXT");
    z.data = "inner";
    LzhMember m;
    m.path = "INNER.ZIP";
    m.data = make_zip({z});
    drive.write_file("OUTER.LZH", make_lzh({m}, 2));
    char why[80] = "";
    int outer = dos_open_drive("A:\\OUTER.LZH", why, sizeof why);
    ASSERT_GE(outer, 0) << why;
    ASSERT_EQ(dos_select_drive(outer), 0);
    int inner = dos_open_drive("INNER.ZIP", why, sizeof why);
    ASSERT_GE(inner, 0) << why;
    EXPECT_NE(inner, outer);
    EXPECT_EQ(read_dos(letter(inner) + sjis("中身.TXT")), "inner");
    ASSERT_EQ(dos_select_drive(inner), 0);
    char dir[80], name[13];
    ASSERT_EQ(dos_drive_origin(inner, dir, sizeof dir, name, sizeof name), 0);
    EXPECT_EQ(std::string(dir), letter(outer));
    EXPECT_STREQ(name, "INNER.ZIP");
    EXPECT_EQ(dos_close_drive(inner), 0);
    EXPECT_EQ(dos_current_drive(), outer);
}

// The sizes the whole-directory scan gives, by DOS name.
std::map<std::string, uint64_t> scanned_sizes(const std::string& pattern) {
    std::map<std::string, uint64_t> sizes;
    DosScanSink sink{&sizes, [](void*, size_t, size_t) { return 0; },
                     [](void* c, const DosScanEntry& e) {
                         (*static_cast<std::map<std::string, uint64_t>*>(c))[e.name] = e.size;
                         return 0;
                     }};
    EXPECT_EQ(dos_scan_dir(pattern.c_str(), DOS_SEARCH_ALL, sink), 0);
    return sizes;
}

// A member of 6 GiB (a sparse file in a tar of a few kilobytes) lists with its whole size, and
// the drive's total holds it; the search record, 32 bits wide, says as much as it can.
TEST_F(ArchiveDriveTest, SizesBeyondFourGibibytesListWhole) {
    const uint64_t big = 6ull << 30;
    drive.write_file("BIG.BIN", "");
    ASSERT_EQ(truncate(drive.host("BIG.BIN").c_str(), static_cast<off_t>(big)), 0);
    ASSERT_EQ(std::system("bsdtar -cf BIG.TAR BIG.BIN && rm BIG.BIN"), 0);
    char why[80] = "";
    int d = dos_open_drive("A:\\BIG.TAR", why, sizeof why);
    ASSERT_GE(d, 0) << why;
    EXPECT_EQ(scanned_sizes(letter(d) + "*.*")["BIG.BIN"], big);
    std::vector<ListedEntry> listed = dos_listing((letter(d) + "BIG.BIN").c_str());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].size, UINT32_MAX);
    DosExtDiskFree f{};
    ASSERT_EQ(dos_ext_disk_free(d + 1, &f), 0);
    EXPECT_GE(uint64_t{f.total_clusters} * f.sectors_per_cluster * f.bytes_per_sector, big);
    EXPECT_EQ(f.avail_clusters, 0u);
}

// A damaged archive is refused with a reason; a file that is no archive is no drive.
TEST_F(ArchiveDriveTest, DamagedArchiveIsRefusedWithAReason) {
    std::string whole = sample_lzh();
    drive.write_file("CUT.LZH", whole.substr(0, whole.size() / 2));
    drive.write_file("TEXT.TXT", "plain text, not an archive at all");
    char why[80] = "";
    EXPECT_EQ(dos_open_drive("A:\\CUT.LZH", why, sizeof why), -2);
    EXPECT_NE(why[0], '\0');
    EXPECT_EQ(dos_open_drive("A:\\TEXT.TXT", why, sizeof why), -1);
}

// JD_DRIVE_<L>=PATH and the configuration (--drive L=PATH) make an archive a drive.
TEST_F(ArchiveDriveTest, EnvironmentAndConfigurationNameArchives) {
    ConfigReset reset;
    drive.write_file("SAMPLE.LZH", sample_lzh());
    setenv("JD_DRIVE_L", drive.host("SAMPLE.LZH").c_str(), 1);
    drive.start_in();
    EXPECT_EQ(dos_drive_read_only(11), 0);
    EXPECT_EQ(read_dos("L:\\README.DOC").size(), 100000u);
    unsetenv("JD_DRIVE_L");
    ASSERT_EQ(dos_configure_drive(12, drive.host("SAMPLE.LZH").c_str(), true), 0);
    drive.start_in();
    EXPECT_EQ(dos_drive_read_only(12), 1) << "asked read-only";
    EXPECT_EQ(dos_drive_read_only_reason(12), DOS_ERR_WRITE_PROTECT);
    EXPECT_EQ(read_dos("M:\\" + sjis("文書\\表示.TXT")), "hyouji\r\n");
}
} // namespace
