// Copies between a disk image and a host directory with the file transfer: names as the
// destination keeps them (a VFAT long name, or the stored Shift-JIS name in UTF-8, on the
// host; the DOS name in upper case on the image), dates kept, bytes checked by mtools.
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/stream.h"
#include "support/fat_image.h"
#include "support/fileops_fixture.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
class ImageCopy : public ::testing::Test {
protected:
    void SetUp() override {
        image = drive.host("disk.hdm");
        make_2hd_floppy(image);
        drive.write_file("long.txt", "long name\r\n");
        mcopy_in(image, drive.host("long.txt"), "Long File Name.txt");
        drive.write_file("memo.txt", "memo\r\n");
        mcopy_in(image, drive.host("memo.txt"), "MEMO.TXT");
        // The stored name of MEMO.TXT becomes メモ.TXT in Shift-JIS.
        const FatLayout f = fat_layout(image);
        for (uint32_t i = 0; i < f.root_entries; ++i)
            if (read_at(image, f.root_offset + 32 * i, 11) == "MEMO    TXT")
                write_at(image, f.root_offset + 32 * i, "\x83\x81\x83\x82    TXT");
        drive.make_dir("out");
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
    }

    TempDrive drive;
    std::string image;
};

TEST_F(ImageCopy, CopiedOutAFileTakesItsLongNameOrItsStoredNameAndItsDate) {
    // A date of its own on the image, so that a copy that kept the time of now would show.
    const uint16_t time = 9 << 11 | 30 << 5, date = (1993 - 1980) << 9 | 7 << 5 | 1;
    const int h = dos_open("B:\\LONGFI~1.TXT", 2);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_set_file_time(h, time, date), 0);
    dos_close(h);
    CopyPolicy policy = COPY_ASK;
    copy_one("B:\\", "A:\\OUT\\", "LONGFI~1.TXT", policy);
    EXPECT_EQ(drive.read_file("out/Long File Name.txt"), "long name\r\n");
    struct stat st;
    ASSERT_EQ(stat(drive.host("out/Long File Name.txt").c_str(), &st), 0);
    uint16_t t = 0, d = 0;
    pack_dos_time(st.st_mtim.tv_sec, &t, &d);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    EXPECT_EQ(copy_one("B:\\", "A:\\OUT\\", "\x83\x81\x83\x82.TXT", policy), 0);
    EXPECT_EQ(drive.read_file("out/メモ.TXT"), "memo\r\n");
}

TEST_F(ImageCopy, CopiedInAFileTakesItsDosNameInUpperCase) {
    drive.write_file("out/readme.md", "# readme\n");
    CopyPolicy policy = COPY_ASK;
    ASSERT_EQ(dos_change_dir("A:\\OUT"), 0);
    EXPECT_EQ(copy_one("A:\\OUT\\", "B:\\", "README.MD", policy), 0);
    EXPECT_EQ(mtype(image, "README.MD"), "# readme\n");
    EXPECT_NE(mdir(image, "").find("README   MD"), std::string::npos) << mdir(image, "");
    EXPECT_EQ(fsck_image(image).status, 0);
}
// N in the overwrite dialog keeps an existing file of the image and still copies the new ones;
// a copy into the image keeps its date.
TEST_F(ImageCopy, KeepingExistingFilesOnAnImageStillCopiesTheNewOnes) {
    drive.write_file("out/MEMO.TXT", "host memo\r\n");
    drive.write_file("out/NEW.TXT", "new\r\n");
    ASSERT_EQ(dos_change_dir("A:\\OUT"), 0);
    CopyPolicy policy = COPY_KEEP;
    EXPECT_EQ(copy_one("A:\\OUT\\", "B:\\", "NEW.TXT", policy), COPY_DONE);
    EXPECT_EQ(mtype(image, "NEW.TXT"), "new\r\n");
    EXPECT_EQ(fsck_image(image).status, 0);
    FileInfo host{}, copied{};
    ASSERT_EQ(get_file_info("A:\\OUT\\NEW.TXT", host), 0);
    ASSERT_EQ(get_file_info("B:\\NEW.TXT", copied), 0);
    EXPECT_EQ(copied.date, host.date);
    EXPECT_EQ(copied.time, host.time);
}

// The tree delete on an image walks its DOS paths: every file and directory goes, and the
// volume stays clean.
TEST_F(ImageCopy, ATreeOnAnImageGoesWhole) {
    mmd(image, "TOP");
    mmd(image, "TOP/SUB");
    mcopy_in(image, drive.host("memo.txt"), "TOP/A.TXT");
    mcopy_in(image, drive.host("memo.txt"), "TOP/SUB/B.TXT");
    drive.start_in(); // the drive reads the image again
    std::vector<std::string> shown;
    DosText failed;
    ASSERT_EQ(dos_delete_tree(
                  "B:\\TOP",
                  [](const char* name, void* c) {
                      static_cast<std::vector<std::string>*>(c)->push_back(name);
                      return 0;
                  },
                  &shown, failed),
              0)
        << failed << " " << dos_last_error();
    EXPECT_EQ(shown, (std::vector<std::string>{"A.TXT", "B.TXT", "SUB", "B:\\TOP"}));
    EXPECT_EQ(mdir(image, "").find("TOP"), std::string::npos) << mdir(image, "");
    EXPECT_EQ(fsck_image(image).status, 0);
}
} // namespace

namespace {
// A directory made on an image for a copied tree takes its source's time, to two seconds, and
// one copied out takes the stored time; a VFAT long name is the name it gets on the host.
TEST_F(ImageCopy, DirectoriesOfATreeTakeTheirNamesAndTimes) {
    drive.make_dir("SRC");
    set_host_time(drive.host("SRC"), 2001, 2, 3, 4, 5, 7);
    char listed[13] = "";
    ASSERT_EQ(dos_make_copy_dir("A:\\SRC", "B:\\", listed), 0) << dos_last_error();
    EXPECT_STREQ(listed, "SRC");
    EXPECT_EQ(dos_make_copy_dir("A:\\SRC", "B:\\", listed), 1) << "an existing one is gone into";
    DosStamp stamp{};
    ASSERT_EQ(dos_get_entry_stamp("A:\\SRC", &stamp), 0);
    ASSERT_EQ(dos_set_entry_stamp("B:\\SRC", stamp), 0) << dos_last_error();
    DosSearchRecord rec;
    ASSERT_EQ(dos_find_first("B:\\SRC", DOS_SEARCH_ALL, &rec), 0);
    uint16_t time, date;
    pack_dos_time(static_cast<time_t>(stamp.seconds), &time, &date);
    EXPECT_EQ(rec.time, time);
    EXPECT_EQ(rec.date, date);
    EXPECT_EQ(fsck_image(image).status, 0);

    mmd(image, "Long Directory");
    drive.start_in(); // the drive reads the image again
    const std::vector<std::string> names = [&] {
        std::vector<std::string> out;
        DosSearchRecord r;
        for (int k = dos_find_first("B:\\*.*", DOS_SEARCH_ALL, &r); k == 0; k = dos_find_next(&r))
            if (r.attribute & DOS_ATTR_DIRECTORY)
                out.push_back(r.name);
        return out;
    }();
    ASSERT_EQ(names.size(), 2u);
    const std::string dos = names[0] == "SRC" ? names[1] : names[0];
    ASSERT_EQ(dos_make_copy_dir(("B:\\" + dos).c_str(), "A:\\out\\", listed), 0);
    EXPECT_TRUE(drive.exists("out/Long Directory"));
}
} // namespace
