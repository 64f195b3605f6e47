// The transfer service of the stream layer on real temporary drives: the copy goes under the
// source's host name, moves across file systems, keeps holes, refuses what it cannot replace,
// writes in place what other names share, and never leaves a temporary file behind.
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr size_t BLOCK = 65500;

std::string pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// The DOS name the search lists for the one entry of the directory `dir`.
std::string only_listed_name(const std::string& dir) {
    std::vector<std::string> names = dos_listed_names((dir + "\\*.*").c_str());
    EXPECT_EQ(names.size(), 3u);
    return names.size() == 3 ? names[2] : "";
}

// The file system blocks of a host file, in bytes.
long long allocated(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return static_cast<long long>(st.st_blocks) * 512;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_ino;
}

// Copies the DOS path `source` into `dest_dir` through the service as the copy command does.
// 0, or -1 with dos_last_error saying why. `parts` gets the number of transfer calls.
int copy_file(const char* source, const char* dest_dir, int* parts = nullptr) {
    DosStream* in = dos_fopen(source, "rb");
    if (!in)
        return -1;
    DosStream* out = dos_fopen_copy(in, source, dest_dir);
    if (!out) {
        dos_fclose(in);
        return -1;
    }
    std::string buffer(BLOCK, '\0');
    long long moved = 0;
    int calls = 0;
    while ((moved = dos_ftransfer(in, out, buffer.data(), buffer.size())) > 0)
        ++calls;
    uint16_t time = 0, date = 0;
    int rc =
        moved == 0 && dos_fget_time(in, &time, &date) == 0 && dos_fset_time(out, time, date) == 0
            ? dos_fcommit(out)
            : (dos_fclose(out), -1);
    dos_fclose(in);
    if (parts)
        *parts = calls;
    return rc;
}

// A drive on another file system: a directory in /dev/shm (tmpfs), removed afterwards.
class ShmDrive {
public:
    explicit ShmDrive(TempDrive& drive, char letter) {
        char templ[] = "/dev/shm/jdtest.XXXXXX";
        if (!mkdtemp(templ))
            return;
        root_ = templ;
        std::string name = std::string("JD_DRIVE_") + letter;
        setenv(name.c_str(), root_.c_str(), 1);
        drive.start_in();
    }
    ~ShmDrive() {
        if (!root_.empty())
            nftw(root_.c_str(), remove_one, 8, FTW_DEPTH | FTW_PHYS);
    }
    ShmDrive(const ShmDrive&) = delete;
    ShmDrive& operator=(const ShmDrive&) = delete;
    const std::string& root() const {
        return root_;
    }

private:
    static int remove_one(const char* path, const struct stat*, int, struct FTW*) {
        return remove(path);
    }
    std::string root_;
};

// A directory jd may not write in: read and search only, or, for root (whom the mode does not
// stop), immutable. False when neither can be had here.
bool deny_writes(const std::string& dir) {
    if (geteuid() != 0)
        return chmod(dir.c_str(), 0555) == 0;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        close(fd);
    return ok;
}

void allow_writes(const std::string& dir) {
    chmod(dir.c_str(), 0755);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
}

class Transfer : public ::testing::Test {
protected:
    Transfer() {
        drive.make_dir("DST");
    }
    TempDrive drive;
};

TEST_F(Transfer, TheCopyTakesTheSourcesHostNameNotItsAlias) {
    const std::string hosts[] = {"name with spaces.txt", "漢字ファイル名がとても長い名前.txt"};
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(hosts[i]);
        std::string dir = "S" + std::to_string(i);
        drive.make_dir(dir);
        drive.write_file(dir + "/" + hosts[i], "data of " + hosts[i]);
        std::string dos = only_listed_name(dir);
        ASSERT_NE(sjis(hosts[i]), dos) << "the name must be an alias";
        sources[i] = dir + "\\" + dos;
        EXPECT_EQ(copy_file(sources[i].c_str(), "DST\\"), 0) << dos_last_error();
        EXPECT_EQ(drive.read_file("DST/" + hosts[i]), "data of " + hosts[i]);
    }
    EXPECT_EQ(drive.names_in("DST"), (std::set<std::string>{hosts[0], hosts[1]}));

    // The entry that has the host name already is the target: it is found and replaced.
    drive.write_file("S0/" + hosts[0], "newer");
    DosStream* in = dos_fopen(sources[0].c_str(), "rb");
    ASSERT_NE(in, nullptr);
    DosCopyTarget target{};
    ASSERT_EQ(dos_fcopy_target(in, sources[0].c_str(), "DST\\", &target), 0);
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(target.refusal, 0);
    dos_fclose(in);
    EXPECT_EQ(copy_file(sources[0].c_str(), "DST\\"), 0);
    EXPECT_EQ(drive.read_file("DST/" + hosts[0]), "newer");
    EXPECT_EQ(drive.names_in("DST").size(), 2u);
}

