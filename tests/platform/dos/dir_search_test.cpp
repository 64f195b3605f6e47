#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "support/dos_listing.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
using Names = std::vector<std::string>;

void set_tz(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

void set_mtime(const std::string& path, time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

time_t utc(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

class DirSearch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"a.txt", "AB.TXT", "abc", "B.DOC", "readme", "C.TX", "zeta.t"})
            drive.write_file(f, "12345");
        drive.make_dir("sub");
        drive.make_dir("Dir.Ext");
        drive.start_in();
    }
    TempDrive drive;
};

TEST_F(DirSearch, PatternsFollowTheWildcardRulesOfEightDotThree) {
    const std::pair<const char*, Names> table[] = {
        {"*.*", {"Dir.Ext", "sub", "a.txt", "AB.TXT", "abc", "B.DOC", "C.TX", "readme", "zeta.t"}},
        {"*", {"sub", "abc", "readme"}},
        {"*.", {"sub", "abc", "readme"}},
        {"?.TXT", {"a.txt"}},
        {"A?.TXT", {"a.txt", "AB.TXT"}},
        {"??.*", {"a.txt", "AB.TXT", "B.DOC", "C.TX"}},
        {"*.T?", {"C.TX", "zeta.t"}},
        {"*.T??", {"a.txt", "AB.TXT", "C.TX", "zeta.t"}},
        {"A*.TXT", {"a.txt", "AB.TXT"}},
        {"A*", {"abc"}},
        {"A*Z.TXT", {"a.txt", "AB.TXT"}},
        {"ab.txt", {"AB.TXT"}},
        {"SUB", {"sub"}},
        {"abc.", {"abc"}},
        {"Dir.Ext", {"Dir.Ext"}},
        {".", {}},
        {"*.EXT", {"Dir.Ext"}},
        {"NONE.*", {}},
        {"TOOLONGNAME.TXT", {}},
        {"\\SUB\\*.*", {".", ".."}},
        {"MISSING\\*.*", {}},
    };
    for (const auto& [pattern, names] : table)
        EXPECT_EQ(dos_listed_names(pattern), names) << pattern;
}

TEST_F(DirSearch, TheMaskAddsDirectoriesAndSystemEntriesOnlyWhenAsked) {
    mkfifo(drive.host("pipe").c_str(), 0644);
    drive.write_file("ro.txt", "x");
    chmod(drive.host("ro.txt").c_str(), 0444);
    const Names files = {"a.txt", "AB.TXT", "abc", "B.DOC", "C.TX", "readme", "ro.txt", "zeta.t"};
    const Names with_pipe = {"a.txt", "AB.TXT", "abc",    "B.DOC", "C.TX",
                             "pipe",  "readme", "ro.txt", "zeta.t"};
    auto with_dirs = [](Names n) {
        n.insert(n.begin(), {"Dir.Ext", "sub"});
        return n;
    };
    const std::pair<uint16_t, Names> table[] = {
        {0x00, files},
        {0x01, files},
        {0x08, files},
        {0x20, files},
        {0x10, with_dirs(files)},
        {0x04, with_pipe},
        {0x02, files},
        {0x17, with_dirs(with_pipe)},
        {0x3F, with_dirs(with_pipe)},
    };
    for (const auto& [mask, names] : table)
        EXPECT_EQ(dos_listed_names("*.*", mask), names) << "mask " << mask;
}

TEST_F(DirSearch, ASubdirectoryBeginsWithDotAndDotDotThenDirectoriesThenFiles) {
    drive.write_file("sub/zz.txt", "x");
    drive.write_file("sub/Aa.txt", "x");
    drive.make_dir("sub/yy");
    drive.make_dir("sub/BB");
    ASSERT_EQ(dos_change_dir("SUB"), 0);
    EXPECT_EQ(dos_listed_names("*.*"), (Names{".", "..", "BB", "yy", "Aa.txt", "zz.txt"}));
    EXPECT_EQ(dos_listed_names("*.*", 0), (Names{"Aa.txt", "zz.txt"}));
}

