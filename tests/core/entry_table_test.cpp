// The entry table: the scan of a real temporary directory (name split, the 2048 limit,
// directories by attribute equality), the mark inversion with its recount, finding entries,
// the last directory component and the disk-space arithmetic.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include "platform/mem.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {
class EntryTableTest : public ::testing::Test {
protected:
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    void SetUp() override {
        list_totals = {};
    }
    const DirEntry* named(const char* name, const char* ext) const {
        for (const DirEntry& e : table->entries)
            if (std::strcmp(e.name, name) == 0 && std::strcmp(e.ext, ext) == 0)
                return &e;
        return nullptr;
    }
};

DirEntry hand_entry(const char* name, int16_t attribute, int32_t size, int16_t mark = 0) {
    DirEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.attribute = attribute;
    e.size = size;
    e.mark = mark;
    return e;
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
        int32_t size = e->size; // the packed field cannot be bound to a reference
        EXPECT_EQ(size, x.size) << x.name;
        EXPECT_EQ(e->mark, 0) << x.name;
    }
    EXPECT_FALSE(holds_entry(*table, 6));
}

TEST_F(EntryTableTest, ScanListsTheFirst2048EntriesOnly) {
    TempDrive drive;
    for (int i = 0; i < 2050; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%04d.DAT", i);
        drive.write_file(name, "xy");
    }
    EXPECT_EQ(scan_directory("*.*", *table), 2048);
    EXPECT_EQ(list_totals.file_count, 2048);
    EXPECT_EQ(list_totals.file_bytes, 4096);
    EXPECT_TRUE(holds_entry(*table, 2047));
    EXPECT_FALSE(holds_entry(*table, 2048));
}

TEST_F(EntryTableTest, ScanOfASubdirectoryBeginsWithDotAndReplacesEverything) {
    TempDrive drive;
    drive.make_dir("SUB");
    drive.write_file("SUB/ONE.TXT", "1");
    table->entries[5] = hand_entry("OLD", 0x20, 9, 1);
    drive.start_in("SUB");
    EXPECT_EQ(scan_directory("*.*", *table), 3);
    EXPECT_STREQ(table->entries[0].name, ".");
    EXPECT_STREQ(table->entries[1].name, "..");
    EXPECT_EQ(table->entries[5].name[0], '\0');
    EXPECT_EQ(table->entries[5].mark, 0);
}

TEST_F(EntryTableTest, InvertMarksDecidesByTheFirstPlainFileAndCountsEveryMark) {
    table->entries[0] = hand_entry("D1", 0x10, 100, 1); // a marked directory keeps its mark
    table->entries[1] = hand_entry("F1", 0x20, 1);
    table->entries[2] = hand_entry("F2", 0x20, 2, 1);
    table->entries[3] = hand_entry("D2", 0x10, 200);
    table->entries[4] = hand_entry("H", 0x12, 4);     // a hidden directory counts as a plain file
    table->entries[6] = hand_entry("AFTER", 0x20, 8); // past the end of the list: untouched

    const struct {
        int16_t marks[5];
        int16_t count;
        int32_t bytes;
    } rounds[] = {
        {{1, 1, 1, 0, 1}, 4, 107},
        {{1, 0, 0, 0, 0}, 1, 100},
        {{1, 1, 1, 0, 1}, 4, 107},
    };
    for (const auto& r : rounds) {
        invert_marks(*table);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(table->entries[i].mark, r.marks[i]) << i;
        EXPECT_EQ(list_totals.mark_count, r.count);
        EXPECT_EQ(list_totals.mark_bytes, r.bytes);
    }
    EXPECT_EQ(table->entries[6].mark, 0);
}

TEST_F(EntryTableTest, InvertMarksOnDirectoriesAloneChangesNoMark) {
    table->entries[0] = hand_entry("D1", 0x10, 0, 1);
    table->entries[1] = hand_entry("D2", 0x10, 0);
    list_totals.mark_count = 7;
    invert_marks(*table);
    EXPECT_EQ(table->entries[0].mark, 1);
    EXPECT_EQ(table->entries[1].mark, 0);
    EXPECT_EQ(list_totals.mark_count, 1);
}

TEST_F(EntryTableTest, FindEntryComparesTheNameFieldUnderTheMask) {
    table->entries[0] = hand_entry("README", 0x20, 0);
    table->entries[1] = hand_entry("SUB", 0x10, 0);
    table->entries[2] = hand_entry("HID", 0x12, 0); // a hidden directory, split like a file
    table->entries[3] = hand_entry("sub", 0x10, 0);
    table->entries[5] = hand_entry("LATE", 0x10, 0); // beyond the first empty position
    const struct {
        const char* name;
        uint16_t mask;
        int16_t position;
    } cases[] = {
        {"SUB", 0x10, 1},    {"sub", 0x10, 3}, {"HID", 0x10, 2},   {"README", 0x10, -1},
        {"README", 0x20, 0}, {"", 0x10, -1},   {"LATE", 0x10, -1}, {"SU", 0x10, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(find_entry(c.name, c.mask, *table), c.position) << c.name;
    std::unique_ptr<EntryTable> empty = std::make_unique<EntryTable>();
    EXPECT_EQ(find_entry("SUB", 0x10, *empty), -1);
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

TEST_F(EntryTableTest, DiskSpaceFormsA16BitClusterAnd32BitProducts) {
    const struct {
        DosDiskFree in;
        uint32_t free_bytes, disk_bytes;
    } cases[] = {
        {{10, 20, 512, 4}, 20480, 40960},
        {{1, 2, 512, 128}, 0, 0},                 // 65536 bytes a cluster drop to 0
        {{3, 5, 1024, 96}, 3 * 32768, 5 * 32768}, // 98304 keeps its low 16 bits
        {{65535, 65535, 32768, 1}, 65535u * 32768u, 65535u * 32768u},
        {{65535, 65535, 65535, 1}, 65535u * 65535u, 65535u * 65535u},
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
