// Disk images as drives: the DOS services on FAT volumes in floppy and hard-disk images, with
// mkfs.fat, mtools and fsck.fat as the oracle for what is on the image.
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/image/image_disk.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint16_t ALL = 0x17;

// "メモ.TXT" in Shift-JIS, and its stored form.
const std::string MEMO_SJIS = "\x83\x81\x83\x82.TXT";
const std::string MEMO_STORED = "\x83\x81\x83\x82    TXT";

int write_dos(const std::string& path, const std::string& bytes) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    if (stream_write(bytes.data(), bytes.size(), s) != bytes.size()) {
        dos_fclose(s);
        return -1;
    }
    return dos_fcommit(s);
}

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7 + i / 251);
    return s;
}

// A clean fsck: status 0 and no report but its summary.
void expect_clean(const std::string& image, uint64_t offset = 0, uint64_t length = 0) {
    FsckResult r = fsck_image(image, offset, length);
    EXPECT_EQ(r.status, 0) << r.output;
}

class ImageDrive : public ::testing::Test {
public:
    void SetUp() override {
        image = drive.host("disk.hdm");
        make_2hd_floppy(image);
        drive.write_file("hello.txt", "hello, image\r\n");
        mcopy_in(image, drive.host("hello.txt"), "HELLO.TXT");
        mmd(image, "DOCS");
        drive.write_file("long.txt", pattern(5000, 'a'));
        mcopy_in(image, drive.host("long.txt"), "DOCS/Long File Name.txt");
    }

    void attach(const std::string& suffix = "") {
        setenv("JD_DRIVE_B", (image + suffix).c_str(), 1);
        drive.start_in();
    }

    TempDrive drive;
    std::string image;
    int lock_fd = -1;
};

TEST_F(ImageDrive, ListsTheRootAndASubdirectoryAsStored) {
    attach();
    ASSERT_EQ(dos_drive_read_only(1), 0);
    auto root = dos_listing("B:\\*.*", ALL);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root[0].name, "HELLO.TXT");
    EXPECT_EQ(root[0].size, 14u);
    EXPECT_EQ(root[0].attribute, 0x20);
    EXPECT_EQ(root[1].name, "DOCS");
    EXPECT_EQ(root[1].attribute, 0x10);
    EXPECT_EQ(dos_listed_names("B:\\DOCS\\*.*"),
              (std::vector<std::string>{".", "..", "LONGFI~1.TXT"}));
    EXPECT_EQ(read_dos("B:\\HELLO.TXT"), "hello, image\r\n");
    EXPECT_EQ(read_dos("B:\\DOCS\\LONGFI~1.TXT"), pattern(5000, 'a'));
}
TEST_F(ImageDrive, CopiesInReplacesDeletesRenamesAndMakesDirectoriesCleanly) {
    attach();
    // A new file, then the same replaced by a longer one, then by an empty one.
    ASSERT_EQ(write_dos("B:\\NEW.TXT", pattern(3000, 'n')), 0);
    EXPECT_EQ(mtype(image, "NEW.TXT"), pattern(3000, 'n'));
    expect_clean(image);
    ASSERT_EQ(write_dos("B:\\NEW.TXT", pattern(9000, 'm')), 0);
    EXPECT_EQ(mtype(image, "NEW.TXT"), pattern(9000, 'm'));
    expect_clean(image);
    ASSERT_EQ(write_dos("B:\\NEW.TXT", ""), 0);
    EXPECT_EQ(read_dos("B:\\NEW.TXT"), "");
    expect_clean(image);
    // Names typed in lower case are stored in upper case.
    ASSERT_EQ(write_dos("B:\\docs\\small.txt", "small"), 0);
    EXPECT_NE(mdir(image, "DOCS").find("SMALL    TXT"), std::string::npos);
    ASSERT_EQ(dos_make_dir("B:\\DOCS\\SUB"), 0);
    ASSERT_EQ(write_dos("B:\\DOCS\\SUB\\DEEP.BIN", pattern(1500, 'd')), 0);
    EXPECT_EQ(mtype(image, "DOCS/SUB/DEEP.BIN"), pattern(1500, 'd'));
    expect_clean(image);
    ASSERT_EQ(dos_rename("B:\\HELLO.TXT", "B:\\GREET.DOC"), 0);
    EXPECT_EQ(mtype(image, "GREET.DOC"), "hello, image\r\n");
    ASSERT_EQ(dos_rename("B:\\GREET.DOC", "B:\\DOCS\\SUB\\GREET.DOC"), 0);
    EXPECT_EQ(mtype(image, "DOCS/SUB/GREET.DOC"), "hello, image\r\n");
    ASSERT_EQ(dos_rename("B:\\DOCS\\SUB", "B:\\MOVED"), 0);
    EXPECT_EQ(mtype(image, "MOVED/DEEP.BIN"), pattern(1500, 'd'));
    expect_clean(image);
    EXPECT_EQ(dos_remove_dir("B:\\MOVED"), -1); // not empty
    ASSERT_EQ(dos_delete("B:\\MOVED\\DEEP.BIN"), 0);
    ASSERT_EQ(dos_delete("B:\\MOVED\\GREET.DOC"), 0);
    ASSERT_EQ(dos_remove_dir("B:\\MOVED"), 0);
    ASSERT_EQ(dos_delete("B:\\NEW.TXT"), 0);
    expect_clean(image);
    EXPECT_EQ(dos_listed_names("B:\\*.*"), (std::vector<std::string>{"DOCS"}));
}
} // namespace

