// Drives named by the environment and by the configuration (the --drive option): read-only
// drives refuse every change, the configuration wins over the environment, and a drive that
// cannot be attached says why.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {
struct ConfigReset {
    ~ConfigReset() {
        dos_clear_drive_config();
    }
};

// Every service that changes a drive, on B:, with the file B:\A.TXT and the directory B:\SUB.
// A handle for writing opens on a read-only drive (the copy reads a file's time through one),
// but setting the time is refused.
struct Change {
    const char* what;
    bool (*done)();
};

const Change CHANGES[] = {
    {"delete", [] { return dos_delete("B:\\A.TXT") == 0; }},
    {"make dir", [] { return dos_make_dir("B:\\NEW") == 0; }},
    {"remove dir", [] { return dos_remove_dir("B:\\SUB") == 0; }},
    {"rename", [] { return dos_rename("B:\\A.TXT", "B:\\B.TXT") == 0; }},
    {"create",
     [] {
         DosStream* s = dos_fopen("B:\\N.TXT", "wb");
         return s && dos_fclose(s) == 0;
     }},
    {"replace",
     [] {
         DosStream* s = dos_fopen_replace("B:\\A.TXT");
         return s && stream_write("x", 1, s) == 1 && dos_fcommit(s) == 0;
     }},
    {"set time",
     [] {
         int h = dos_open("B:\\A.TXT", 0);
         bool ok = h >= 0 && dos_set_file_time(h, 0, (14 << 9) | (1 << 5) | 1) == 0;
         dos_close(h);
         return ok;
     }},
};

void fill(TempDrive& drive, const std::string& rel) {
    drive.make_dir(rel);
    drive.make_dir(rel + "/SUB");
    drive.write_file(rel + "/A.TXT", "abc");
}

TEST(DriveConfig, AReadOnlyDriveRefusesEveryChange) {
    ConfigReset reset;
    for (const char* how : {"environment", "configuration"}) {
        for (const Change& c : CHANGES) {
            TempDrive drive;
            fill(drive, "b");
            if (std::string(how) == "environment") {
                setenv("JD_DRIVE_B", (drive.host("b") + ":ro").c_str(), 1);
            } else {
                setenv("JD_DRIVE_B", drive.host("elsewhere").c_str(), 1);
                dos_configure_drive(1, drive.host("b").c_str(), true);
            }
            drive.start_in();
            EXPECT_EQ(dos_drive_read_only(1), 1) << how;
            EXPECT_FALSE(c.done()) << how << ": " << c.what;
            EXPECT_EQ(drive.read_file("b/A.TXT"), "abc") << how << ": " << c.what;
            EXPECT_TRUE(drive.exists("b/SUB")) << how << ": " << c.what;
            EXPECT_FALSE(drive.exists("b/NEW") || drive.exists("b/N.TXT")) << c.what;
            dos_clear_drive_config();
        }
    }
}

TEST(DriveConfig, TheSameChangesWorkOnAWritableDrive) {
    for (const Change& c : CHANGES) {
        TempDrive drive;
        fill(drive, "b");
        setenv("JD_DRIVE_B", drive.host("b").c_str(), 1);
        drive.start_in();
        EXPECT_EQ(dos_drive_read_only(1), 0);
        EXPECT_TRUE(c.done()) << c.what;
    }
}

TEST(DriveConfig, AReadOnlyDriveStillReads) {
    TempDrive drive;
    fill(drive, "b");
    setenv("JD_DRIVE_B", (drive.host("b") + ":ro").c_str(), 1);
    drive.start_in();
    DosSearchRecord rec;
    ASSERT_EQ(dos_find_first("B:\\A.TXT", 0x17, &rec), 0);
    DosStream* s = dos_fopen("B:\\A.TXT", "rb");
    ASSERT_NE(s, nullptr);
    char buf[4] = {};
    EXPECT_EQ(dos_fread(buf, 3, s), 3u);
    dos_fclose(s);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(dos_change_dir("B:\\SUB"), 0);
}

TEST(DriveConfig, ADirectoryWhoseNameEndsInRoIsTakenWhole) {
    TempDrive drive;
    drive.make_dir("b:ro");
    setenv("JD_DRIVE_B", drive.host("b:ro").c_str(), 1);
    drive.start_in();
    EXPECT_EQ(dos_drive_read_only(1), 0);
}

// The drive texts of the environment and of --drive, read by one rule, in a drive holding the
// directories b and "d:ro".
struct DriveText {
    const char* text;
    const char* path;
    bool read_only;
};

const DriveText DRIVE_TEXTS[] = {
    {"b", "b", false},
    {"b:ro", "b", true},
    {"d:ro", "d:ro", false},   // a name of its own that ends in ":ro"
    {"d:ro:ro", "d:ro", true}, // and that one read-only
    {"missing:ro", "missing", true},
    {"b:RO", "b:RO", false},
    {":ro", ":ro", false},
    {"", "", false},
};

TEST(DriveConfig, TheReadOnlySuffixOfADriveText) {
    TempDrive drive;
    drive.make_dir("b");
    drive.make_dir("d:ro");
    for (const DriveText& c : DRIVE_TEXTS) {
        SCOPED_TRACE(c.text);
        bool read_only = !c.read_only;
        const size_t n = dos_drive_text_path(c.text, &read_only);
        EXPECT_EQ(std::string(c.text, n), c.path);
        EXPECT_EQ(read_only, c.read_only);
    }
}

TEST(DriveConfig, TheConfigurationWinsAndAFailureSaysWhy) {
    ConfigReset reset;
    TempDrive drive;
    drive.make_dir("b");
    drive.write_file("b/X.TXT", "x");
    drive.write_file("plain.txt", "not an image");
    setenv("JD_DRIVE_B", drive.host("nothing").c_str(), 1);
    dos_configure_drive(1, drive.host("b").c_str(), false);
    dos_configure_drive(2, drive.host("missing").c_str(), false);
    dos_configure_drive(3, drive.host("plain.txt").c_str(), false);
    drive.start_in();
    DosSearchRecord rec;
    EXPECT_EQ(dos_find_first("B:\\X.TXT", 0x17, &rec), 0);
    EXPECT_EQ(dos_drive_problem(1), nullptr);
    ASSERT_NE(dos_drive_problem(2), nullptr);
    EXPECT_NE(std::string(dos_drive_problem(2)).find("cannot find"), std::string::npos);
    ASSERT_NE(dos_drive_problem(3), nullptr);
    EXPECT_NE(std::string(dos_drive_problem(3)).find("not a disk image"), std::string::npos);
    EXPECT_EQ(dos_select_drive(3), -1);
    EXPECT_EQ(dos_drive_problem(4), nullptr); // never named
    EXPECT_EQ(dos_configure_drive(26, "/", false), -1);
    EXPECT_EQ(dos_configure_drive(0, "", false), -1);
}

TEST(DriveConfig, AFileThatIsNoDriveIsNotOpenedAsOne) {
    TempDrive drive;
    drive.write_file("plain.txt", "not an image");
    drive.start_in();
    char why[80] = "";
    EXPECT_EQ(dos_open_drive("PLAIN.TXT", why, sizeof why), -1);
    EXPECT_EQ(dos_open_drive("MISSING.TXT", why, sizeof why), -1);
    EXPECT_EQ(dos_close_drive(0), -1);
    char dir[80], name[13];
    EXPECT_EQ(dos_drive_origin(0, dir, sizeof dir, name, sizeof name), -1);
}
} // namespace