TEST_F(DirSearch, AttributesAndSizesTellWhatEachHostEntryIs) {
    drive.make_dir("sub/inner");
    drive.write_file("sub/big.txt", std::string(3000, 'x'));
    drive.write_file("sub/ro.txt", "x");
    chmod(drive.host("sub/ro.txt").c_str(), 0444);
    mkfifo(drive.host("sub/pipe").c_str(), 0644);
    symlink("inner", drive.host("sub/dirlink").c_str());
    symlink("big.txt", drive.host("sub/filelink").c_str());
    symlink("/tmp", drive.host("sub/outlink").c_str());
    symlink("../../..", drive.host("sub/uplink").c_str());
    symlink("missing", drive.host("sub/dangling").c_str());
    symlink(drive.host("sub/inner").c_str(), drive.host("sub/abslink").c_str());
    symlink((drive.host("sub") + "/../../x").c_str(), drive.host("sub/absout").c_str());
    symlink("loop", drive.host("sub/loop").c_str());
    symlink("/nonexistent/x", drive.host("sub/absgone").c_str());
    symlink(drive.host("sub/absloop").c_str(), drive.host("sub/absloop").c_str());
    ASSERT_EQ(dos_change_dir("SUB"), 0);
    struct Expect {
        const char* name;
        int attribute;
        uint32_t size;
    } table[] = {
        // Links that lead to nothing inside the drive are alike, however they fail.
        {".", 0x10, 0},        {"..", 0x10, 0},          {"abslink", 0x10, 0},
        {"dirlink", 0x10, 0},  {"inner", 0x10, 0},       {"absgone", 0x04, 0},
        {"absloop", 0x04, 0},  {"absout", 0x04, 0},      {"big.txt", 0x20, 3000},
        {"dangling", 0x04, 0}, {"filelink", 0x20, 3000}, {"loop", 0x04, 0},
        {"outlink", 0x04, 0},  {"pipe", 0x04, 0},        {"ro.txt", 0x21, 1},
        {"uplink", 0x04, 0},
    };
    auto listed = dos_listing("*.*");
    ASSERT_EQ(listed.size(), std::size(table));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].name, table[i].name);
        EXPECT_EQ(listed[i].attribute, table[i].attribute) << table[i].name;
        EXPECT_EQ(listed[i].size, table[i].size) << table[i].name;
    }
}

TEST_F(DirSearch, DatesAndTimesArePackedInLocalTimeAndClamped) {
    struct Case {
        const char* tz;
        time_t when;
        unsigned year, month, day, hour, minute, second;
    } table[] = {
        {"JST-9", utc(2024, 5, 1, 3, 4, 13), 2024, 5, 1, 12, 4, 12},
        {"UTC0", utc(1975, 6, 1, 12, 0, 0), 1980, 1, 1, 0, 0, 0},
        {"JST-9", utc(1979, 12, 31, 14, 59, 59), 1980, 1, 1, 0, 0, 0},
        {"JST-9", utc(1979, 12, 31, 15, 0, 1), 1980, 1, 1, 0, 0, 0},
        {"UTC0", utc(2150, 1, 1, 0, 0, 0), 2107, 12, 31, 23, 59, 58},
        {"UTC0", utc(2107, 12, 31, 23, 59, 59), 2107, 12, 31, 23, 59, 58},
        // 02:30 happens twice in Berlin on 2021-10-31, once in summer time, once not
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 10, 31, 0, 30, 0), 2021, 10, 31, 2, 30, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 10, 31, 1, 30, 0), 2021, 10, 31, 2, 30, 0},
        // and 02:00-03:00 never on 2021-03-28
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 3, 28, 1, 0, 0), 2021, 3, 28, 3, 0, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 3, 28, 0, 59, 59), 2021, 3, 28, 1, 59, 58},
    };
    for (const auto& c : table) {
        set_tz(c.tz);
        set_mtime(drive.host("a.txt"), c.when);
        auto listed = dos_listing("A.TXT");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].date, (c.year - 1980) << 9 | c.month << 5 | c.day) << c.tz << c.when;
        EXPECT_EQ(listed[0].time, c.hour << 11 | c.minute << 5 | c.second / 2)
            << c.tz << " " << c.when;
    }
}

TEST(DosTime, WordsOfADayNoCalendarHoldsGiveNoTime) {
    set_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    auto date = [](unsigned y, unsigned m, unsigned d) {
        return static_cast<uint16_t>((y - 1980) << 9 | m << 5 | d);
    };
    const uint16_t noon = 12 << 11;
    const std::pair<uint16_t, bool> table[] = {
        {date(2021, 2, 28), true},  {date(2021, 2, 29), false}, {date(2024, 2, 29), true},
        {date(2021, 2, 31), false}, {date(2021, 4, 31), false}, {date(2021, 12, 31), true},
        {date(2107, 12, 31), true}, {date(2021, 13, 1), false}, {date(2021, 6, 0), false},
    };
    for (const auto& [words, valid] : table)
        EXPECT_EQ(unpack_dos_time(noon, words) != -1, valid) << std::hex << words;
    // the hour that summer time skips is still a time of that day
    EXPECT_NE(unpack_dos_time(2 << 11 | 30 << 5, date(2021, 3, 28)), -1);
}