namespace {
// The slot of the entry with the stored name `name11` in the root directory, or -1.
long root_slot(const std::string& image, const std::string& name11) {
    const FatLayout f = fat_layout(image);
    for (uint32_t i = 0; i < f.root_entries; ++i)
        if (read_at(image, f.root_offset + 32 * i, 11) == name11)
            return static_cast<long>(f.root_offset + 32 * i);
    return -1;
}

TEST_F(ImageDrive, ShiftJisNamesAreListedAndMadeAsStored) {
    mcopy_in(image, drive.host("hello.txt"), "MEMO.TXT");
    const long slot = root_slot(image, "MEMO    TXT");
    ASSERT_GE(slot, 0);
    write_at(image, static_cast<uint64_t>(slot), MEMO_STORED);
    attach();
    auto names = dos_listed_names("B:\\*.*");
    EXPECT_NE(std::find(names.begin(), names.end(), MEMO_SJIS), names.end());
    EXPECT_EQ(read_dos("B:\\" + MEMO_SJIS), "hello, image\r\n");
    // Names with the trail byte 0x5C and the lead byte 0xE5 (stored as 0x05).
    const std::string hyou = "\x95\x5C.TXT", e5 = "\xE5\x40\x82\xA0";
    ASSERT_EQ(write_dos("B:\\" + hyou, "table"), 0);
    ASSERT_EQ(dos_rename(("B:\\" + MEMO_SJIS).c_str(), ("B:\\" + e5).c_str()), 0);
    EXPECT_GE(root_slot(image, "\x95\x5C      TXT"), 0);
    EXPECT_GE(root_slot(image, "\x05\x40\x82\xA0       "), 0);
    EXPECT_EQ(read_dos("B:\\" + hyou), "table");
    EXPECT_EQ(read_dos("B:\\" + e5), "hello, image\r\n");
    // A first byte 0xE5 with a second byte in the range of the lower-case letters.
    const std::string e5a = "\xE5\x61.TXT";
    ASSERT_EQ(write_dos("B:\\" + e5a, "e5a"), 0);
    EXPECT_EQ(read_dos("B:\\" + e5a), "e5a");
    EXPECT_GE(root_slot(image, "\x05\x61      TXT"), 0);
    names = dos_listed_names("B:\\*.*");
    EXPECT_NE(std::find(names.begin(), names.end(), e5), names.end());
    // fsck.fat reports a 0x5C trail byte as a bad short name, which MS-DOS accepts; nothing
    // else may be wrong.
    FsckResult r = fsck_image(image);
    EXPECT_EQ(fsck_problems(r), "") << r.output;
}

TEST_F(ImageDrive, DeleteAndRenameTakeTheLongNameAlong) {
    mcopy_in(image, drive.host("long.txt"), "Another long name.txt");
    attach();
    ASSERT_NE(mdir(image, "DOCS").find("Long File Name.txt"), std::string::npos);
    ASSERT_EQ(dos_rename("B:\\DOCS\\LONGFI~1.TXT", "B:\\DOCS\\SHORT.TXT"), 0);
    EXPECT_EQ(mdir(image, "DOCS").find("Long File Name.txt"), std::string::npos);
    EXPECT_EQ(mtype(image, "DOCS/SHORT.TXT"), pattern(5000, 'a'));
    ASSERT_NE(mdir(image, "").find("Another long name.txt"), std::string::npos);
    ASSERT_EQ(dos_delete("B:\\ANOTHE~1.TXT"), 0);
    EXPECT_EQ(mdir(image, "").find("Another long name.txt"), std::string::npos);
    expect_clean(image);
}

TEST_F(ImageDrive, NamesThatCannotBeShortNamesAreRefused) {
    attach();
    for (const char* name :
         {"B:\\TOOLONGNAME.TXT", "B:\\A.TEXT", "B:\\A*.TXT", "B:\\A+B.TXT", "B:\\.", "B:\\"}) {
        EXPECT_EQ(write_dos(name, "x"), -1) << name;
        EXPECT_EQ(dos_make_dir(name), -1) << name;
    }
    EXPECT_EQ(dos_rename("B:\\HELLO.TXT", "B:\\DOCS"), -1); // exists
    EXPECT_EQ(dos_rename("B:\\DOCS", "B:\\DOCS\\INSIDE"), -1);
    EXPECT_EQ(dos_rename("B:\\HELLO.TXT", "B:\\hello.txt"), 0); // the same entry
    EXPECT_EQ(dos_delete("B:\\DOCS"), -1);
    ASSERT_EQ(dos_change_dir("B:\\DOCS"), 0);
    ASSERT_EQ(dos_make_dir("B:\\DOCS\\SUB"), 0);
    ASSERT_EQ(dos_change_dir("B:\\DOCS\\SUB"), 0);
    EXPECT_EQ(dos_remove_dir("B:\\DOCS\\SUB"), -1); // the drive's current directory
    expect_clean(image);
}

TEST_F(ImageDrive, DirectoriesGrowWhenFull) {
    attach();
    // 1,024-byte clusters hold 32 slots: DOCS needs three clusters for 70 files.
    for (int i = 0; i < 70; ++i)
        ASSERT_EQ(write_dos("B:\\DOCS\\F" + std::to_string(i) + ".TXT", std::to_string(i)), 0) << i;
    EXPECT_EQ(read_dos("B:\\DOCS\\F69.TXT"), "69");
    EXPECT_EQ(mtype(image, "DOCS/F42.TXT"), "42");
    expect_clean(image);
    // The root does not grow: 192 entries.
    int made = 0;
    while (made < 200 && write_dos("B:\\R" + std::to_string(made) + ".TXT", "r") == 0)
        ++made;
    EXPECT_EQ(made, 192 - 2);
    expect_clean(image);
}

int syncs = 0;
void count_syncs(uint64_t, uint64_t, const void* data, size_t) {
    syncs += data ? 0 : 1;
}

// A command's changes are held back and land when it ends, one sync per step (data, FAT, the
// links of grown directories, directory slots, frees): meanwhile the image file shows none of
// them while the drive lists and reads them all.
TEST_F(ImageDrive, ACommandsChangesLandWhenItEnds) {
    attach();
    syncs = 0;
    disk_watch_writes(count_syncs);
    dos_command_begins();
    ASSERT_EQ(dos_make_dir("B:\\NEW"), 0);
    for (int i = 0; i < 70; ++i) // the new directory grows twice
        ASSERT_EQ(write_dos("B:\\NEW\\F" + std::to_string(i) + ".TXT", std::to_string(i)), 0);
    ASSERT_EQ(write_dos("B:\\HELLO.TXT", pattern(3000, 'h')), 0);
    EXPECT_EQ(read_dos("B:\\NEW\\F69.TXT"), "69");
    EXPECT_EQ(read_dos("B:\\HELLO.TXT"), pattern(3000, 'h'));
    EXPECT_EQ(mdir(image, "").find("NEW"), std::string::npos);
    EXPECT_EQ(mtype(image, "HELLO.TXT"), "hello, image\r\n");
    EXPECT_EQ(syncs, 0);
    int failed = -1;
    EXPECT_EQ(dos_command_ends(&failed), 0);
    disk_watch_writes(nullptr);
    EXPECT_EQ(syncs, 5);
    EXPECT_EQ(mtype(image, "NEW/F69.TXT"), "69");
    EXPECT_EQ(mtype(image, "HELLO.TXT"), pattern(3000, 'h'));
    expect_clean(image);
}

// The clusters of a replaced file's old chain are not handed out before its free lands; a file
// that needs them makes the command land what it holds first, and goes on.
TEST_F(ImageDrive, ACopyThatNeedsTheClustersOfAFreeHeldBackLandsItFirst) {
    drive.write_file("big.bin", pattern(600000, 'b'));
    mcopy_in(image, drive.host("big.bin"), "BIG.DAT");
    attach();
    dos_command_begins();
    ASSERT_EQ(write_dos("B:\\BIG.DAT", pattern(600000, 'x')), 0);
    ASSERT_EQ(write_dos("B:\\OTHER.DAT", pattern(600000, 'y')), 0);
    int failed = -1;
    EXPECT_EQ(dos_command_ends(&failed), 0);
    EXPECT_EQ(mtype(image, "BIG.DAT"), pattern(600000, 'x'));
    EXPECT_EQ(mtype(image, "OTHER.DAT"), pattern(600000, 'y'));
    expect_clean(image);
}

TEST_F(ImageDrive, DatesAndTimesAreStoredAndSetByHandle) {
    attach();
    const uint16_t time = 10 << 11 | 20 << 5 | 15, date = (1991 - 1980) << 9 | 3 << 5 | 4;
    const int h = dos_open("B:\\HELLO.TXT", 2);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_set_file_time(h, time, date), 0);
    uint16_t t = 0, d = 0;
    ASSERT_EQ(dos_get_file_time(h, &t, &d), 0);
    dos_close(h);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    auto e = dos_listing("B:\\HELLO.TXT");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].time, time);
    EXPECT_EQ(e[0].date, date);
    EXPECT_NE(mdir(image, "").find("1991-03-04  10:20"), std::string::npos) << mdir(image, "");
}

