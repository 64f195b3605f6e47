// The copy of one file: the policies and the newer test, the data block by block, the date and
// time carried over, and the failures that must leave every file as it was.
#include "fileops/transfer.h"
#include "platform/dos/dos_error.h"
#include "platform/mem.h"
#include "support/fileops_fixture.h"

#include <cstring>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Stamp {
    int year, month, day, hour, minute, second;
};

constexpr Stamp OLD_STAMP = {2001, 2, 3, 4, 5, 6};

class TransferTest : public FileopsTest {
protected:
    TransferTest() {
        drive.make_dir("DST");
    }

    void source(const std::string& bytes, Stamp t = OLD_STAMP) {
        drive.write_file("SRC.TXT", bytes);
        set_host_time(drive.host("SRC.TXT"), t.year, t.month, t.day, t.hour, t.minute, t.second);
    }

    void target(const std::string& bytes, Stamp t = OLD_STAMP) {
        drive.write_file("DST/SRC.TXT", bytes);
        set_host_time(drive.host("DST/SRC.TXT"), t.year, t.month, t.day, t.hour, t.minute,
                      t.second);
    }

    int16_t copy(CopyPolicy& policy) {
        return copy_one("", "DST\\", "SRC.TXT", policy);
    }

    std::string copied() const {
        return drive.read_file("DST/SRC.TXT");
    }

    // The target's packed date and time are the source's.
    void expect_same_stamp() const {
        FileInfo s{}, t{};
        ASSERT_EQ(get_file_info("SRC.TXT", s), 0);
        ASSERT_EQ(get_file_info("DST\\SRC.TXT", t), 0);
        EXPECT_EQ(t.date, s.date);
        EXPECT_EQ(t.time, s.time);
    }

    // Nothing but the target lies in DST: no temporary file was left behind.
    void expect_no_leftovers() const {
        EXPECT_EQ(host_names(drive.host("DST")), std::vector<std::string>{"SRC.TXT"});
    }
};

TEST_F(TransferTest, GetFileInfoFillsTheRecordOrLeavesItAlone) {
    source("12345");
    FileInfo info{};
    ASSERT_EQ(get_file_info("SRC.TXT", info), 0);
    EXPECT_STREQ(info.name, "SRC.TXT");
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.date, (2001 - 1980) * 512 + 2 * 32 + 3);
    EXPECT_EQ(info.time, 4 * 2048 + 5 * 32 + 6 / 2);
    ASSERT_EQ(get_file_info("DST", info), 0);
    EXPECT_EQ(info.attribute, 0x10);
    FileInfo before = info;
    EXPECT_EQ(get_file_info("NONE.TXT", info), -1);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
}

TEST_F(TransferTest, EveryBlockSizeIsCopiedByteForByteWithItsDate) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{65500}, size_t{65501}, size_t{131000}}) {
        SCOPED_TRACE(size);
        std::string bytes = pattern_bytes(size, static_cast<unsigned>(size));
        source(bytes);
        unlink(drive.host("DST/SRC.TXT").c_str());
        CopyPolicy policy = COPY_ASK;
        EXPECT_EQ(copy(policy), 0);
        EXPECT_TRUE(copied() == bytes);
        expect_same_stamp();
        expect_no_leftovers();
    }
}

// Between host directories the modification time goes over to the nanosecond, odd seconds
// included: make and rsync see the copy as old as its source.
TEST_F(TransferTest, TheTimeIsKeptToTheNanosecondBetweenHostDirectories) {
    source("x", {2020, 12, 31, 23, 59, 59});
    struct stat st;
    ASSERT_EQ(stat(drive.host("SRC.TXT").c_str(), &st), 0);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive.host("SRC.TXT").c_str(), times, 0), 0);
    CopyPolicy policy = COPY_ASK;
    ASSERT_EQ(copy(policy), 0);
    struct stat copied_st;
    ASSERT_EQ(stat(drive.host("DST/SRC.TXT").c_str(), &copied_st), 0);
    EXPECT_EQ(copied_st.st_mtim.tv_sec, st.st_mtim.tv_sec);
    EXPECT_EQ(copied_st.st_mtim.tv_nsec, 123456789);
    struct tm tm {};
    localtime_r(&copied_st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_sec, 59);
}

