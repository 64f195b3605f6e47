// Images that change under jd: another program writes the file (mtools takes no lock), copies
// another image over it, renames one over its path or cuts it short; a second jd reads it; the
// same file shows as two drives; the host file of a drive is the target of a copy or delete.
// jd notices before it reads or writes again, never writes from what it remembered, never
// reads zeros in place of data, and keeps one state per file.
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fat_image.h"
#include "support/stream_write.h"
#include "support/temp_drive.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 11 + i / 307);
    return s;
}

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

bool listed(const std::string& pattern_text, const std::string& name) {
    for (const std::string& n : dos_listed_names(pattern_text.c_str()))
        if (n == name)
            return true;
    return false;
}

class ImageChanges : public ::testing::Test {
public:
    void SetUp() override {
        image = drive.host("s.img");
        other = drive.host("other.img");
        for (const std::string& f : {image, other}) {
            unlink(f.c_str());
            run_tool("mkfs.fat -C " + shell_quote(f) + " 1440");
        }
        put(other, "B1.DAT", pattern(5000, 'o'));
    }

    void TearDown() override {
        if (lock_fd >= 0)
            close(lock_fd);
    }

    void put(const std::string& img, const std::string& name, const std::string& bytes) {
        drive.write_file("in.bin", bytes);
        mcopy_in(img, drive.host("in.bin"), name);
        unlink(drive.host("in.bin").c_str());
    }

    void attach(const std::string& suffix = "") {
        setenv("JD_DRIVE_B", (image + suffix).c_str(), 1);
        drive.start_in();
    }

    // Another program's lock on the image, as a second jd holds it.
    void hold_lock() {
        lock_fd = open(image.c_str(), O_RDWR);
        ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
    }

    void expect_clean() {
        EXPECT_EQ(fsck_problems(fsck_image(image)), "");
    }

    TempDrive drive;
    std::string image, other;
    int lock_fd = -1;
};

// Each way another program changes a writable image under jd: the next command is refused
// with the reason, the drive lists the new content, and the command after that works on it.
struct OutsideChange {
    const char* what;
    std::function<void(ImageChanges&)> change;
};

const OutsideChange OUTSIDE_CHANGES[] = {
    {"another image copied over the file",
     [](ImageChanges& t) { write_bytes(t.image, read_bytes(t.other)); }},
    {"mcopy into the image", [](ImageChanges& t) { t.put(t.image, "B1.DAT", pattern(5000, 'o')); }},
    {"a change that keeps the file's size and time",
     [](ImageChanges& t) {
         struct stat before;
         stat(t.image.c_str(), &before);
         write_bytes(t.image, read_bytes(t.other));
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, t.image.c_str(), times, 0);
     }},
    {"another image renamed over the path",
     [](ImageChanges& t) { ASSERT_EQ(rename(t.other.c_str(), t.image.c_str()), 0); }},
};

TEST_F(ImageChanges, AWritableImageChangedOutsideRefusesTheNextCommandAndIsReadAgain) {
    for (const OutsideChange& c : OUTSIDE_CHANGES) {
        SetUp();
        attach();
        ASSERT_EQ(dos_drive_read_only(1), 0) << c.what;
        EXPECT_EQ(dos_listed_names("B:\\*.*"), std::vector<std::string>{}) << c.what;
        c.change(*this);
        dos_command_begins();
        EXPECT_EQ(dos_make_dir("B:\\NEWD"), -1) << c.what;
        EXPECT_EQ(dos_last_error(), DOS_ERR_CHANGED_OUTSIDE) << c.what;
        EXPECT_TRUE(listed("B:\\*.*", "B1.DAT")) << c.what;
        dos_command_begins();
        ASSERT_EQ(dos_make_dir("B:\\NEWD"), 0) << c.what;
        ASSERT_EQ(write_dos("B:\\NEW.DAT", pattern(3000, 'n')), 0) << c.what;
        int failed = -1;
        ASSERT_EQ(dos_command_ends(&failed), 0) << c.what;
        // Everything went into the file now at the path, beside what the other program put.
        EXPECT_EQ(mtype(image, "B1.DAT"), pattern(5000, 'o')) << c.what;
        EXPECT_EQ(mtype(image, "NEW.DAT"), pattern(3000, 'n')) << c.what;
        EXPECT_NE(mdir(image, "").find("NEWD"), std::string::npos) << c.what;
        expect_clean();
        if (::testing::Test::HasFailure())
            return;
    }
}

