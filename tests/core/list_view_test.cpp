// The list and the status lines against the cell model: the main screen of a small table cell
// by cell, the entry forms, blank rows, the last page of a full table and the header's
// drawn-once rule.
#include "console/screen.h"
#include "core/entry_table.h"
#include "core/list_view.h"
#include "platform/dos/dos.h"
#include "support/screen_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {
uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

uint16_t dos_time(int hour, int minute) {
    return static_cast<uint16_t>(hour << 11 | minute << 5);
}

DirEntry entry(const char* name, const char* ext, int16_t attribute, uint32_t size,
               uint16_t date = dos_date(2000, 1, 5), uint16_t time = dos_time(12, 7)) {
    DirEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.ext, ext, sizeof e.ext - 1);
    e.attribute = attribute;
    e.size = static_cast<int32_t>(size);
    e.date = date;
    e.time = time;
    return e;
}

class ListView : public ::testing::Test {
protected:
    std::unique_ptr<EntryTable> table = std::make_unique<EntryTable>();
    void SetUp() override {
        list_totals = {};
        clear_screen();
    }
    void fill(std::initializer_list<DirEntry> entries) {
        int i = 0;
        for (const DirEntry& e : entries)
            table->entries[i++] = e;
        list_totals.file_count = static_cast<int16_t>(i);
    }
};

TEST_F(ListView, MainScreenOfASmallDirectoryCellByCell) {
    fill({
        entry(".", "", 0x10, 0),
        entry("..", "", 0x10, 0),
        entry("SUB.DIR", "", 0x10, 0, dos_date(1989, 12, 31), dos_time(23, 59)),
        entry("README", "", 0x20, 1234, dos_date(1989, 12, 31), dos_time(23, 59)),
        entry("A", ".B", 0x20, 7),
        entry("LONGNAME", ".TXT", 0x21, 3000000000u),
        entry("HIDDEN", ".DIR", 0x12, 0),
    });
    table->entries[3].mark = 1;
    list_totals.file_bytes = 1234 + 7;
    list_totals.mark_count = 1;
    list_totals.mark_bytes = 1234;
    DosDiskFree f = {1000, 4000, 512, 8};
    set_disk_space(f);

    draw_list(*table, 0);
    draw_status(1, *table, "A:\\WORK", 0);

    const std::string blank_line = std::string(80, ' ');
    const std::string expected[25] = {
        "╭" + repeat("─", 23) + "[JD version 0.10 (試作版) by Mipol]" + repeat("─", 20) + "╮",
        "│ Page  1           Total:  16384000      Used:  12288000      Free:   4096000 │",
        "├" + repeat("─", 78) + "┤",
        "│ PATH = A:\\WORK                                              1Marks       1234│",
        "│ ..                   0 00-01-05 12:07 0010                  7Files       1241│",
        "╰" + repeat("─", 78) + "╯",
        "  .                <DIR> 00-01-05 12:07                                         ",
        "  ..               <DIR> 00-01-05 12:07                                         ",
        "  SUB.DIR          <DIR> 89-12-31 23:59                                         ",
        " *README            1234 89-12-31 23:59                                         ",
        "  A       .B           7 00-01-05 12:07                                         ",
        "  LONGNAME.TXT3000000000 00-01-05 12:07                                         ",
        "  HIDDEN  .DIR         0 00-01-05 12:07                                         ",
    };
    for (int y = 0; y < 25; ++y) {
        std::string want = !expected[y].empty() ? expected[y] : blank_line;
        if (y == 23)
            want =
                "  L:装置 C:複写 D:削除 R:改名 K:作成" + std::string(29, ' ') + "H:ｼｪﾙ  Q:終了  ";
        EXPECT_EQ(screen_row(y), want) << "row " << y;
    }
}

TEST_F(ListView, ColorsOfTheAreas) {
    fill({entry("README", "", 0x20, 1)});
    draw_list(*table, 0);
    draw_status(0, *table, "A:\\", 0);
    const struct {
        int x, y;
        uint8_t attr;
    } cells[] = {
        {0, 0, 0x81},  {23, 0, 0x81}, {24, 0, 0xA5},  {58, 0, 0xA5}, {59, 0, 0x81},  {0, 2, 0x81},
        {40, 5, 0x81}, {1, 1, 0xE1},  {78, 1, 0xE1},  {1, 3, 0xE1},  {70, 4, 0xE1},  {2, 23, 0xE5},
        {7, 23, 0xE5}, {8, 23, 0xE1}, {77, 23, 0xE5}, {0, 6, 0xE1},  {79, 22, 0xE1},
    };
    for (auto c : cells)
        EXPECT_EQ(cell_attr(c.x, c.y), c.attr) << c.x << "," << c.y;
}

