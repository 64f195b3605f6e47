// Stored names that clash on a disk image: case twins ("ABC.TXT" and "abc.TXT", as other
// systems write them) and the very same name in two slots. Each slot is reached by the name
// it is listed by, and only that slot is read, deleted or renamed; duplicates leave the
// volume read-only. And the reasons a name finds no place: a full root, a name taken.
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
class ImageNames : public ::testing::Test {
public:
    void SetUp() override {
        image = drive.host("disk.hdm");
        make_2hd_floppy(image);
        put("ABC.TXT", "upper case\r\n");
        put("SECOND.TXT", "lower case\r\n");
        layout = fat_layout(image);
    }

    void put(const std::string& name, const std::string& text) {
        drive.write_file("in.txt", text);
        mcopy_in(image, drive.host("in.txt"), name);
    }

    // Gives the root entry stored as `from` the stored name `to` (11 bytes each).
    void restore(const std::string& from, const std::string& to) {
        for (uint32_t i = 0; i < layout.root_entries; ++i)
            if (read_at(image, layout.root_offset + 32 * i, 11) == from) {
                write_at(image, layout.root_offset + 32 * i, to);
                return;
            }
        FAIL() << "no entry " << from;
    }

    void attach() {
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
    }

    // The name listed after "ABC.TXT": the twin's.
    std::string twin() {
        const auto names = dos_listed_names("B:\\*.*");
        EXPECT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "ABC.TXT");
        return names.size() == 2 ? "B:\\" + names[1] : "";
    }

    TempDrive drive;
    std::string image;
    FatLayout layout{};
};

TEST_F(ImageNames, ACaseTwinIsListedByAnAliasAndOnlyItIsActedOn) {
    restore("SECOND  TXT", "abc     TXT");
    ASSERT_EQ(fsck_problems(fsck_image(image)), "");
    attach();
    ASSERT_EQ(dos_drive_read_only(1), 0);
    const std::string alias = twin();
    EXPECT_NE(alias.find('~'), std::string::npos) << alias;
    EXPECT_EQ(read_dos(alias), "lower case\r\n");
    EXPECT_EQ(read_dos("B:\\ABC.TXT"), "upper case\r\n");
    // The same alias every time.
    drive.start_in();
    EXPECT_EQ(twin(), alias);

    // Deleting the twin leaves the other file.
    ASSERT_EQ(dos_delete(alias.c_str()), 0);
    EXPECT_EQ(dos_listed_names("B:\\*.*"), (std::vector<std::string>{"ABC.TXT"}));
    EXPECT_EQ(mtype(image, "ABC.TXT"), "upper case\r\n");
    EXPECT_EQ(fsck_problems(fsck_image(image)), "");
}

TEST_F(ImageNames, ACaseTwinIsRenamedByItsAlias) {
    restore("SECOND  TXT", "abc     TXT");
    attach();
    const std::string alias = twin();
    ASSERT_EQ(dos_rename(alias.c_str(), "B:\\LOWER.TXT"), 0);
    EXPECT_EQ(mtype(image, "LOWER.TXT"), "lower case\r\n");
    EXPECT_EQ(mtype(image, "ABC.TXT"), "upper case\r\n");
    EXPECT_EQ(fsck_problems(fsck_image(image)), "");
}

TEST_F(ImageNames, TwoSlotsOfOneNameLeaveTheVolumeReadOnlyAndEachIsRead) {
    restore("SECOND  TXT", "ABC     TXT");
    attach();
    EXPECT_EQ(dos_drive_read_only(1), 1);
    const char* note = dos_drive_note(1);
    ASSERT_NE(note, nullptr);
    EXPECT_NE(std::string(note).find("two entries named ABC.TXT"), std::string::npos) << note;
    const std::string second = twin();
    EXPECT_EQ(read_dos(second), "lower case\r\n");
    EXPECT_EQ(read_dos("B:\\ABC.TXT"), "upper case\r\n");
    EXPECT_EQ(dos_delete(second.c_str()), -1);
}
} // namespace

namespace {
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

TEST_F(ImageNames, AFullRootAndATakenNameSayWhy) {
    // Every slot of the root but the two files' taken by empty files.
    for (uint32_t i = 2; i < layout.root_entries; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "E%04u   TXT", i % 10000);
        write_at(image, layout.root_offset + 32 * i, dir_slot(name, 0x20, 0, 0));
    }
    attach();
    ASSERT_EQ(dos_drive_read_only(1), 0);
    EXPECT_EQ(write_dos("B:\\NEW.TXT", "new"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_DIR_FULL);
    EXPECT_EQ(dos_make_dir("B:\\NEWDIR"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_DIR_FULL);
    EXPECT_EQ(dos_rename("B:\\ABC.TXT", "B:\\SECOND.TXT"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_FILE_EXISTS);
    EXPECT_EQ(dos_make_dir("B:\\ABC.TXT"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_FILE_EXISTS);
    EXPECT_EQ(fsck_problems(fsck_image(image)), "");
}
} // namespace

namespace {
TEST_F(ImageNames, ADirectoryTwinIsEnteredByItsAlias) {
    mmd(image, "SUB");
    put("SUB/IN.TXT", "in the upper-case directory");
    mmd(image, "OTHER");
    put("OTHER/IN.TXT", "in the twin");
    restore("OTHER      ", "sub        ");
    attach();
    const auto names = dos_listed_names("B:\\*.*");
    ASSERT_EQ(names.size(), 4u);
    const std::string alias = names[3];
    ASSERT_NE(alias.find('~'), std::string::npos) << alias;
    ASSERT_EQ(dos_change_dir(("B:\\" + alias).c_str()), 0);
    ASSERT_EQ(dos_select_drive(1), 0);
    char dir[80];
    ASSERT_EQ(dos_current_dir(dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), "B:\\" + alias);
    EXPECT_EQ(read_dos("IN.TXT"), "in the twin");
}
} // namespace
