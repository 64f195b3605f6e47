// Binary streams on a real temporary drive: what "rb" and "wb" refuse, and the safe
// replacement that leaves the old file whole on any failure.
#include "platform/dos/stream.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Every host name in the drive's root, so that a temporary file left behind shows.
std::set<std::string> root_names(const TempDrive& drive) {
    return drive.names_in();
}

mode_t mode_of(const TempDrive& drive, const std::string& rel) {
    struct stat st {};
    stat(drive.host(rel).c_str(), &st);
    return st.st_mode & 07777;
}

// old.txt, a read-only ro.txt, a directory and a FIFO with no reader.
void fill(TempDrive& drive) {
    drive.write_file("old.txt", "old contents");
    drive.write_file("ro.txt", "kept");
    chmod(drive.host("ro.txt").c_str(), 0444);
    drive.make_dir("dir");
    ASSERT_EQ(mkfifo(drive.host("fifo").c_str(), 0666), 0);
}

struct OpenCase {
    const char* what;
    const char* path;
    const char* mode;
    bool opens;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.what;
}

class StreamOpen : public ::testing::TestWithParam<OpenCase> {};

// A refused open returns at once (a FIFO never blocks it) and changes nothing.
TEST_P(StreamOpen, RegularFilesOnly) {
    TempDrive drive;
    fill(drive);
    const OpenCase& c = GetParam();
    DosStream* s = dos_fopen(c.path, c.mode);
    EXPECT_EQ(s != nullptr, c.opens);
    if (s) {
        EXPECT_EQ(dos_fclose(s), 0);
    }
    EXPECT_EQ(drive.read_file("ro.txt"), "kept");
}

const OpenCase open_cases[] = {
    {"read", "old.txt", "rb", true},
    {"read_missing", "none.txt", "rb", false},
    {"read_directory", "dir", "rb", false},
    {"read_fifo", "fifo", "rb", false},
    {"write_new", "new.txt", "wb", true},
    {"write_existing", "old.txt", "wb", true},
    {"write_read_only", "ro.txt", "wb", false},
    {"write_directory", "dir", "wb", false},
    {"write_fifo", "fifo", "wb", false},
    {"write_root", "A:\\", "wb", false},
    {"text_mode", "old.txt", "r", false},
    {"append_mode", "old.txt", "ab", false},
};

