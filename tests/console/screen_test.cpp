#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct Cell {
    int x, y;
    uint16_t code;
};

void fill_screen(uint16_t code, uint8_t attr) {
    for (int i = 0; i < VRAM_CELLS; ++i) {
        vram_store_code(i, code);
        vram_store_attr(i, attr);
    }
}

TEST(ColorCode, AttributeByteForEveryValueInUse) {
    const std::pair<int, int> table[] = {{7, 0xE1},  {20, 0x81}, {23, 0xE1},  {64, 0x85},
                                         {80, 0xA5}, {96, 0xC5}, {112, 0xE5}, {0x11, 0x25}};
    for (auto [color, attr] : table)
        EXPECT_EQ(color_attr(static_cast<ColorCode>(color)), attr) << color;
}

struct PutCase {
    const char* what;
    int x, y;
    std::string text;
    int color;
    std::vector<Cell> cells; // expected cells; every other cell keeps the fill
};

TEST(PutText, StoresCellsAsTheCellModelSays) {
    const PutCase cases[] = {
        {"ascii", 0, 0, "AB", 7, {{0, 0, 0x41}, {1, 0, 0x42}}},
        {"tab after one cell",
         0,
         0,
         "A\tB",
         7,
         {{0, 0, 0x41}, {1, 0, 0x20}, {2, 0, 0x20}, {3, 0, 0x20}, {4, 0, 0x42}}},
        {"tab at offset 4", 0, 0, "ABCD\tE", 7, {{4, 0, 0x20}, {7, 0, 0x20}, {8, 0, 0x45}}},
        {"tab counted from the first cell",
         2,
         0,
         "\tX",
         7,
         {{2, 0, 0x20}, {5, 0, 0x20}, {6, 0, 0x58}}},
        {"wraps to the next row", 78, 3, "ABC", 7, {{78, 3, 0x41}, {79, 3, 0x42}, {0, 4, 0x43}}},
        {"kanji split over rows", 79, 2, "\x91\x95", 7, {{79, 2, 0x7521}, {0, 3, 0x75A1}}},
        {"L:drive label",
         0,
         0,
         "L:\x91\x95\x92u",
         112,
         {{0, 0, 0x4C},
          {1, 0, 0x3A},
          {2, 0, 0x7521},
          {3, 0, 0x75A1},
          {4, 0, 0x5623},
          {5, 0, 0x56A3}}},
        {"first byte 0xE0", 0, 0, "\xE0\x40", 7, {{0, 0, 0x213F}, {1, 0, 0x21BF}}},
        {"ideographic space", 0, 0, "\x81\x40", 7, {{0, 0, 0x2101}, {1, 0, 0x2181}}},
        {"IBM extension kanji, row 0x96", 0, 0, "\xFB\xFC", 7, {{0, 0, 0x7E76}, {1, 0, 0x7EF6}}},
        {"IBM extension numeral, row 0x93", 0, 0, "\xFA\x40", 7, {{0, 0, 0x2173}, {1, 0, 0x21F3}}},
        {"user-defined lead 0xF0 is invalid",
         0,
         0,
         "\xF0\x40",
         7,
         {{0, 0, 0xFFE0}, {1, 0, 0x0060}}},
        {"invalid lead 0x80",
         0,
         0,
         "\x80"
         "A",
         7,
         {{0, 0, 0xFFE0}, {1, 0, 0x0060}}},
        {"lead then space uses the space",
         0,
         0,
         "\x88 Z",
         7,
         {{0, 0, 0xFFE0}, {1, 0, 0x0060}, {2, 0, 0x5A}}},
        {"lead before terminator",
         0,
         0,
         "\x88",
         7,
         {{0, 0, 0xFFE0}, {1, 0, 0x0060}, {2, 0, 0xFFFF}}},
        {"half-width katakana",
         0,
         0,
         "\xBC\xAA\xD9",
         7,
         {{0, 0, 0xBC}, {1, 0, 0xAA}, {2, 0, 0xD9}}},
        {"CR ends the text", 0, 0, "AB\r\nCD", 7, {{0, 0, 0x41}, {1, 0, 0x42}, {2, 0, 0xFFFF}}},
        {"0x01 and 0x7F are cells", 0, 0, "\x01\x7F", 7, {{0, 0, 0x01}, {1, 0, 0x7F}}},
        {"ESC ends",
         0,
         0,
         "A\x1B"
         "B",
         7,
         {{0, 0, 0x41}, {1, 0, 0xFFFF}}},
    };
    for (const auto& c : cases) {
        fill_screen(0xFFFF, 0);
        put_text(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), c.text.c_str(),
                 static_cast<ColorCode>(c.color));
        for (const auto& cell : c.cells) {
            EXPECT_EQ(cell_code(cell.x, cell.y), cell.code) << c.what << " at " << cell.x;
            if (cell.code != 0xFFFF) {
                EXPECT_EQ(cell_attr(cell.x, cell.y), color_attr(static_cast<ColorCode>(c.color)))
                    << c.what;
            }
        }
    }
}