// Words unpacked one after another, as a batch of copies does, give what mktime gives for
// them: across the days summer time begins and ends (the skipped and the repeated hour), and
// after the zone is changed without anyone telling the library.
TEST(DosTime, UnpackingInTurnAgreesWithMktime) {
    struct Stretch {
        const char* tz;
        int year, month, day; // the first of two days, walked every ten minutes
    };
    const Stretch table[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2021, 3, 27},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2021, 10, 30},
        {"JST-9", 1999, 12, 31},
        {"UTC0", 2024, 2, 28},
        {"EST5EDT,M3.2.0,M11.1.0", 2023, 11, 4},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 2107, 12, 30},
    };
    for (const Stretch& st : table) {
        setenv("TZ", st.tz, 1); // no tzset: the conversion must see the change itself
        for (int minutes = 0; minutes < 2 * 24 * 60; minutes += 10) {
            tm fields{};
            fields.tm_year = st.year - 1900;
            fields.tm_mon = st.month - 1;
            fields.tm_mday = st.day;
            fields.tm_min = minutes;
            fields.tm_sec = 58;
            timegm(&fields); // the calendar fields of that minute, the day and month carried
            const uint16_t date = static_cast<uint16_t>((fields.tm_year + 1900 - 1980) << 9 |
                                                        (fields.tm_mon + 1) << 5 | fields.tm_mday);
            const uint16_t time =
                static_cast<uint16_t>(fields.tm_hour << 11 | fields.tm_min << 5 | 29);
            const time_t got = unpack_dos_time(time, date);
            fields.tm_isdst = -1;
            EXPECT_EQ(got, mktime(&fields)) << st.tz << " +" << minutes << " min";
        }
    }
    set_tz("UTC0");
}

// Times packed one after another, as a listing or a batch of copies does, give the local
// fields localtime_r gives, across the same days and zone changes, unpacked in between too.
TEST(DosTime, PackingInTurnAgreesWithLocaltime) {
    struct Stretch {
        const char* tz;
        time_t from; // the first of two days, walked every seven minutes
    };
    const Stretch table[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1616803200}, // 2021-03-27
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1635552000}, // 2021-10-30
        {"JST-9", 946598400},                       // 1999-12-31
        {"EST5EDT,M3.2.0,M11.1.0", 1699056000},     // 2023-11-04
        {"UTC0", 1709078400},                       // 2024-02-28
    };
    for (const Stretch& st : table) {
        setenv("TZ", st.tz, 1); // no tzset: the conversion must see the change itself
        for (time_t t = st.from; t < st.from + 2 * 86400; t += 7 * 60 + 1) {
            uint16_t time = 0, date = 0;
            pack_dos_time(t, &time, &date);
            tzset();
            tm local{};
            localtime_r(&t, &local);
            const uint16_t want_date = static_cast<uint16_t>(
                (local.tm_year + 1900 - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
            const uint16_t want_time =
                static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
            EXPECT_EQ(date, want_date) << st.tz << " " << t;
            EXPECT_EQ(time, want_time) << st.tz << " " << t;
            if ((t / 60) % 3 == 0) // an unpack in between learns offsets of its own
                unpack_dos_time(time, date);
        }
    }
    set_tz("UTC0");
}

TEST_F(DirSearch, AFindFirstSeesTheDirectoryAsItWasThen) {
    DosSearchRecord rec{};
    ASSERT_EQ(dos_find_first("*.*", 0x17, &rec), 0);
    drive.write_file("new.txt", "x");
    unlink(drive.host("zeta.t").c_str());
    Names names = {rec.name};
    while (dos_find_next(&rec) == 0)
        names.push_back(rec.name);
    EXPECT_EQ(names.back(), "zeta.t");
    EXPECT_EQ(names.size(), 9u);
    EXPECT_EQ(dos_find_next(&rec), -1);
    EXPECT_EQ(dos_listed_names("NEW.TXT"), Names{"new.txt"});
}

TEST_F(DirSearch, AbandonedSearchesAreRecycledAndNeverMistakenForOthers) {
    std::vector<DosSearchRecord> abandoned(40);
    for (auto& rec : abandoned)
        ASSERT_EQ(dos_find_first("*.*", 0x17, &rec), 0);
    EXPECT_EQ(dos_find_next(&abandoned[0]), -1);
    EXPECT_EQ(dos_find_next(&abandoned[39]), 0);
    EXPECT_EQ(dos_listed_names("*.TXT").size(), 2u);
    DosSearchRecord garbage{};
    EXPECT_EQ(dos_find_next(&garbage), -1);
}
} // namespace