TEST_F(ListView, EntryLineOfADirectoryUsesTheFileForm) {
    fill({entry("SUBDIR.EXT", "", 0x10, 512, dos_date(1989, 12, 31), dos_time(23, 59))});
    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_text(1, 4, 58), " SUBDIR.E           512 89-12-31 23:59 0010               ");
}

TEST_F(ListView, EntryLineNeverCutsADoubleByteCharacterInHalf) {
    std::string name = "A" + sjis("表計算書") + ".X"; // the 8-byte cut falls inside 書
    fill({entry(name.c_str(), "", 0x10, 0)});
    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_text(1, 4, 14), " A表計算      ");
}

TEST_F(ListView, EmptyDirectoryShowsBlankRowsAndZeroTotals) {
    put_text(0, 10, "left over from a longer page", 23);
    draw_list(*table, 0);
    draw_status(0, *table, "A:\\", 0);
    for (int y = 6; y <= 22; ++y)
        EXPECT_EQ(screen_row(y), std::string(80, ' ')) << y;
    EXPECT_EQ(screen_text(1, 4, 58), std::string(58, ' '));
    EXPECT_EQ(screen_text(59, 4, 20), "   0Files          0");
    EXPECT_EQ(screen_text(59, 3, 20), "   0Marks          0");
}

TEST_F(ListView, PageSixtyOfAFullTableEndsAtTheLastEntry) {
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        table->entries[i] = entry(("F" + std::to_string(i)).c_str(), "", 0x20, i);
        table->entries[i].mark = 1;
    }
    draw_list(*table, 60 * 34);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(screen_text(0, 6 + r, 40), " *F" + std::to_string(2040 + r) +
                                                 std::string(13, ' ') + std::to_string(2040 + r) +
                                                 " 00-01-05 12:07 ")
            << r;
    for (int r = 8; r < 17; ++r)
        EXPECT_EQ(screen_text(0, 6 + r, 40), std::string(40, ' ')) << r;
    for (int r = 0; r < 17; ++r)
        EXPECT_EQ(screen_text(40, 6 + r, 40), std::string(40, ' ')) << r;

    draw_status(2047 + 34, *table, "A:\\", 60);
    EXPECT_EQ(screen_text(1, 1, 19), " Page 61           ");
    EXPECT_EQ(screen_text(1, 4, 58), std::string(58, ' '));
}

TEST_F(ListView, HeaderIsDrawnOnceUntilTheScreenIsCleared) {
    fill({entry("README", "", 0x20, 1)});
    set_disk_space({10, 20, 512, 1});
    draw_status(0, *table, "A:\\FIRST", 0);
    set_disk_space({11, 20, 512, 1});
    list_totals.mark_count = 3;
    draw_status(0, *table, "A:\\SECOND", 2);
    EXPECT_EQ(screen_text(1, 3, 20), " PATH = A:\\FIRST    ");
    EXPECT_EQ(screen_text(63, 1, 15), "Free:      5120");
    EXPECT_EQ(screen_text(59, 3, 20), "   3Marks          0");
    EXPECT_EQ(screen_text(1, 1, 8), " Page  3");

    clear_screen();
    draw_status(0, *table, "A:\\SECOND", 2);
    EXPECT_EQ(screen_text(1, 3, 20), " PATH = A:\\SECOND   ");
    EXPECT_EQ(screen_text(63, 1, 15), "Free:      5632");
}

TEST_F(ListView, PathShowsItsFirstFiftyCharacters) {
    std::string path = "A:\\" + std::string(60, 'D');
    draw_status(0, *table, path.c_str(), 0);
    EXPECT_EQ(screen_text(9, 3, 50), path.substr(0, 50));
    EXPECT_EQ(screen_text(59, 3, 20), "   0Marks          0");
}
} // namespace
