#include "platform/dos/dos.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/stream.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {
std::string current_dir() {
    char buf[80];
    return dos_current_dir(buf, sizeof buf) == 0 ? buf : "<fail>";
}

std::string host_cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

std::string real(const std::string& path) {
    char buf[4096];
    return realpath(path.c_str(), buf) ? buf : path;
}

TEST(Drives, StartInTheHostDirectoryOnTheDeepestDrive) {
    TempDrive drive;
    drive.make_dir("doc");
    drive.make_dir("doc/memo");
    drive.start_in("doc/memo");
    EXPECT_EQ(current_dir(), "A:\\doc\\memo");
    setenv("JD_DRIVE_B", drive.host("doc").c_str(), 1);
    drive.start_in("doc/memo");
    EXPECT_EQ(current_dir(), "B:\\memo");
    EXPECT_EQ(dos_current_drive(), 1);
}

TEST(Drives, AStartDirectoryTooLongForTheTextGetsADriveOfItsOwn) {
    TempDrive drive;
    std::string rel;
    for (int i = 0; i < 10; ++i) {
        rel += (i ? "/" : "") + std::string("dir45678");
        drive.make_dir(rel);
    }
    drive.start_in(rel);
    EXPECT_EQ(current_dir(), "C:\\");
    EXPECT_EQ(real(host_cwd()), real(drive.host(rel)));
}

TEST(Drives, AStartDirectoryNoDriveHoldsGetsTheFirstFreeLetterFromC) {
    TempDrive drive;
    drive.make_dir("a");
    drive.make_dir("outside");
    setenv("JD_DRIVE_A", drive.host("a").c_str(), 1);
    setenv("JD_DRIVE_C", drive.host("a").c_str(), 1);
    drive.start_in("outside");
    EXPECT_EQ(current_dir(), "D:\\");
    EXPECT_EQ(real(host_cwd()), real(drive.host("outside")));
}

TEST(Drives, EachDriveKeepsItsOwnDirectoryAndTheProcessFollows) {
    TempDrive drive;
    std::string b = drive.add_drive('B');
    drive.make_dir("doc");
    mkdir((b + "/foo").c_str(), 0755);
    mkdir((b + "/foo/bar").c_str(), 0755);
    ASSERT_EQ(dos_change_dir("B:\\FOO"), 0);
    EXPECT_EQ(current_dir(), "A:\\");
    ASSERT_EQ(dos_change_dir("b:BAR"), 0);
    ASSERT_EQ(dos_change_dir("DOC"), 0);
    EXPECT_EQ(current_dir(), "A:\\doc");
    EXPECT_EQ(real(host_cwd()), real(drive.host("doc")));
    ASSERT_EQ(dos_select_drive(1), 0);
    EXPECT_EQ(current_dir(), "B:\\foo\\bar");
    EXPECT_EQ(real(host_cwd()), real(b + "/foo/bar"));
    EXPECT_EQ(dos_select_drive(3), -1);
    EXPECT_EQ(dos_change_dir("D:\\"), -1);
    EXPECT_EQ(dos_current_drive(), 1);
}

TEST(Drives, ADriveWhoseDirectoryIsMissingIsNotReady) {
    TempDrive drive;
    setenv("JD_DRIVE_B", drive.host("missing").c_str(), 1);
    drive.start_in();
    EXPECT_EQ(dos_select_drive(1), -1);
    EXPECT_EQ(dos_change_dir("B:\\"), -1);
    HostTarget t;
    EXPECT_EQ(resolve_dos_path("B:\\X", ResolveLast::maybe_new, &t), -1);
}
} // namespace

// Without JD_DRIVE_A the host root is drive A:, where an absolute link means what it says: it
// is followed within the host root (the kernel resolves it in that root).
TEST(Drives, WithoutSettingsAIsTheHostRootAndAbsoluteLinksLeadWhereTheySay) {
    TempDrive drive;
    drive.write_file("data.txt", "hello");
    ASSERT_EQ(symlink(drive.host("data.txt").c_str(), drive.host("abs").c_str()), 0);
    unsetenv("JD_DRIVE_A");
    drive.start_in();
    EXPECT_EQ(dos_current_drive(), 0);
    EXPECT_EQ(real(host_cwd()), real(drive.root()));
    DosStream* s = dos_fopen("ABS", "rb");
    ASSERT_NE(s, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(dos_fread(buffer, sizeof buffer, s), 5u);
    EXPECT_STREQ(buffer, "hello");
    dos_fclose(s);
}