TEST(PutText, ShowsAtMostEightyBytes) {
    fill_screen(0xFFFF, 0);
    put_text(0, 0, std::string(85, 'x').c_str(), 7);
    EXPECT_EQ(cell_code(79, 0), 'x');
    EXPECT_EQ(cell_code(0, 1), 0xFFFF);

    // A double-byte character at byte 79 takes byte 80 and fills an 81st cell.
    fill_screen(0xFFFF, 0);
    std::string text = std::string(79, 'y') + "\x91\x95" + "zz";
    put_text(0, 0, text.c_str(), 7);
    EXPECT_EQ(cell_code(79, 0), 0x7521);
    EXPECT_EQ(cell_code(0, 1), 0x75A1);
    EXPECT_EQ(cell_code(1, 1), 0xFFFF);
}

TEST(PutText, NeverStoresOffTheScreen) {
    fill_screen(0xFFFF, 0);
    put_text(78, 24, "ABCD", 7);
    put_text(-3, 0, "ABCD", 7);
    EXPECT_EQ(cell_code(79, 24), 'B');
    EXPECT_EQ(cell_code(0, 0), 'D');
    EXPECT_EQ(vram_code(VRAM_CELLS), 0);
}

TEST(ClearScreen, BlanksEveryCellAndReadCellsSeesIt) {
    fill_screen(0x41, 0);
    clear_screen();
    for (int i = 0; i < VRAM_CELLS; ++i) {
        ASSERT_EQ(vram_code(i), 0x20);
        ASSERT_EQ(vram_attr(i), 0xE1);
    }
    uint8_t buf[4];
    read_cells(0, 0, 4, buf);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{0x20, 0x00, 0xE1, 0xE1}));
}

TEST(ReadCells, GivesPlaneBytesThenAttributes) {
    clear_screen();
    put_text(0, 0, "\x91\x95", 96);
    uint8_t buf[6];
    read_cells(0, 0, 6, buf);
    // Three bytes of the character plane (cell 0 low, high, cell 1 low), three attributes.
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 6),
              (std::vector<uint8_t>{0x21, 0x75, 0xA1, 0xC5, 0xC5, 0xE1}));
}

TEST(PaintAttr, RecolorsWithoutTouchingCharacters) {
    clear_screen();
    put_text(5, 5, "abc", 7);
    paint_attr(5, 5, 0, 96);
    EXPECT_EQ(cell_attr(5, 5), 0xE1);
    paint_attr(5, 5, 3, 96);
    for (int x = 5; x <= 7; ++x)
        EXPECT_EQ(cell_attr(x, 5), 0xC5);
    EXPECT_EQ(cell_attr(8, 5), 0xE1);
    EXPECT_EQ(screen_text(5, 5, 3), "abc");
}
} // namespace