// A copy into the image takes the source's date and time, whether it makes a new file or
// replaces one (whose old entry is not what the commit writes).
TEST_F(ImageDrive, ACopyKeepsTheSourcesTimeOverAnExistingFileToo) {
    attach();
    drive.make_dir("src");
    for (const char* name : {"NEW.TXT", "HELLO.TXT"}) {
        SCOPED_TRACE(name);
        const std::string host = drive.host(std::string("src/") + name);
        drive.write_file(std::string("src/") + name, "from the host\r\n");
        struct tm when = {};
        when.tm_year = 1994 - 1900, when.tm_mon = 5, when.tm_mday = 17;
        when.tm_hour = 8, when.tm_min = 45, when.tm_isdst = -1;
        const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
        CopyPolicy policy = COPY_OVERWRITE;
        ASSERT_EQ(copy_one("A:\\SRC\\", "B:\\", name, policy), COPY_DONE);
        const auto e = dos_listing((std::string("B:\\") + name).c_str());
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].date, (1994 - 1980) << 9 | 6 << 5 | 17);
        EXPECT_EQ(e[0].time, 8 << 11 | 45 << 5);
        EXPECT_EQ(read_dos(std::string("B:\\") + name), "from the host\r\n");
    }
    expect_clean(image);
}

TEST_F(ImageDrive, TheDiskSpaceIsTheVolumesClusters) {
    attach();
    ASSERT_EQ(dos_select_drive(1), 0);
    DosDiskFree f;
    ASSERT_EQ(dos_disk_free(0, &f), 0);
    EXPECT_EQ(f.total_clusters, 1221);
    EXPECT_EQ(f.bytes_per_sector, 1024);
    EXPECT_EQ(f.sectors_per_cluster, 1);
    const int before = f.avail_clusters;
    ASSERT_EQ(write_dos("B:\\TEN.BIN", std::string(10 * 1024, 'x')), 0);
    ASSERT_EQ(dos_disk_free(0, &f), 0);
    EXPECT_EQ(f.avail_clusters, before - 10);
}

