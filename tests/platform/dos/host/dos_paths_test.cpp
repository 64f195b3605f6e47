#include "platform/dos/dos.h"
#include "platform/dos/host/host_paths.h"
#include "support/dos_listing.h"
#include "support/temp_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string current_dir() {
    char buf[80];
    return dos_current_dir(buf, sizeof buf) == 0 ? buf : "<fail>";
}

// The host name a path resolves to, "<none>" when it does not.
std::string resolved(const char* path) {
    HostTarget t;
    if (resolve_dos_path(path, ResolveLast::existing, &t) != 0)
        return "<none>";
    std::string name = t.name;
    release_host_target(&t);
    return name;
}

class DosPaths : public ::testing::Test {
protected:
    void SetUp() override {
        drive.make_dir("doc");
        drive.make_dir("doc/memo");
        drive.write_file("doc/memo/note.txt", "x");
        drive.write_file("top.txt", "x");
        symlink("doc/memo", drive.host("inlink").c_str());
        symlink("/tmp", drive.host("outlink").c_str());
        symlink("../..", drive.host("doc/uplink").c_str());
        symlink(drive.host("doc").c_str(), drive.host("abslink").c_str());
        drive.start_in();
    }
    TempDrive drive;
};

TEST_F(DosPaths, PathsResolveAsTextWithinTheDrive) {
    ASSERT_EQ(dos_change_dir("\\DOC\\MEMO"), 0);
    const std::pair<const char*, const char*> table[] = {
        {"NOTE.TXT", "note.txt"},
        {"note.txt", "note.txt"},
        {".\\NOTE.TXT", "note.txt"},
        {"..\\..\\TOP.TXT", "top.txt"},
        {"..\\..\\..\\..\\TOP.TXT", "top.txt"},
        {"\\..\\DOC\\.\\MEMO\\NOTE.TXT", "note.txt"},
        {"A:NOTE.TXT", "note.txt"},
        {"a:\\doc/memo/note.txt", "note.txt"},
        {"\\", "."},
        {"..", "doc"},
        {"\\INLINK\\NOTE.TXT", "note.txt"},
        {"\\ABSLINK\\MEMO\\NOTE.TXT", "note.txt"},
        {"\\OUTLINK\\X", "<none>"},
        {"\\DOC\\UPLINK\\X", "<none>"},
        {"MISSING.TXT", "<none>"},
        {"NOTE.TX?", "<none>"},
        {"B:\\", "<none>"},
    };
    for (auto [path, host] : table)
        EXPECT_EQ(resolved(path), host) << path;
}

TEST_F(DosPaths, TheDirectoryTextHoldsTheListedNames) {
    ASSERT_EQ(dos_change_dir("Doc\\MEMO"), 0);
    EXPECT_EQ(current_dir(), "A:\\doc\\memo");
    ASSERT_EQ(dos_change_dir("\\..\\..\\"), 0);
    EXPECT_EQ(current_dir(), "A:\\");
    ASSERT_EQ(dos_change_dir("INLINK"), 0);
    EXPECT_EQ(current_dir(), "A:\\inlink");
    ASSERT_EQ(dos_change_dir("\\ABSLINK\\MEMO"), 0);
    EXPECT_EQ(current_dir(), "A:\\abslink\\memo");
    ASSERT_EQ(dos_change_dir("\\INLINK"), 0);
    EXPECT_EQ(dos_change_dir("\\OUTLINK"), -1);
    EXPECT_EQ(dos_change_dir("\\DOC\\UPLINK"), -1);
    EXPECT_EQ(dos_change_dir("\\TOP.TXT"), -1);
    EXPECT_EQ(current_dir(), "A:\\inlink");
}

TEST_F(DosPaths, TheCurrentDirectoryStaysTheSameHostDirectoryWhenATwinAppears) {
    ASSERT_EQ(dos_change_dir("DOC"), 0);
    drive.make_dir("DOC");
    drive.write_file("DOC/other.txt", "x");
    EXPECT_EQ(resolved("MEMO"), "memo");
    EXPECT_EQ(resolved("OTHER.TXT"), "<none>");
    ASSERT_EQ(dos_change_dir("."), 0);
    std::string text = current_dir();
    EXPECT_EQ(text.compare(0, 5, "A:\\do"), 0) << text;
    EXPECT_NE(text, "A:\\doc");
    EXPECT_EQ(resolved((text + "\\MEMO").c_str()), "memo");
    EXPECT_EQ(resolved("\\DOC\\OTHER.TXT"), "other.txt");
}

TEST_F(DosPaths, TheDirectoryTextFollowsANameThatASiblingTakes) {
    ASSERT_EQ(dos_change_dir("DOC\\MEMO"), 0);
    drive.make_dir("DOC");
    drive.write_file("DOC/note.txt", "x");
    std::string text = current_dir();
    EXPECT_EQ(text.compare(0, 5, "A:\\do"), 0) << text;
    EXPECT_NE(text, "A:\\doc\\memo");
    EXPECT_EQ(resolved((text + "\\NOTE.TXT").c_str()), "note.txt");
    EXPECT_EQ(resolved((text.substr(0, text.rfind('\\')) + "\\NOTE.TXT").c_str()), "<none>");
}

TEST_F(DosPaths, ADriveRelativePathStartsAtThatDrivesDirectory) {
    std::string b = drive.add_drive('B');
    mkdir((b + "/foo").c_str(), 0755);
    mkdir((b + "/foo/foo").c_str(), 0755);
    ASSERT_EQ(dos_change_dir("B:\\FOO"), 0);
    EXPECT_EQ(resolved("B:FOO"), "foo");
    ASSERT_EQ(dos_change_dir("B:FOO"), 0);
    ASSERT_EQ(dos_select_drive(1), 0);
    EXPECT_EQ(current_dir(), "B:\\foo\\foo");
    EXPECT_EQ(resolved("A:TOP.TXT"), "top.txt");
}

TEST_F(DosPaths, ADirectoryTextBeyondSeventyNineBytesIsRefused) {
    std::string rel = "doc";
    std::string dos = "\\DOC";
    while (dos.size() + 9 <= 76) {
        rel += "/dir45678";
        dos += "\\DIR45678";
        drive.make_dir(rel);
    }
    ASSERT_EQ(dos_change_dir(dos.c_str()), 0);
    EXPECT_EQ(current_dir().size(), dos.size() + 2);
    drive.make_dir(rel + "/abcd");
    EXPECT_EQ(dos_change_dir("ABCD"), -1);
    EXPECT_EQ(current_dir().size(), dos.size() + 2);
}

TEST_F(DosPaths, ResolvedDirectoriesNeverLeaveTheDrive) {
    HostTarget t;
    ASSERT_EQ(resolve_dos_path("\\OUTLINK", ResolveLast::existing, &t), 0);
    EXPECT_STREQ(t.name, "outlink");
    struct stat st;
    ASSERT_EQ(fstatat(t.dir_fd, t.name, &st, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    release_host_target(&t);
    EXPECT_EQ(resolve_dos_path("\\OUTLINK\\NEW", ResolveLast::maybe_new, &t), -1);
}

TEST_F(DosPaths, TheCurrentDirectoryOfADriveOpensWhereTheTextSays) {
    ASSERT_EQ(dos_change_dir("\\DOC\\MEMO"), 0);
    int fd = open_drive_current_dir(-1);
    ASSERT_GE(fd, 0);
    struct stat st;
    EXPECT_EQ(fstatat(fd, "note.txt", &st, 0), 0);
    close(fd);
    EXPECT_EQ(open_drive_current_dir(5), -1);
}
} // namespace