// Every size around the buffer, on one file system and across two (tmpfs and the test
// directory), both ways: byte for byte, with the date, and nothing else left behind.
TEST_F(Transfer, EverySizeOnOneFileSystemAndAcrossTwo) {
    ShmDrive shm(drive, 'B');
    ASSERT_FALSE(shm.root().empty());
    mkdir((shm.root() + "/DST").c_str(), 0755);
    for (size_t size : {size_t{0}, size_t{1}, BLOCK, BLOCK + 1, size_t{3 * 1024 * 1024 + 7}}) {
        SCOPED_TRACE(size);
        std::string bytes = pattern(size, static_cast<unsigned>(size));
        drive.write_file("SRC.DAT", bytes);
        for (const char* dest : {"DST\\", "B:\\DST\\"}) {
            SCOPED_TRACE(dest);
            ASSERT_EQ(copy_file("SRC.DAT", dest), 0) << dos_last_error();
        }
        EXPECT_TRUE(drive.read_file("DST/SRC.DAT") == bytes);
        std::string other = shm.root() + "/DST/SRC.DAT";
        EXPECT_EQ(std::system(("cmp -s '" + drive.host("SRC.DAT") + "' '" + other + "'").c_str()),
                  0);
        // And back from tmpfs onto the test directory.
        unlink(drive.host("DST/SRC.DAT").c_str());
        ASSERT_EQ(copy_file("B:\\DST\\SRC.DAT", "A:\\DST\\"), 0) << dos_last_error();
        EXPECT_TRUE(drive.read_file("DST/SRC.DAT") == bytes);
    }
    EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shm.root() + "/DST"), {}), 1);
}

// A sparse file stays sparse: only its data regions are written, and its size is whole,
// whether it ends in data or in a hole.
TEST_F(Transfer, HolesStayHoles) {
    const long long size = 64LL * 1024 * 1024;
    for (long long tail : {3LL, 0LL}) {
        SCOPED_TRACE(tail);
        std::string source = drive.host("SPARSE.DAT");
        unlink(source.c_str());
        unlink(drive.host("DST/SPARSE.DAT").c_str());
        int fd = open(source.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "middle", 6, size / 2), 6);
        if (tail > 0) {
            ASSERT_EQ(pwrite(fd, "end", 3, size - tail), 3);
        }
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        if (allocated(source) > 1024 * 1024)
            GTEST_SKIP() << "this file system keeps no holes";
        ASSERT_EQ(copy_file("SPARSE.DAT", "DST\\"), 0) << dos_last_error();
        std::string copy = drive.host("DST/SPARSE.DAT");
        struct stat st;
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, size);
        EXPECT_LT(allocated(copy), 1024 * 1024);
        EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + copy + "'").c_str()), 0);
    }
}

// The clone stands in for the ioctl here: refused on the test directory's file system, done
// (by a plain copy of the data) on tmpfs. Calls are counted by the device of the copy.
dev_t refusing_device = 0;
int clone_calls_refused = 0;
int clone_calls_done = 0;

int clone_where_allowed(int out_fd, int in_fd) {
    struct stat out {};
    fstat(out_fd, &out);
    if (out.st_dev == refusing_device) {
        ++clone_calls_refused;
        errno = EOPNOTSUPP;
        return -1;
    }
    ++clone_calls_done;
    char buffer[4096];
    ssize_t got = 0;
    for (off_t at = 0; (got = pread(in_fd, buffer, sizeof buffer, at)) > 0; at += got)
        if (pwrite(out_fd, buffer, static_cast<size_t>(got), at) != got)
            return -1;
    return got == 0 ? 0 : -1;
}

