// Open by handle with its read-only refusals, and the file date and time of a handle under a
// fixed time zone.
#include "platform/dos/dos.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void use_time_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

uint16_t time_word(int h, int m, int s) {
    return static_cast<uint16_t>(h * 2048 + m * 32 + s / 2);
}

uint16_t date_word(int y, int mo, int d) {
    return static_cast<uint16_t>((y - 1980) * 512 + mo * 32 + d);
}

struct OpenCase {
    const char* what;
    const char* path;
    int access;
    bool opens;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.what;
}

class OpenByHandle : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenByHandle, RegularFilesOnly) {
    TempDrive drive;
    std::string outside = drive.add_drive('B');
    drive.write_file("rw.txt", "data");
    drive.write_file("ro.txt", "data");
    chmod(drive.host("ro.txt").c_str(), 0444);
    drive.make_dir("dir");
    ASSERT_EQ(mkfifo(drive.host("fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink("rw.txt", drive.host("link.txt").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/x.txt").c_str(), drive.host("out.txt").c_str()), 0);
    std::ofstream(outside + "/x.txt") << "outside";

    const OpenCase& c = GetParam();
    int h = dos_open(c.path, c.access);
    EXPECT_EQ(h >= 0, c.opens);
    if (h >= 0) {
        EXPECT_EQ(dos_close(h), 0);
    }
    EXPECT_EQ(drive.read_file("ro.txt"), "data");
}

const OpenCase open_cases[] = {
    {"read", "rw.txt", 0, true},
    {"write", "rw.txt", 1, true},
    {"read_write", "rw.txt", 2, true},
    {"read_only_read", "ro.txt", 0, true},
    {"read_only_write", "ro.txt", 1, false},
    {"read_only_read_write", "ro.txt", 2, false},
    {"directory", "dir", 0, false},
    {"fifo", "fifo", 2, false},
    {"link_within_the_drive", "link.txt", 2, true},
    {"link_out_of_the_drive", "out.txt", 0, false},
    {"missing", "none.txt", 0, false},
    {"bad_access", "rw.txt", 3, false},
};

INSTANTIATE_TEST_SUITE_P(Services, OpenByHandle, ::testing::ValuesIn(open_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Handles, CloseTwiceFails) {
    TempDrive drive;
    drive.write_file("a.txt", "a");
    int h = dos_open("a.txt", 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_close(h), -1);
    EXPECT_EQ(dos_close(-1), -1);
}

struct TimeCase {
    const char* what;
    const char* tz;
    uint16_t time;
    uint16_t date;
    time_t host; // the modification time the file gets
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.what;
}

class FileTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FileTime, SetAndGetByHandle) {
    const TimeCase& c = GetParam();
    use_time_zone(c.tz);
    TempDrive drive;
    drive.write_file("a.txt", "a");
    int h = dos_open("a.txt", 2);
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_set_file_time(h, c.time, c.date), 0);
    uint16_t time = 0, date = 0;
    ASSERT_EQ(dos_get_file_time(h, &time, &date), 0);
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(dos_close(h), 0);
    struct stat st;
    ASSERT_EQ(stat(drive.host("a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, c.host);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
}

const TimeCase time_cases[] = {
    {"tokyo", "JST-9", time_word(10, 20, 30), date_word(1994, 7, 15), 774235230},
    {"utc", "UTC0", time_word(10, 20, 30), date_word(1994, 7, 15), 774267630},
    {"first_day", "UTC0", time_word(0, 0, 0), date_word(1980, 1, 1), 315532800},
    {"last_day", "UTC0", time_word(23, 59, 58), date_word(2107, 12, 31), 4354819198},
    {"summer_time", "CET-1CEST,M3.5.0,M10.5.0/3", time_word(12, 0, 0), date_word(2020, 7, 1),
     1593597600},
};

INSTANTIATE_TEST_SUITE_P(Services, FileTime, ::testing::ValuesIn(time_cases),
                         [](const auto& info) { return std::string(info.param.what); });

// The host keeps odd seconds and fractions; the handle reports them in two-second steps.
TEST(FileTime, TwoSecondResolution) {
    use_time_zone("UTC0");
    TempDrive drive;
    drive.write_file("a.txt", "a");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {774267631, 900000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive.host("a.txt").c_str(), times, 0), 0);
    int h = dos_open("a.txt", 0);
    ASSERT_GE(h, 0);
    uint16_t time = 0, date = 0;
    EXPECT_EQ(dos_get_file_time(h, &time, &date), 0);
    EXPECT_EQ(time, time_word(10, 20, 30));
    EXPECT_EQ(date, date_word(1994, 7, 15));
    EXPECT_EQ(dos_set_file_time(h, time_word(10, 20, 30), date_word(1994, 2, 0)), -1);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_get_file_time(h, &time, &date), -1);
}
} // namespace