// Policies 1 to 3 and the newer test, against an existing target: copied or left alone.
TEST_F(TransferTest, PoliciesDecideOverAnExistingTarget) {
    struct Case {
        CopyPolicy policy;
        Stamp source, target;
        bool copied;
    } cases[] = {
        {COPY_OVERWRITE, {2001, 1, 1, 0, 0, 0}, {2005, 1, 1, 0, 0, 0}, true},
        {COPY_KEEP, {2005, 1, 1, 0, 0, 0}, {2001, 1, 1, 0, 0, 0}, false},
        {COPY_WHEN_NEWER, {2003, 3, 3, 3, 3, 4}, {2003, 3, 3, 3, 3, 4}, false}, // equal
        {COPY_WHEN_NEWER,
         {2003, 3, 4, 1, 0, 0},
         {2003, 3, 3, 9, 0, 0},
         true}, // later date, earlier time
        {COPY_WHEN_NEWER,
         {2003, 3, 3, 9, 0, 2},
         {2003, 3, 3, 9, 0, 0},
         true}, // same date, later time
        {COPY_WHEN_NEWER,
         {2003, 3, 2, 23, 0, 0},
         {2003, 3, 3, 1, 0, 0},
         false}, // earlier date, later time
        {COPY_WHEN_NEWER,
         {2003, 3, 3, 3, 3, 3},
         {2003, 3, 3, 3, 3, 2},
         false}, // same two-second step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "policy " << c.policy << " source day " << c.source.day
                                        << " " << c.source.hour);
        source("new", c.source);
        target("old", c.target);
        CopyPolicy policy = c.policy;
        EXPECT_EQ(copy(policy), c.copied ? COPY_DONE : COPY_PASSED_BY);
        EXPECT_EQ(copied(), c.copied ? "new" : "old");
        EXPECT_EQ(policy, c.policy);
        expect_no_leftovers();
    }
}

// Keep means "replace none": a file new at the destination is still copied.
TEST_F(TransferTest, AMissingTargetIsCopiedWithoutAskingUnderEveryPolicy) {
    for (CopyPolicy start : {COPY_ASK, COPY_WHEN_NEWER, COPY_OVERWRITE, COPY_KEEP}) {
        SCOPED_TRACE(start);
        source("data");
        unlink(drive.host("DST/SRC.TXT").c_str());
        CopyPolicy policy = start;
        EXPECT_EQ(copy(policy), COPY_DONE);
        EXPECT_EQ(copied(), "data");
        EXPECT_EQ(policy, start);
    }
}

TEST_F(TransferTest, AMissingSourceFailsUnderEveryPolicy) {
    for (CopyPolicy start : {COPY_ASK, COPY_KEEP, COPY_OVERWRITE}) {
        CopyPolicy policy = start;
        EXPECT_EQ(copy_one("", "DST\\", "NONE.TXT", policy), COPY_FAILED);
        EXPECT_EQ(dos_last_error(), DOS_ERR_FILE_NOT_FOUND);
    }
    EXPECT_TRUE(host_names(drive.host("DST")).empty());
}