// A clone refused by one file system is not tried again there for the files that follow, and
// that refusal does not keep a file system that can clone from doing so.
TEST_F(Transfer, ACloneRefusedOnOneFileSystemIsStillTriedOnAnother) {
    ShmDrive shm(drive, 'B');
    ASSERT_FALSE(shm.root().empty());
    mkdir((shm.root() + "/DST").c_str(), 0755);
    struct stat here {};
    ASSERT_EQ(stat(drive.host("DST").c_str(), &here), 0);
    refusing_device = here.st_dev;
    clone_calls_refused = clone_calls_done = 0;
    dos_set_clone_hook(clone_where_allowed);
    const std::string names[] = {"ONE.DAT", "TWO.DAT", "THREE.DAT"};
    for (const std::string& name : names) {
        drive.write_file(name, pattern(10000, static_cast<unsigned>(name[1])));
        ASSERT_EQ(copy_file(name.c_str(), "DST\\"), 0) << dos_last_error();
        std::string there = shm.root() + "/" + name;
        ASSERT_EQ(std::system(("cp '" + drive.host(name) + "' '" + there + "'").c_str()), 0);
        ASSERT_EQ(copy_file(("B:\\" + name).c_str(), "B:\\DST\\"), 0) << dos_last_error();
    }
    dos_set_clone_hook(nullptr);
    EXPECT_EQ(clone_calls_refused, 1);
    EXPECT_EQ(clone_calls_done, 3);
    for (const std::string& name : names) {
        EXPECT_TRUE(drive.read_file("DST/" + name) == drive.read_file(name));
        std::string there = shm.root() + "/DST/" + name;
        EXPECT_EQ(std::system(("cmp -s '" + drive.host(name) + "' '" + there + "'").c_str()), 0);
    }
}

// A target that appears after the copy found its place empty is kept: the copy is not made
// over it.
TEST_F(Transfer, ATargetThatAppearsMeanwhileIsKept) {
    drive.write_file("SRC.DAT", "new data");
    for (int unnamed : {1, 0}) {
        SCOPED_TRACE(unnamed);
        dos_allow_unnamed_temporaries(unnamed);
        unlink(drive.host("DST/SRC.DAT").c_str());
        DosStream* in = dos_fopen("SRC.DAT", "rb");
        ASSERT_NE(in, nullptr);
        DosCopyTarget target{};
        ASSERT_EQ(dos_fcopy_target(in, "SRC.DAT", "DST\\", &target), 0);
        EXPECT_FALSE(target.exists);
        drive.write_file("DST/SRC.DAT", "someone else's");
        DosStream* out = dos_fopen_copy(in, "SRC.DAT", "DST\\");
        ASSERT_NE(out, nullptr);
        std::string buffer(BLOCK, '\0');
        while (dos_ftransfer(in, out, buffer.data(), buffer.size()) > 0) {
        }
        EXPECT_EQ(dos_fcommit(out), -1);
        dos_fclose(in);
        EXPECT_EQ(drive.read_file("DST/SRC.DAT"), "someone else's");
        EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
    }
    dos_allow_unnamed_temporaries(1);
}

