// The entry table: the scan of a real temporary directory (name split, every entry of a large
// directory, directories first, whole sizes, each entry's identity), the mark inversion with
// its recount, finding entries, the check that a listed name still leads to its entry, the
// last directory component and the disk-space arithmetic.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"
#include "support/screen_text.h"
#include "support/table_support.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class EntryTableTest : public ::testing::Test {
protected:
    TablePtr table = empty_table();
    void SetUp() override {
        list_totals = {};
    }
    const DirEntry* named(const char* name, const char* ext) const {
        for (int32_t i = 0; i < table->count; ++i) {
            const DirEntry& e = table->entries[i];
            if (std::strcmp(e.name, name) == 0 && std::strcmp(e.ext, ext) == 0)
                return &e;
        }
        return nullptr;
    }
    void hold(std::initializer_list<DirEntry> entries) {
        for (const DirEntry& e : entries)
            ASSERT_EQ(add_entry(*table, e, nullptr), 0);
    }
};

DirEntry hand_entry(const char* name, int16_t attribute, int64_t size, int16_t mark = 0) {
    DirEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.attribute = static_cast<uint8_t>(attribute);
    e.size = size;
    e.mark = static_cast<int8_t>(mark);
    return e;
}

std::string name_of(const DirEntry& e) {
    return std::string(e.name) + e.ext;
}

TEST_F(EntryTableTest, ScanSplitsPlainFileNamesAndKeepsDirectoryNamesWhole) {
    TempDrive drive;
    drive.write_file("README", "12345");
    drive.write_file("A.B", "1");
    drive.write_file("LONGNAME.TXT", "1234567890");
    drive.make_dir("SUB.DIR");
    drive.make_dir("INSIDE");
    std::string outside = drive.add_drive('B');
    ASSERT_EQ(symlink(outside.c_str(), drive.host("OUT.LNK").c_str()), 0);
    drive.start_in();

    EXPECT_EQ(scan_directory("*.*", *table), 6);
    EXPECT_EQ(list_totals.file_count, 6);
    EXPECT_EQ(list_totals.file_bytes, 16);
    struct {
        const char *name, *ext;
        int16_t attribute;
        int32_t size;
    } expected[] = {
        {"README", "", 0x20, 5},
        {"A", ".B", 0x20, 1},
        {"LONGNAME", ".TXT", 0x20, 10},
        {"SUB.DIR", "", 0x10, 0},
        {"INSIDE", "", 0x10, 0},
        {"OUT", ".LNK", 0x04, 0}, // a link out of the drive is no directory: split like a file
    };
    for (auto x : expected) {
        const DirEntry* e = named(x.name, x.ext);
        ASSERT_NE(e, nullptr) << x.name << x.ext;
        EXPECT_EQ(e->attribute, x.attribute) << x.name;
        EXPECT_EQ(e->size, x.size) << x.name;
        EXPECT_EQ(e->mark, 0) << x.name;
    }
    EXPECT_FALSE(holds_entry(*table, 6));
}

// No cap short of memory: a directory of 5,202 entries lists every one of them.
TEST_F(EntryTableTest, ScanListsEveryEntryOfALargeDirectory) {
    TempDrive drive;
    for (int i = 0; i < 5202; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        drive.write_file(name, "xy");
    }
    EXPECT_EQ(scan_directory("*.*", *table), 5202);
    EXPECT_EQ(list_totals.file_count, 5202);
    EXPECT_EQ(list_totals.file_bytes, 2u * 5202);
    EXPECT_TRUE(holds_entry(*table, 5201));
    EXPECT_FALSE(holds_entry(*table, 5202));
    EXPECT_EQ(name_of(table->entries[5201]), "F5201.DAT");
}

