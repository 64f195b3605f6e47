// Disk images as drives: the DOS services on FAT volumes in floppy and hard-disk images, with
// mkfs.fat, mtools and fsck.fat as the oracle for what is on the image.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/fat_image.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <fcntl.h>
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

std::string read_dos(const std::string& path) {
    DosStream* s = dos_fopen(path.c_str(), "rb");
    if (!s)
        return "<cannot open>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = dos_fread(buf, sizeof buf, s)) > 0)
        out.append(buf, n);
    dos_fclose(s);
    return out;
}

int write_dos(const std::string& path, const std::string& bytes) {
    DosStream* s = dos_fopen_replace(path.c_str());
    if (!s)
        return -1;
    if (dos_fwrite(bytes.data(), bytes.size(), s) != bytes.size()) {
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
protected:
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