// A FIFO at the destination is never opened (the copy cannot hang on it) and stays.
TEST_F(Transfer, OntoAFifoIsRefused) {
    alarm(20);
    drive.write_file("SRC.DAT", "data");
    ASSERT_EQ(mkfifo(drive.host("DST/SRC.DAT").c_str(), 0644), 0);
    DosStream* in = dos_fopen("SRC.DAT", "rb");
    ASSERT_NE(in, nullptr);
    DosCopyTarget target{};
    ASSERT_EQ(dos_fcopy_target(in, "SRC.DAT", "DST\\", &target), 0);
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(target.refusal, DOS_ERR_NOT_REGULAR);
    EXPECT_EQ(dos_fopen_copy(in, "SRC.DAT", "DST\\"), nullptr);
    EXPECT_EQ(dos_last_error(), DOS_ERR_NOT_REGULAR);
    dos_fclose(in);
    struct stat st;
    ASSERT_EQ(lstat(drive.host("DST/SRC.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
    alarm(0);
}

// A write that stops short (the file-size limit, as a full disk would): the transfer fails,
// the old target is whole and no temporary file is left, named or not.
TEST_F(Transfer, AShortWriteChangesNothing) {
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    drive.write_file("SRC.DAT", pattern(1024 * 1024, 3));
    drive.write_file("DST/SRC.DAT", "old contents");
    for (int unnamed : {1, 0}) {
        SCOPED_TRACE(unnamed);
        dos_allow_unnamed_temporaries(unnamed);
        struct rlimit old_limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        struct rlimit small = {200000, old_limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        int rc = copy_file("SRC.DAT", "DST\\");
        int error = dos_last_error();
        setrlimit(RLIMIT_FSIZE, &old_limit);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(error, DOS_ERR_TOO_LARGE);
        EXPECT_EQ(drive.read_file("DST/SRC.DAT"), "old contents");
        EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
    }
    dos_allow_unnamed_temporaries(1);
    std::signal(SIGXFSZ, old_handler);
}

// While the copy is written its temporary file has no name where the file system allows it;
// elsewhere it has one that a listing never shows.
TEST_F(Transfer, TheTemporaryFileIsNeverListed) {
    drive.write_file("SRC.DAT", "data");
    for (int unnamed : {1, 0}) {
        SCOPED_TRACE(unnamed);
        dos_allow_unnamed_temporaries(unnamed);
        DosStream* in = dos_fopen("SRC.DAT", "rb");
        ASSERT_NE(in, nullptr);
        DosStream* out = dos_fopen_copy(in, "SRC.DAT", "DST\\");
        ASSERT_NE(out, nullptr);
        char buffer[64];
        EXPECT_EQ(dos_ftransfer(in, out, buffer, sizeof buffer), 4);
        EXPECT_EQ(drive.names_in("DST").size(), unnamed ? 0u : 1u);
        EXPECT_EQ(dos_listed_names("DST\\*.*"), (std::vector<std::string>{".", ".."}));
        EXPECT_EQ(dos_fcommit(out), 0);
        dos_fclose(in);
        EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
        unlink(drive.host("DST/SRC.DAT").c_str());
    }
    dos_allow_unnamed_temporaries(1);
}

// What a killed jd left: a temporary file no process holds is removed at the next listing of
// its directory; one that a running copy holds is passed over and kept.
TEST_F(Transfer, LeftoversGoAtTheNextListingUnlessHeld) {
    drive.write_file("DST/.jd0badf00d.tmp", "left by a kill");
    drive.write_file("DST/.jd12345678.tmp", "held by a copy");
    drive.write_file("DST/.jdnothex0.tmp", "a file of the user's");
    int held = open(drive.host("DST/.jd12345678.tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    int sync[2];
    ASSERT_EQ(pipe(sync), 0);
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        char c = flock(held, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(sync[1], &c, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(held);
    char c = 0;
    ASSERT_EQ(read(sync[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::vector<std::string> listed = dos_listed_names("DST\\*.*");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(sync[0]);
    close(sync[1]);
    EXPECT_EQ(listed.size(), 3u) << "only \".\", \"..\" and the user's file are listed";
    EXPECT_EQ(drive.names_in("DST"), (std::set<std::string>{".jd12345678.tmp", ".jdnothex0.tmp"}));
}

// The named temporary files go with the program on every ending, signals included.
TEST_F(Transfer, DiscardingRemovesTheNamedTemporaryFiles) {
    drive.write_file("SRC.DAT", "data");
    dos_allow_unnamed_temporaries(0);
    DosStream* in = dos_fopen("SRC.DAT", "rb");
    DosStream* out = in ? dos_fopen_copy(in, "SRC.DAT", "DST\\") : nullptr;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(drive.names_in("DST").size(), 1u);
    dos_discard_temporaries();
    EXPECT_TRUE(drive.names_in("DST").empty());
    EXPECT_EQ(dos_fcommit(out), -1);
    dos_fclose(in);
    dos_allow_unnamed_temporaries(1);
    EXPECT_TRUE(drive.names_in("DST").empty());
}

TEST_F(Transfer, TheSourceItselfIsRefusedByEveryPath) {
    drive.write_file("SRC.DAT", "precious");
    ASSERT_EQ(link(drive.host("SRC.DAT").c_str(), drive.host("DST/SRC.DAT").c_str()), 0);
    DosStream* in = dos_fopen("SRC.DAT", "rb");
    ASSERT_NE(in, nullptr);
    DosCopyTarget target{};
    for (const char* dest : {"DST\\", "", ".\\", "A:\\", "\\", "DST\\..\\"}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(dos_fcopy_target(in, "SRC.DAT", dest, &target), -1);
        EXPECT_EQ(dos_last_error(), DOS_ERR_SAME_FILE);
        EXPECT_EQ(dos_fopen_copy(in, "SRC.DAT", dest), nullptr);
    }
    dos_fclose(in);
    EXPECT_EQ(drive.read_file("SRC.DAT"), "precious");
}

// A target with another hard link is written in place, so that both names see the new data.
TEST_F(Transfer, ATargetWithOtherLinksIsWrittenInPlace) {
    drive.write_file("SRC.DAT", "the new contents");
    drive.write_file("DST/SRC.DAT", "the old contents, longer than the new");
    ASSERT_EQ(link(drive.host("DST/SRC.DAT").c_str(), drive.host("OTHER.DAT").c_str()), 0);
    ino_t inode = inode_of(drive.host("DST/SRC.DAT"));
    ASSERT_EQ(copy_file("SRC.DAT", "DST\\"), 0) << dos_last_error();
    EXPECT_EQ(drive.read_file("DST/SRC.DAT"), "the new contents");
    EXPECT_EQ(drive.read_file("OTHER.DAT"), "the new contents");
    EXPECT_EQ(inode_of(drive.host("DST/SRC.DAT")), inode);
}

// In place, when the new size cannot be had, nothing is written.
TEST_F(Transfer, InPlaceWithoutRoomWritesNothing) {
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    drive.write_file("SRC.DAT", pattern(1024 * 1024, 5));
    drive.write_file("DST/SRC.DAT", "old contents");
    ASSERT_EQ(link(drive.host("DST/SRC.DAT").c_str(), drive.host("OTHER.DAT").c_str()), 0);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit small = {100000, old_limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = copy_file("SRC.DAT", "DST\\");
    int error = dos_last_error();
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(error, DOS_ERR_TOO_LARGE);
    EXPECT_EQ(drive.read_file("OTHER.DAT"), "old contents");
}

// A directory jd cannot write in: the existing file there is rewritten in place, dense; a new
// file cannot be made there and the copy says why.
TEST_F(Transfer, ADirectoryJdCannotWriteGetsTheDataInPlace) {
    drive.write_file("SRC.DAT", "new");
    drive.write_file("NEW.DAT", "never made");
    drive.write_file("DST/SRC.DAT", "old contents");
    if (!deny_writes(drive.host("DST")))
        GTEST_SKIP() << "no way to refuse writes to a directory here";
    int replaced = copy_file("SRC.DAT", "DST\\");
    int made = copy_file("NEW.DAT", "DST\\");
    int error = dos_last_error();
    allow_writes(drive.host("DST"));
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(drive.read_file("DST/SRC.DAT"), "new");
    EXPECT_EQ(made, -1);
    EXPECT_EQ(error, DOS_ERR_ACCESS_DENIED);
    EXPECT_EQ(drive.names_in("DST"), std::set<std::string>{"SRC.DAT"});
}

// A link at the destination that leads within the drive stands for the file it names, which
// is replaced in its own directory; the link stays a link. One that leads out is refused.
TEST_F(Transfer, ALinkTargetIsFollowedWithinTheDriveOnly) {
    drive.write_file("SRC.DAT", "new");
    drive.make_dir("REAL");
    drive.write_file("REAL/SRC.DAT", "old");
    ASSERT_EQ(symlink("../REAL/SRC.DAT", drive.host("DST/SRC.DAT").c_str()), 0);
    ASSERT_EQ(copy_file("SRC.DAT", "DST\\"), 0) << dos_last_error();
    struct stat st;
    ASSERT_EQ(lstat(drive.host("DST/SRC.DAT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(drive.read_file("REAL/SRC.DAT"), "new");
    EXPECT_EQ(drive.names_in("REAL"), std::set<std::string>{"SRC.DAT"});

    // Out of the drive: a directory beside the drive's root stands for the world outside.
    std::string outside = drive.root() + ".outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    std::string outside_file = outside + "/SRC.DAT";
    int fd = open(outside_file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, "outside", 7), 7);
    close(fd);
    unlink(drive.host("DST/SRC.DAT").c_str());
    ASSERT_EQ(symlink(outside_file.c_str(), drive.host("DST/SRC.DAT").c_str()), 0);
    DosStream* in = dos_fopen("SRC.DAT", "rb");
    ASSERT_NE(in, nullptr);
    DosCopyTarget target{};
    ASSERT_EQ(dos_fcopy_target(in, "SRC.DAT", "DST\\", &target), 0);
    EXPECT_EQ(target.refusal, DOS_ERR_OUTSIDE);
    EXPECT_EQ(dos_fopen_copy(in, "SRC.DAT", "DST\\"), nullptr);
    dos_fclose(in);
    char kept[16] = {};
    fd = open(outside_file.c_str(), O_RDONLY);
    EXPECT_EQ(read(fd, kept, sizeof kept), 7);
    close(fd);
    EXPECT_STREQ(kept, "outside");
    unlink(outside_file.c_str());
    rmdir(outside.c_str());
}

// The transfer comes back often enough for the progress to show: a large file moves in more
// than one part.
TEST_F(Transfer, ALargeFileMovesInParts) {
    drive.write_file("SRC.DAT", pattern(8 * 1024 * 1024, 9));
    int parts = 0;
    ASSERT_EQ(copy_file("SRC.DAT", "DST\\", &parts), 0);
    EXPECT_GT(parts, 1);
}
} // namespace