INSTANTIATE_TEST_SUITE_P(Streams, StreamOpen, ::testing::ValuesIn(open_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Stream, WriteTruncatesThenReadBack) {
    TempDrive drive;
    fill(drive);
    DosStream* w = dos_fopen("old.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(stream_write("new", 3, w), 3u);
    EXPECT_EQ(dos_ftell(w), 3);
    EXPECT_EQ(dos_fclose(w), 0);

    DosStream* r = dos_fopen("old.txt", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dos_fseek(r, 0, SEEK_END), 0);
    EXPECT_EQ(dos_ftell(r), 3);
    EXPECT_EQ(dos_fseek(r, 1, SEEK_SET), 0);
    char buf[8] = {};
    EXPECT_EQ(dos_fread(buf, sizeof buf, r), 2u);
    EXPECT_STREQ(buf, "ew");
    EXPECT_EQ(dos_fread(buf, sizeof buf, r), 0u);
    EXPECT_EQ(dos_fclose(r), 0);
}

TEST(Replace, CommitTakesTheNameAndThePermissions) {
    TempDrive drive;
    fill(drive);
    chmod(drive.host("old.txt").c_str(), 0640);
    DosStream* s = dos_fopen_replace("old.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drive.read_file("old.txt"), "old contents"); // untouched until the commit
    EXPECT_EQ(stream_write("replaced", 8, s), 8u);
    EXPECT_EQ(dos_fcommit(s), 0);
    EXPECT_EQ(drive.read_file("old.txt"), "replaced");
    EXPECT_EQ(mode_of(drive, "old.txt"), 0640u);
    EXPECT_EQ(root_names(drive), (std::set<std::string>{"old.txt", "ro.txt", "dir", "fifo"}));
}

TEST(Replace, NewFileAppearsOnlyAtTheCommit) {
    TempDrive drive;
    DosStream* s = dos_fopen_replace("new.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_write("data", 4, s), 4u);
    EXPECT_FALSE(drive.exists("new.txt"));
    EXPECT_EQ(dos_fcommit(s), 0);
    EXPECT_EQ(drive.read_file("new.txt"), "data");
    EXPECT_EQ(root_names(drive), std::set<std::string>{"new.txt"});
}

TEST(Replace, CloseWithoutCommitDiscards) {
    TempDrive drive;
    fill(drive);
    DosStream* s = dos_fopen_replace("old.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_write("replaced", 8, s), 8u);
    EXPECT_EQ(dos_fclose(s), 0);
    EXPECT_EQ(drive.read_file("old.txt"), "old contents");
    EXPECT_EQ(root_names(drive), (std::set<std::string>{"old.txt", "ro.txt", "dir", "fifo"}));
}

// The replacement takes the name the path gives: a link there becomes the new file, and the
// file it led to keeps its contents.
TEST(Replace, ThroughALinkReplacesTheLinkOnly) {
    TempDrive drive;
    drive.write_file("old.txt", "old contents");
    chmod(drive.host("old.txt").c_str(), 0600);
    ASSERT_EQ(symlink("old.txt", drive.host("link.txt").c_str()), 0);
    DosStream* s = dos_fopen_replace("link.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_write("new", 3, s), 3u);
    EXPECT_EQ(dos_fcommit(s), 0);
    struct stat st;
    ASSERT_EQ(lstat(drive.host("link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(drive.read_file("link.txt"), "new");
    EXPECT_EQ(drive.read_file("old.txt"), "old contents");
}

TEST(Stream, WriteThroughALinkWritesTheFileItLeadsTo) {
    TempDrive drive;
    drive.write_file("old.txt", "old contents");
    ASSERT_EQ(symlink("old.txt", drive.host("link.txt").c_str()), 0);
    DosStream* s = dos_fopen("link.txt", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_write("new", 3, s), 3u);
    EXPECT_EQ(dos_fclose(s), 0);
    EXPECT_EQ(drive.read_file("old.txt"), "new");
}

TEST(Replace, RefusesWhatIsNoWritableFile) {
    TempDrive drive;
    fill(drive);
    for (const char* path : {"ro.txt", "dir", "fifo", "A:\\", "none\\x.txt"})
        EXPECT_EQ(dos_fopen_replace(path), nullptr) << path;
    EXPECT_EQ(root_names(drive), (std::set<std::string>{"old.txt", "ro.txt", "dir", "fifo"}));
}

// A full disk, made with a file-size limit: the write comes up short, the commit fails, the
// old file is whole and no temporary file is left.
TEST(Replace, ShortWriteKeepsTheOldFile) {
    TempDrive drive;
    fill(drive);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    DosStream* s = dos_fopen_replace("old.txt");
    ASSERT_NE(s, nullptr);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string block(10000, 'x');
    size_t written = stream_write(block.data(), block.size(), s);
    int committed = dos_fcommit(s);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_LT(written, block.size());
    EXPECT_EQ(committed, -1);
    EXPECT_EQ(drive.read_file("old.txt"), "old contents");
    EXPECT_EQ(root_names(drive), (std::set<std::string>{"old.txt", "ro.txt", "dir", "fifo"}));
}
// The program ends (exit, as on SIGTERM or SIGHUP) while a copy is being written: the
// temporary file goes with it, and the old file is whole.
TEST(Replace, EndingTheProgramMidwayLeavesNoTemporaryFile) {
    TempDrive drive;
    fill(drive);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DosStream* s = dos_fopen_replace("old.txt");
        std::exit(s && stream_write("half", 4, s) == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(drive.read_file("old.txt"), "old contents");
    EXPECT_EQ(root_names(drive), (std::set<std::string>{"old.txt", "ro.txt", "dir", "fifo"}));
}
} // namespace