// "." and "..", the directories, then the files, each group by name, whatever order the
// host gives them in.
TEST_F(EntryTableTest, ScanPutsDirectoriesBeforeFilesEachByName) {
    TempDrive drive;
    drive.make_dir("SUB");
    for (const char* f : {"ZZ.TXT", "B.TXT", "A.TXT"})
        drive.write_file(std::string("SUB/") + f, "");
    for (const char* d : {"YDIR", "CDIR", "MDIR"})
        drive.make_dir(std::string("SUB/") + d);
    drive.start_in("SUB");
    ASSERT_EQ(scan_directory("*.*", *table), 8);
    const char* order[] = {".", "..", "CDIR", "MDIR", "YDIR", "A.TXT", "B.TXT", "ZZ.TXT"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(name_of(table->entries[i]), order[i]) << i;
}

// Sizes and sums are whole: three files of 3 GiB make 9 GiB, a 5 GiB file is 5 GiB (sparse
// files, so that the test writes nothing).
TEST_F(EntryTableTest, ScanKeepsSizesAndTotalsBeyond32Bits) {
    TempDrive drive;
    const int64_t gib = 1LL << 30;
    for (const char* name : {"A.BIN", "B.BIN", "C.BIN", "D.BIN"}) {
        drive.write_file(name, "");
        ASSERT_EQ(truncate(drive.host(name).c_str(), name[0] == 'D' ? 5 * gib : 3 * gib), 0);
    }
    ASSERT_EQ(scan_directory("*.*", *table), 4);
    EXPECT_EQ(named("D", ".BIN")->size, 5 * gib);
    EXPECT_EQ(list_totals.file_bytes, static_cast<uint64_t>(14 * gib));
}

// Each entry carries the identity of its host entry (a link as the link itself), and the host
// name when it is not the DOS name.
TEST_F(EntryTableTest, ScanKeepsEachEntrysIdentityAndHostName) {
    TempDrive drive;
    drive.write_file("PLAIN.TXT", "1");
    drive.write_file("long file name.text", "2");
    drive.make_dir("DIR");
    ASSERT_EQ(symlink("PLAIN.TXT", drive.host("LINK").c_str()), 0);
    ASSERT_EQ(scan_directory("*.*", *table), 4);
    for (const char* host : {"PLAIN.TXT", "long file name.text", "DIR", "LINK"}) {
        struct stat st;
        ASSERT_EQ(lstat(drive.host(host).c_str(), &st), 0);
        int32_t found = -1;
        for (int32_t i = 0; i < table->count; ++i)
            if (table->entries[i].inode == st.st_ino)
                found = i;
        ASSERT_GE(found, 0) << host;
        const DirEntry& e = table->entries[found];
        EXPECT_EQ(e.device, fold_device(st.st_dev)) << host;
        const char* stored = stored_host_name(*table, e);
        EXPECT_EQ(stored ? std::string(stored) : name_of(e), host);
        EXPECT_EQ(stored != nullptr, std::string(host) == "long file name.text") << host;
    }
}

// A listed name leads to its entry while the host entry stays; once another file has taken
// the name, or none is left, it leads nowhere; a rename by jd keeps the entry, under the DOS
// name the search lists it by now.
TEST_F(EntryTableTest, ListedNameFollowsTheHostEntryNotTheName) {
    TempDrive drive;
    drive.write_file("CASE", "upper");
    drive.write_file("case", "lower");
    drive.write_file("Case", "mixed");
    drive.write_file("KEEP.TXT", "keep");
    drive.write_file("GONE.TXT", "gone");
    ASSERT_EQ(scan_directory("*.*", *table), 5);
    auto position_of_host = [&](const std::string& host) {
        struct stat st;
        EXPECT_EQ(lstat(drive.host(host).c_str(), &st), 0);
        for (int32_t i = 0; i < table->count; ++i)
            if (table->entries[i].inode == st.st_ino)
                return i;
        return -1;
    };
    int32_t upper = position_of_host("CASE"), mixed = position_of_host("Case");
    int32_t keep = position_of_host("KEEP.TXT"), gone = position_of_host("GONE.TXT");
    ASSERT_EQ(name_of(table->entries[upper]), "CASE");
    char now[FILE_NAME_BYTES];
    EXPECT_EQ(listed_name(*table, keep, now), 0);
    EXPECT_STREQ(now, "KEEP.TXT");

    // CASE goes behind jd's back: "Case" now takes the plain name, which must not lead the
    // listed CASE to it, and the listed alias of "Case" still leads to "Case" by its new name.
    ASSERT_EQ(unlink(drive.host("CASE").c_str()), 0);
    EXPECT_EQ(listed_name(*table, upper, now), -1);
    EXPECT_EQ(listed_name(*table, mixed, now), 0);
    EXPECT_STREQ(now, "Case");

    // Another file under a listed name, and a listed name with nothing left.
    drive.write_file("KEEP.NEW", "another");
    ASSERT_EQ(rename(drive.host("KEEP.NEW").c_str(), drive.host("KEEP.TXT").c_str()), 0);
    ASSERT_EQ(unlink(drive.host("GONE.TXT").c_str()), 0);
    EXPECT_EQ(listed_name(*table, keep, now), -1);
    EXPECT_EQ(listed_name(*table, gone, now), -1);
    EXPECT_EQ(listed_name(*table, table->count, now), -1);
}

TEST_F(EntryTableTest, AddEntryGrowsTheTableAndKeepsHostNames) {
    for (int i = 0; i < 1000; ++i) {
        DirEntry e = hand_entry(("N" + std::to_string(i)).c_str(), 0x20, i);
        std::string host = "host name " + std::to_string(i);
        ASSERT_EQ(add_entry(*table, e, i % 2 ? host.c_str() : nullptr), 0);
    }
    ASSERT_EQ(table->count, 1000);
    for (int i = 0; i < 1000; ++i) {
        const char* host = stored_host_name(*table, table->entries[i]);
        if (i % 2)
            EXPECT_STREQ(host, ("host name " + std::to_string(i)).c_str());
        else
            EXPECT_EQ(host, nullptr);
        EXPECT_EQ(table->entries[i].size, i);
    }
}

TEST_F(EntryTableTest, InvertMarksDecidesByTheFirstPlainFileAndCountsEveryMark) {
    hold({
        hand_entry("D1", 0x10, 100, 1), // a marked directory keeps its mark
        hand_entry("F1", 0x20, 1), hand_entry("F2", 0x20, 2, 1), hand_entry("D2", 0x10, 200),
        hand_entry("H", 0x12, 4, 1), // a hidden directory is a directory: its mark stays too
    });

    const struct {
        int16_t marks[5];
        int16_t count;
        uint64_t bytes;
    } rounds[] = {
        {{1, 1, 1, 0, 1}, 4, 107},
        {{1, 0, 0, 0, 1}, 2, 104},
        {{1, 1, 1, 0, 1}, 4, 107},
    };
    for (const auto& r : rounds) {
        invert_marks(*table);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(table->entries[i].mark, r.marks[i]) << i;
        EXPECT_EQ(list_totals.mark_count, r.count);
        EXPECT_EQ(list_totals.mark_bytes, r.bytes);
    }
}

TEST_F(EntryTableTest, InvertMarksOnDirectoriesAloneChangesNoMark) {
    hold({hand_entry("D1", 0x10, 0, 1), hand_entry("D2", 0x10, 0)});
    list_totals.mark_count = 7;
    invert_marks(*table);
    EXPECT_EQ(table->entries[0].mark, 1);
    EXPECT_EQ(table->entries[1].mark, 0);
    EXPECT_EQ(list_totals.mark_count, 1);
}

TEST_F(EntryTableTest, FindEntryComparesTheNameFieldUnderTheMask) {
    hold({
        hand_entry("README", 0x20, 0),
        hand_entry("SUB", 0x10, 0),
        hand_entry("HID", 0x12, 0), // a hidden directory
        hand_entry("sub", 0x10, 0),
    });
    const struct {
        const char* name;
        uint16_t mask;
        int32_t position;
    } cases[] = {
        {"SUB", 0x10, 1},    {"sub", 0x10, 3}, {"HID", 0x10, 2}, {"README", 0x10, -1},
        {"README", 0x20, 0}, {"", 0x10, -1},   {"SU", 0x10, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(find_entry(c.name, c.mask, *table), c.position) << c.name;
    EXPECT_EQ(find_entry("SUB", 0x10, *empty_table()), -1);
}

TEST_F(EntryTableTest, CurrentDirNameIsTheLastComponent) {
    TempDrive drive;
    drive.make_dir("DOC");
    drive.make_dir("DOC/SUB");
    char out[16] = "junk";
    EXPECT_EQ(current_dir_name(out), 0);
    EXPECT_STREQ(out, "");
    drive.start_in("DOC/SUB");
    EXPECT_EQ(current_dir_name(out), 0);
    EXPECT_STREQ(out, "SUB");
    // The second byte of 表 (Shift-JIS 0x95 0x5C) is no backslash.
    drive.make_dir("DOC/SUB/表");
    drive.start_in("DOC/SUB/表");
    EXPECT_EQ(current_dir_name(out), 0);
    EXPECT_EQ(std::string(out), sjis("表"));
}

// 32-bit cluster counts times the cluster in 64 bits: a disk of 270 GB is 270 GB.
TEST_F(EntryTableTest, DiskSpaceIsClustersTimesClusterBytesIn64Bits) {
    const struct {
        DosExtDiskFree in;
        uint64_t free_bytes, disk_bytes;
    } cases[] = {
        {{4, 512, 10, 20}, 20480, 40960},
        {{8, 512, 11'674'112, 65'918'976}, 47'817'162'752ULL, 270'004'125'696ULL},
        {{1u << 24, 512, 0xFFFFFFFF, 0xFFFFFFFF}, 0xFFFFFFFFULL << 33, 0xFFFFFFFFULL << 33},
        {{0, 0, 5, 5}, 0, 0},
    };
    for (auto c : cases) {
        set_disk_space(c.in);
        EXPECT_EQ(list_totals.free_bytes, c.free_bytes);
        EXPECT_EQ(list_totals.disk_bytes, c.disk_bytes);
    }
}

TEST_F(EntryTableTest, AllocationFailsWhenMemoryIsRefused) {
    EntryTable* t = nullptr;
    mem_fail_after(0);
    EXPECT_EQ(alloc_entry_table(&t), -1);
    mem_fail_after(-1);
    ASSERT_EQ(alloc_entry_table(&t), 0);
    free_entry_table(t);
}
} // namespace