// Each way of changing the image, made while a command runs (after a file's data went in,
// before its entry landed): the command's end refuses to land what it held, the other
// program's change stays whole, and the drive lists the new content.
TEST_F(ImageChanges, AChangeWhileACommandRunsIsNeverWrittenOver) {
    for (const OutsideChange& c : OUTSIDE_CHANGES) {
        SetUp();
        attach();
        dos_command_begins();
        ASSERT_EQ(write_dos("B:\\NEW.DAT", pattern(3000, 'n')), 0) << c.what;
        ASSERT_EQ(dos_make_dir("B:\\NEWD"), 0) << c.what;
        c.change(*this);
        int failed = -1;
        EXPECT_EQ(dos_command_ends(&failed), -1) << c.what;
        EXPECT_EQ(failed, 1) << c.what;
        EXPECT_EQ(dos_last_error(), DOS_ERR_CHANGED_OUTSIDE) << c.what;
        EXPECT_EQ(mtype(image, "B1.DAT"), pattern(5000, 'o')) << c.what;
        EXPECT_EQ(mdir(image, "").find("NEW"), std::string::npos) << c.what;
        EXPECT_TRUE(listed("B:\\*.*", "B1.DAT")) << c.what;
        expect_clean();
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST_F(ImageChanges, AChangeWithinACommandIsNoticedBeforeTheNextWrite) {
    attach();
    ASSERT_EQ(write_dos("B:\\A.DAT", pattern(2000, 'a')), 0);
    put(image, "B1.DAT", pattern(5000, 'o'));
    // No command began: the write looks at the file itself.
    EXPECT_EQ(write_dos("B:\\NEW.DAT", pattern(3000, 'n')), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_CHANGED_OUTSIDE);
    EXPECT_EQ(mtype(image, "B1.DAT"), pattern(5000, 'o'));
    expect_clean();
}

TEST_F(ImageChanges, AReadOnlyViewIsReadAgain) {
    put(image, "X.DAT", pattern(300000, 'x'));
    hold_lock();
    attach();
    ASSERT_EQ(dos_drive_read_only(1), 1);
    ASSERT_TRUE(listed("B:\\*.*", "X.DAT"));
    run_tool("MTOOLS_SKIP_CHECK=1 mdel -i " + shell_quote(image) + " ::X.DAT");
    put(image, "Z.DAT", pattern(1400000, 'z'));
    // Without a command beginning, the next look at the drive sees the new content.
    EXPECT_FALSE(listed("B:\\*.*", "X.DAT"));
    EXPECT_TRUE(listed("B:\\*.*", "Z.DAT"));
    EXPECT_EQ(read_dos("B:\\X.DAT"), "<cannot open>");
    EXPECT_EQ(read_dos("B:\\Z.DAT"), pattern(1400000, 'z'));
}

TEST_F(ImageChanges, AFileOpenWhenTheImageChangesIsNoLongerRead) {
    put(image, "X.DAT", pattern(300000, 'x'));
    hold_lock();
    attach();
    DosStream* in = dos_fopen("B:\\X.DAT", "rb");
    ASSERT_NE(in, nullptr);
    std::string buffer(65536, '\0');
    EXPECT_EQ(dos_fread(buffer.data(), buffer.size(), in), buffer.size());
    write_bytes(image, read_bytes(other));
    EXPECT_EQ(dos_fread(buffer.data(), buffer.size(), in), 0u);
    EXPECT_TRUE(dos_ferror(in));
    EXPECT_EQ(dos_last_error(), DOS_ERR_CHANGED_OUTSIDE);
    dos_fclose(in);
}

TEST_F(ImageChanges, AnImageCutShortIsNeverReadAsZeros) {
    put(image, "BIGF.DAT", pattern(1200000, 'b'));
    attach();
    // Cut under jd: the drive cannot be read any more.
    ASSERT_EQ(truncate(image.c_str(), 700000), 0);
    dos_command_begins();
    const std::string got = read_dos("B:\\BIGF.DAT");
    EXPECT_NE(got, pattern(1200000, 'b').substr(0, 700000) + std::string(500000, '\0'));
    EXPECT_LT(got.size(), 700000u);
    EXPECT_EQ(dos_drive_read_only(1), 1);

    // Cut while the file is read: the read fails where the data end.
    SetUp();
    put(image, "BIGF.DAT", pattern(1200000, 'b'));
    attach(":ro");
    DosStream* in = dos_fopen("B:\\BIGF.DAT", "rb");
    ASSERT_NE(in, nullptr);
    std::string buffer(65536, '\0');
    ASSERT_EQ(dos_fread(buffer.data(), buffer.size(), in), buffer.size());
    ASSERT_EQ(truncate(image.c_str(), 700000), 0);
    size_t total = buffer.size();
    for (size_t n; (n = dos_fread(buffer.data(), buffer.size(), in)) > 0;) {
        EXPECT_EQ(buffer.substr(0, n), pattern(1200000, 'b').substr(total, n));
        total += n;
    }
    EXPECT_TRUE(dos_ferror(in));
    EXPECT_LT(total, 700000u);
    dos_fclose(in);
}

TEST_F(ImageChanges, AVolumeCutShortAtAttachReadsOnlyWhatTheFileHolds) {
    // An FDI image whose file ends in the middle of a file's data.
    put(image, "A.DAT", pattern(2000, 'a'));
    put(image, "BIGF.DAT", pattern(600000, 'b'));
    std::string header(4096, '\0');
    const uint32_t words[8] = {0, 0x30, 4096, 1474560, 512, 18, 2, 80};
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            header[4 * i + k] = static_cast<char>(words[i] >> (8 * k));
    write_bytes(drive.host("cut.fdi"), header + read_bytes(image).substr(0, 400000));
    setenv("JD_DRIVE_B", drive.host("cut.fdi").c_str(), 1);
    drive.start_in();
    ASSERT_EQ(dos_drive_read_only(1), 1);
    EXPECT_EQ(read_dos("B:\\A.DAT"), pattern(2000, 'a'));
    DosStream* in = dos_fopen("B:\\BIGF.DAT", "rb");
    ASSERT_NE(in, nullptr);
    std::string buffer(600000, '\0');
    const size_t n = dos_fread(buffer.data(), buffer.size(), in);
    EXPECT_LT(n, 400000u);
    EXPECT_EQ(buffer.substr(0, n), pattern(600000, 'b').substr(0, n));
    EXPECT_TRUE(dos_ferror(in));
    EXPECT_EQ(dos_last_error(), DOS_ERR_DAMAGED);
    dos_fclose(in);
}

TEST_F(ImageChanges, TheSameImageAsTwoDrivesIsOneVolume) {
    attach();
    ASSERT_EQ(write_dos("B:\\X.TXT", "first bytes"), 0);
    char why[80] = "";
    const int d = dos_open_drive("A:\\S.IMG", why, sizeof why);
    ASSERT_EQ(d, 2) << why;
    EXPECT_EQ(read_dos("C:\\X.TXT"), "first bytes");
    ASSERT_EQ(write_dos("B:\\X.TXT", "second bytes, longer"), 0);
    ASSERT_EQ(write_dos("B:\\Y.TXT", "new"), 0);
    EXPECT_EQ(read_dos("C:\\X.TXT"), "second bytes, longer");
    EXPECT_EQ(read_dos("C:\\Y.TXT"), "new");
    // A write through the second letter is seen through the first as well.
    if (dos_drive_read_only(d) == 0) {
        ASSERT_EQ(write_dos("C:\\Z.TXT", "through C"), 0);
        EXPECT_EQ(read_dos("B:\\Z.TXT"), "through C");
    }
    EXPECT_EQ(dos_same_file("B:\\X.TXT", "C:\\X.TXT"), 1);
    EXPECT_EQ(dos_close_drive(d), 0);
    EXPECT_EQ(read_dos("B:\\X.TXT"), "second bytes, longer");
    expect_clean();
}

TEST_F(ImageChanges, TheFileOfADriveIsNeitherReplacedNorDeleted) {
    drive.make_dir("sub");
    drive.start_in();
    char why[80] = "";
    const int d = dos_open_drive("A:\\S.IMG", why, sizeof why);
    ASSERT_EQ(d, 2) << why;
    const std::string before = read_bytes(image);
    EXPECT_EQ(dos_delete("A:\\S.IMG"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_DRIVE_IN_USE);
    EXPECT_EQ(write_dos("A:\\S.IMG", "replaced"), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_DRIVE_IN_USE);
    // A copy over it is refused before the question.
    DosCopyTarget target{};
    drive.write_file("sub/s.img", "another");
    DosStream* src = dos_fopen("A:\\SUB\\S.IMG", "rb");
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(dos_fcopy_target(src, "A:\\SUB\\S.IMG", "A:\\", &target), 0);
    EXPECT_TRUE(target.exists);
    EXPECT_EQ(target.refusal, DOS_ERR_DRIVE_IN_USE);
    dos_fclose(src);
    EXPECT_EQ(read_bytes(image), before);
    // Once the drive is closed, the file is a file like any other.
    ASSERT_EQ(dos_close_drive(d), 0);
    EXPECT_EQ(dos_delete("A:\\S.IMG"), 0);
}

TEST_F(ImageChanges, ATreeHoldingTheFileOfADriveStopsAtIt) {
    drive.make_dir("t");
    drive.write_file("t/a.txt", "a");
    ASSERT_EQ(rename(image.c_str(), drive.host("t/s.img").c_str()), 0);
    drive.start_in();
    char why[80] = "";
    const int d = dos_open_drive("A:\\T\\S.IMG", why, sizeof why);
    ASSERT_EQ(d, 2) << why;
    DosText failed = "";
    EXPECT_EQ(dos_delete_tree(
                  "A:\\T", [](const char*, void*) { return 0; }, nullptr, failed),
              -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_DRIVE_IN_USE);
    EXPECT_TRUE(drive.exists("t/s.img"));
    EXPECT_EQ(dos_close_drive(d), 0);
}
} // namespace

namespace {
// Whether another process could take a POSIX write lock on the whole file now.
bool posix_lock_free(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &whole) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(ImageChanges, AWritableImageIsLockedForProgramsThatUsePosixLocks) {
    ASSERT_TRUE(posix_lock_free(image));
    attach();
    ASSERT_EQ(dos_drive_read_only(1), 0);
    EXPECT_FALSE(posix_lock_free(image));
    // A read-only drive takes no lock.
    attach(":ro");
    EXPECT_TRUE(posix_lock_free(image));
}

TEST_F(ImageChanges, ASecondWriterIsRefusedWithTheHolderNamed) {
    // A flock holder is named by its process.
    hold_lock();
    attach();
    EXPECT_EQ(dos_drive_read_only(1), 1);
    const std::string note = dos_drive_note(1) ? dos_drive_note(1) : "";
    EXPECT_NE(note.find("(pid " + std::to_string(getpid()) + ")"), std::string::npos) << note;
    close(lock_fd);
    lock_fd = -1;

    // So is a POSIX lock's.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(image.c_str(), O_RDWR);
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &whole);
        char c = 'x';
        if (write(ready[1], &c, 1) == 1)
            pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    attach();
    EXPECT_EQ(dos_drive_read_only(1), 1);
    const std::string posix = dos_drive_note(1) ? dos_drive_note(1) : "";
    EXPECT_NE(posix.find("pid " + std::to_string(holder)), std::string::npos) << posix;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    attach();
    EXPECT_EQ(dos_drive_read_only(1), 0);
}
} // namespace
