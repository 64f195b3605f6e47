// The list and the status lines against the cell model: the main screen of a small table cell
// by cell, the entry forms, blank rows, the last page of a large table, figures too long for
// their cells, the PATH line of a deep directory, row 24 and the header's drawn-once rule.
#include "console/message.h"
#include "console/screen.h"
#include "core/entry_table.h"
#include "core/list_view.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "support/screen_text.h"
#include "support/table_support.h"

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

DirEntry entry(const char* name, const char* ext, int16_t attribute, uint64_t size,
               uint16_t date = dos_date(2000, 1, 5), uint16_t time = dos_time(12, 7)) {
    DirEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.ext, ext, sizeof e.ext - 1);
    e.attribute = static_cast<uint8_t>(attribute);
    e.size = static_cast<int64_t>(size);
    e.date = date;
    e.time = time;
    return e;
}

class ListView : public ::testing::Test {
protected:
    TablePtr table = empty_table();
    void SetUp() override {
        list_totals = {};
        dismiss_message();
        clear_screen();
    }
    void fill(std::initializer_list<DirEntry> entries) {
        for (const DirEntry& e : entries)
            ASSERT_EQ(add_entry(*table, e, nullptr), 0);
        list_totals.file_count = table->count;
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
        entry("HIDDEN.DIR", "", 0x12, 0),
    });
    table->entries[3].mark = 1;
    list_totals.file_bytes = 1234 + 7;
    list_totals.mark_count = 1;
    list_totals.mark_bytes = 1234;
    set_disk_space({8, 512, 1000, 4000});

    draw_list(*table, 0);
    draw_status(1, *table, "A:\\WORK", 0);

    const std::string blank_line = std::string(80, ' ');
    const std::string expected[25] = {
        "╭" + repeat("─", 23) + "[JD version " JD_VERSION " (試作版) by Mipol]" +
            repeat("─", 55 - static_cast<int>(std::strlen(TEXT_TITLE))) + "╮",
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
        "  HIDDEN.DIR       <DIR> 00-01-05 12:07                                         ",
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
    const int end = 23 + static_cast<int>(std::strlen(TEXT_TITLE)); // the title's last cell
    const struct {
        int x, y;
        uint8_t attr;
    } cells[] = {
        {0, 0, 0x81},  {23, 0, 0x81},  {24, 0, 0xA5}, {end, 0, 0xA5}, {end + 1, 0, 0x81},
        {0, 2, 0x81},  {40, 5, 0x81},  {1, 1, 0xE1},  {78, 1, 0xE1},  {1, 3, 0xE1},
        {70, 4, 0xE1}, {2, 23, 0xE5},  {7, 23, 0xE5}, {8, 23, 0xE1},  {77, 23, 0xE5},
        {0, 6, 0xE1},  {79, 22, 0xE1},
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

// The last page of 5,203 entries holds its one entry; positions past it are blank.
TEST_F(ListView, TheLastPageOfALargeTableEndsAtTheLastEntry) {
    for (int i = 0; i < 5203; ++i) {
        ASSERT_EQ(add_entry(*table, entry(("F" + std::to_string(i)).c_str(), "", 0x20, i), nullptr),
                  0);
        table->entries[i].mark = 1;
    }
    list_totals.file_count = table->count;
    draw_list(*table, 153 * 34);
    EXPECT_EQ(screen_text(0, 6, 40), " *F5202" + std::string(13, ' ') + "5202 00-01-05 12:07 ");
    for (int r = 1; r < 17; ++r)
        EXPECT_EQ(screen_text(0, 6 + r, 40), std::string(40, ' ')) << r;
    for (int r = 0; r < 17; ++r)
        EXPECT_EQ(screen_text(40, 6 + r, 40), std::string(40, ' ')) << r;

    draw_status(5202, *table, "A:\\", 153);
    EXPECT_EQ(screen_text(1, 1, 19), " Page 154          ");
    EXPECT_EQ(screen_text(1, 4, 27), " F5202" + std::string(13, ' ') + "5202 00-");
    EXPECT_EQ(screen_text(59, 4, 9), "5203Files");
    draw_status(5203, *table, "A:\\", 153);
    EXPECT_EQ(screen_text(1, 4, 58), std::string(58, ' '));
    draw_status(0, *table, "A:\\", 29411);
    EXPECT_EQ(screen_text(1, 1, 19), " Page 29412        ");
}

// A figure of more than ten digits, or more than the cells a long count leaves it, shows in
// the smallest unit that fits, right-justified in its cells.
TEST(FormatBytes, DigitsWhileTheyFitElseTheSmallestUnitThatDoes) {
    const struct {
        uint64_t bytes;
        int width;
        const char* shown;
    } cases[] = {
        {0, 10, "         0"},
        {9'999'999'999ULL, 10, "9999999999"},
        {10'000'000'000ULL, 10, "   9.3 GiB"},
        {270'004'125'696ULL, 10, " 251.5 GiB"},
        {3ULL << 30, 10, "3221225472"},
        {123'456'789ULL, 8, " 118 MiB"},
        {12'345'678ULL, 8, "12345678"},
        {123'456'789'012ULL, 8, " 115 GiB"},
        {1'234'567'890'123ULL, 9, "  1.1 TiB"},
        {UINT64_MAX, 10, "  16.0 EiB"},
        {UINT64_MAX, 6, "16 EiB"},
        {1'048'575ULL, 5, "1 MiB"},
    };
    for (auto c : cases) {
        char out[32];
        format_bytes(c.bytes, c.width, out, sizeof out);
        EXPECT_EQ(std::string(out), c.shown) << c.bytes << " in " << c.width;
    }
}

// Counts of more than four digits take their cells from the byte figure: the totals line
// stays within its 20 cells and the frame.
TEST_F(ListView, LongCountsKeepTheTotalsLineInItsCells) {
    list_totals.file_count = 100000;
    list_totals.file_bytes = 1'234'567'890'123ULL;
    list_totals.mark_count = 12345;
    list_totals.mark_bytes = 999'999'999ULL;
    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_text(59, 4, 21), "100000Files  1.1 TiB│");
    EXPECT_EQ(screen_text(59, 3, 21), "12345Marks 999999999│");
}

// A deep directory shows its end, with the drive and "…" in front, never half a character.
TEST_F(ListView, APathTooLongForItsCellsShowsItsEnd) {
    const struct {
        const char* path; // UTF-8
        const char* shown;
        int cells; // of `shown`
    } cases[] = {
        {"A:\\DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD",
         "A:\\DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD", 50},
        {"A:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\F日本",
         "A:\\…AAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\F日本", 50},
        {"A:\\X日本語のディレクトリ名\\さらに深いディレクトリの名前です",
         "A:\\…ィレクトリ名\\さらに深いディレクトリの名前です", 50},
    };
    for (const auto& c : cases) {
        clear_screen();
        draw_status(0, *table, sjis(c.path).c_str(), 0);
        EXPECT_EQ(screen_text(1, 3, 58), std::string(" PATH = ") + c.shown +
                                             std::string(static_cast<size_t>(50 - c.cells), ' '))
            << c.path;
        EXPECT_EQ(screen_text(59, 3, 20), "   0Marks          0");
    }
}

// Row 24 shows the host name behind an alias, in the list colour, and nothing for an entry
// listed by its own name; a message holds the row until it is taken down.
TEST_F(ListView, RowTwentyFourShowsTheRealNameBehindAnAlias) {
    ASSERT_EQ(add_entry(*table, entry("nam~VWOZ", ".TXT", 0x20, 1), "name with spaces.txt"), 0);
    ASSERT_EQ(add_entry(*table, entry("PLAIN", ".TXT", 0x20, 2), nullptr), 0);
    ASSERT_EQ(add_entry(*table, entry(sjis("メモ").c_str(), ".TXT", 0x20, 3), "メモ.TXT"), 0);
    std::string long_name = "日本語" + std::string(80, 'x');
    ASSERT_EQ(add_entry(*table, entry("lon~AAAA", "", 0x20, 4), long_name.c_str()), 0);
    ASSERT_EQ(add_entry(*table, entry("x~AB12", ".TXT", 0x20, 4), "\x93\xfa\x96{\xff.TXT"), 0);

    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_row(24), " name with spaces.txt" + std::string(59, ' '));
    EXPECT_EQ(cell_attr(1, 24), color_attr(23));
    draw_status(1, *table, "A:\\", 0);
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    draw_status(2, *table, "A:\\", 0);
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    draw_status(3, *table, "A:\\", 0);
    EXPECT_EQ(screen_row(24), " 日本語" + std::string(72, 'x') + " ");
    draw_status(4, *table, "A:\\", 0); // neither UTF-8 nor code page 932: whole characters
    EXPECT_EQ(screen_row(24), " .TXT" + std::string(75, ' '));

    show_message("MESSAGE");
    clear_screen();
    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_text(0, 24, 7), "MESSAGE");
    EXPECT_EQ(cell_attr(0, 24), color_attr(32));
    dismiss_message();
    draw_status(0, *table, "A:\\", 0);
    EXPECT_EQ(screen_text(1, 24, 20), "name with spaces.txt");
}

TEST_F(ListView, HeaderIsDrawnOnceUntilTheScreenIsCleared) {
    fill({entry("README", "", 0x20, 1)});
    set_disk_space({1, 512, 10, 20});
    draw_status(0, *table, "A:\\FIRST", 0);
    set_disk_space({1, 512, 11, 20});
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

} // namespace