TEST_F(ImageDrive, EveryWayOfMakingItReadOnly) {
    struct Way {
        const char* what;
        std::function<void(ImageDrive&)> make;
    };
    const Way ways[] = {
        {":ro", [](ImageDrive& t) { t.attach(":ro"); }},
        {"a read-only image file",
         [](ImageDrive& t) {
             chmod(t.image.c_str(), 0444);
             t.attach();
         }},
        {"another program holds a lock",
         [](ImageDrive& t) {
             t.lock_fd = open(t.image.c_str(), O_RDWR);
             ASSERT_EQ(flock(t.lock_fd, LOCK_EX), 0);
             t.attach();
         }},
    };
    for (const Way& w : ways) {
        SetUp();
        w.make(*this);
        EXPECT_EQ(dos_drive_read_only(1), 1) << w.what;
        EXPECT_EQ(read_dos("B:\\HELLO.TXT"), "hello, image\r\n") << w.what;
        EXPECT_EQ(write_dos("B:\\NEW.TXT", "x"), -1) << w.what;
        EXPECT_EQ(dos_delete("B:\\HELLO.TXT"), -1) << w.what;
        EXPECT_EQ(dos_make_dir("B:\\NEW"), -1) << w.what;
        EXPECT_EQ(dos_rename("B:\\HELLO.TXT", "B:\\X.TXT"), -1) << w.what;
        EXPECT_EQ(mtype(image, "HELLO.TXT"), "hello, image\r\n") << w.what;
        chmod(image.c_str(), 0644);
        if (lock_fd >= 0)
            close(lock_fd);
        lock_fd = -1;
    }
}
} // namespace