// The dialog's answer becomes the policy and applies to this same file.
TEST_F(TransferTest, TheDialogAnswerIsThePolicyForThisFileAndTheRest) {
    struct Case {
        std::initializer_list<KeyCode> keys;
        int16_t result;
        CopyPolicy policy;
        const char* content;
    } cases[] = {
        {{'O', KEY_ENTER}, 0, COPY_OVERWRITE, "new"},
        {{'N', KEY_ENTER}, 2, COPY_KEEP, "old"},
        {{KEY_ENTER}, 0, COPY_WHEN_NEWER, "new"}, // U is selected first; the source is newer
        {{KEY_ESC}, 1, COPY_ASK, "old"},
        {{'Q'}, 1, COPY_ASK, "old"},
        {{'q'}, 1, COPY_ASK, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        source("new", {2010, 1, 1, 0, 0, 0});
        target("old", {2000, 1, 1, 0, 0, 0});
        press(c.keys);
        CopyPolicy policy = COPY_ASK;
        EXPECT_EQ(copy(policy), c.result);
        EXPECT_EQ(policy, c.policy);
        EXPECT_EQ(copied(), c.content);
        EXPECT_EQ(key_queue_count(), 0);
    }
}

TEST_F(TransferTest, UpdateChosenInTheDialogLeavesANewerTargetAlone) {
    source("new", {2000, 1, 1, 0, 0, 0});
    target("old", {2010, 1, 1, 0, 0, 0});
    press({'U', KEY_ENTER});
    CopyPolicy policy = COPY_ASK;
    EXPECT_EQ(copy(policy), COPY_PASSED_BY);
    EXPECT_EQ(policy, COPY_WHEN_NEWER);
    EXPECT_EQ(copied(), "old");
}

// A directory is refused before anything is asked: no overwrite dialog for a copy that cannot
// be made.
TEST_F(TransferTest, ADirectorySourceCopiesNothingAndAsksNothing) {
    drive.make_dir("SUB");
    drive.make_dir("DST/SUB");
    CopyPolicy policy = COPY_ASK;
    EXPECT_EQ(copy_one("", "DST\\", "SUB", policy), COPY_FAILED);
    EXPECT_EQ(dos_last_error(), DOS_ERR_IS_DIRECTORY);
    EXPECT_EQ(policy, COPY_ASK);
    EXPECT_EQ(host_names(drive.host("DST")), std::vector<std::string>{"SUB"});
}

// The date is read from the open source, so a read-only source gets its date as any other.
TEST_F(TransferTest, AReadOnlySourceIsCopiedWithItsDate) {
    source("data");
    chmod(drive.host("SRC.TXT").c_str(), 0444);
    CopyPolicy policy = COPY_ASK;
    EXPECT_EQ(copy(policy), COPY_DONE);
    EXPECT_EQ(copied(), "data");
    expect_same_stamp();
}

TEST_F(TransferTest, AReadOnlyTargetKeepsItsContents) {
    source("new");
    target("old");
    chmod(drive.host("DST/SRC.TXT").c_str(), 0444);
    CopyPolicy policy = COPY_OVERWRITE;
    EXPECT_EQ(copy(policy), -1);
    EXPECT_EQ(copied(), "old");
    expect_no_leftovers();
}

TEST_F(TransferTest, NoCopyBufferLeavesTheTargetUntouched) {
    source("new");
    target("old");
    CopyPolicy policy = COPY_OVERWRITE;
    mem_fail_after(0);
    EXPECT_EQ(copy(policy), COPY_FAILED);
    mem_fail_after(-1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_NO_MEMORY);
    EXPECT_EQ(copied(), "old");
    expect_no_leftovers();
}

// A full disk: writes stop short at the file-size limit. The old target survives whole and the
// temporary file is gone.
TEST_F(TransferTest, AFullDiskLeavesTheOldTargetAndNoTemporaryFile) {
    source(pattern_bytes(200000));
    target("the old contents");
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {100000, old_limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    CopyPolicy policy = COPY_OVERWRITE;
    int16_t result = copy(policy);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(copied(), "the old contents");
    expect_no_leftovers();
    // With room on the disk the same copy goes through.
    EXPECT_EQ(copy(policy), 0);
    EXPECT_TRUE(copied() == pattern_bytes(200000));
}

// The target is the source itself, reached another way: the file is never opened for
// writing and keeps its contents.
TEST_F(TransferTest, TheSourceItselfAsTargetIsRefused) {
    source("precious");
    ASSERT_EQ(link(drive.host("SRC.TXT").c_str(), drive.host("DST/SRC.TXT").c_str()), 0);
    CopyPolicy policy = COPY_OVERWRITE;
    EXPECT_EQ(copy(policy), -1);
    EXPECT_EQ(drive.read_file("SRC.TXT"), "precious");
    struct stat st;
    ASSERT_EQ(stat(drive.host("SRC.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << "the link was replaced";
    expect_no_leftovers();

    unlink(drive.host("DST/SRC.TXT").c_str());
    ASSERT_EQ(symlink("../SRC.TXT", drive.host("DST/SRC.TXT").c_str()), 0);
    EXPECT_EQ(copy(policy), -1);
    EXPECT_EQ(drive.read_file("SRC.TXT"), "precious");
    ASSERT_EQ(lstat(drive.host("DST/SRC.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    expect_no_leftovers();

    for (const char* dir : {".\\", "A:\\", "\\", "DST\\..\\"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(copy_one("", dir, "SRC.TXT", policy), -1);
        EXPECT_EQ(drive.read_file("SRC.TXT"), "precious");
    }
    EXPECT_EQ(host_names(drive.root()), (std::vector<std::string>{"DST", "SRC.TXT"}));
    // A file of its own at the destination is replaced.
    unlink(drive.host("DST/SRC.TXT").c_str());
    target("other");
    EXPECT_EQ(copy(policy), 0);
    EXPECT_EQ(copied(), "precious");
}

// A FIFO is never opened, as source or as target, so the copy cannot hang on it; the alarm
// ends the test if it does.
TEST_F(TransferTest, AFifoIsNeitherReadNorWritten) {
    alarm(20);
    ASSERT_EQ(mkfifo(drive.host("PIPE.DAT").c_str(), 0644), 0);
    CopyPolicy policy = COPY_OVERWRITE;
    EXPECT_EQ(copy_one("", "DST\\", "PIPE.DAT", policy), -1);
    EXPECT_TRUE(host_names(drive.host("DST")).empty());

    source("data");
    ASSERT_EQ(mkfifo(drive.host("DST/SRC.TXT").c_str(), 0644), 0);
    EXPECT_EQ(copy(policy), -1);
    struct stat st;
    ASSERT_EQ(lstat(drive.host("DST/SRC.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    expect_no_leftovers();
    alarm(0);
}

TEST_F(TransferTest, APathLongerThanItsBufferIsRefused) {
    source("data");
    std::string dir = std::string(70, 'D') + "\\";
    CopyPolicy policy = COPY_OVERWRITE;
    EXPECT_EQ(copy_one("", dir.c_str(), "SRC.TXT", policy), -1);
}
} // namespace
