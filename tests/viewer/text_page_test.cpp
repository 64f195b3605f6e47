#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"
#include "viewer/viewer.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
constexpr uint8_t TEXT_ATTR = 0xE1; // ColorCode 7
constexpr uint8_t EOF_ATTR = 0xC5;  // ColorCode 96

void fill_screen(uint16_t code) {
    for (int i = 0; i < VRAM_CELLS; ++i) {
        vram_store_code(i, code);
        vram_store_attr(i, 0);
    }
}

std::string padded(const std::string& s) {
    return s + std::string(80 - s.size(), ' ');
}

// Every cell of row `y` in `attr`.
bool row_in(int y, uint8_t attr) {
    for (int x = 0; x < 80; ++x)
        if (cell_attr(x, y) != attr)
            return false;
    return true;
}

struct PageCase {
    const char* what;
    std::string bytes;
    int16_t top;
    std::vector<std::string> rows; // rows 1 on as shown; the last one is the "[EOF]" row
    uint16_t end;
};

TEST(DrawTextPage, RowRuleAndEndOffset) {
    const std::string x80(80, 'x');
    const std::string x78(78, 'x');
    const std::string x79(79, 'x');
    const PageCase cases[] = {
        {"CR LF ends one row", "a\r\nb", 0, {"a", "b[EOF]"}, 5},
        {"LF CR ends one row", "a\n\rb", 0, {"a", "b[EOF]"}, 5},
        {"CR CR ends one row", "a\r\rb", 0, {"a", "b[EOF]"}, 5},
        {"LF LF ends one row", "a\n\nb", 0, {"a", "b[EOF]"}, 5},
        {"a LF LF b on consecutive rows", "a\n\nb\n", 0, {"a", "b", "[EOF]"}, 6},
        {"two CR LF leave one blank row", "a\r\n\r\nb", 0, {"a", "", "b[EOF]"}, 7},
        {"80 bytes then CR LF", x80 + "\r\ny", 0, {x80, "", "y[EOF]"}, 84},
        {"NUL and form feed end their rows", std::string("a\0b\fc", 5), 0, {"a", "b", "c[EOF]"}, 6},
        {"TAB is one byte of the row", "a\tb\r\nc", 0, {"a   b", "c[EOF]"}, 7},
        {"double-byte character split at byte 80",
         x79 + "\x88\x9f\r\n",
         0,
         {x79 + "?", "?`", "[EOF]"},
         84},
        {"last line without a line end", "a\r\nbc", 0, {"a", "bc[EOF]"}, 6},
        {"last line of 78 bytes cuts the mark", x78, 0, {x78 + "[E"}, 79},
        {"last line of 80 bytes leaves the mark alone", x80, 0, {x80, "[EOF]"}, 81},
        {"empty file", "", 0, {"[EOF]"}, 1},
        {"text ending in 0x1A", "a\r\nb\r\n\x1A", 0, {"a", "b", "[EOF]"}, 7},
        {"skip stops on the fill", "a\r\nb\r\n", 5, {"[EOF]"}, 7},
        {"skip stops on the 0x1A of the file", "a\r\nb\r\n\x1A", 2, {"[EOF]"}, 7},
        {"last line without end is not shown once skipped", "a\r\nb", 2, {"[EOF]"}, 5},
        {"one row skipped", "a\r\nb", 1, {"b[EOF]"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill_screen('Z');
        std::vector<uint8_t> text = loaded_text(c.bytes);
        EXPECT_EQ(draw_text_page(text.data(), c.top), c.end);
        int eof_row = static_cast<int>(c.rows.size());
        for (int y = 1; y <= 22; ++y) {
            std::string want = y <= eof_row ? c.rows[y - 1] : "";
            EXPECT_EQ(screen_row(y), padded(want)) << "row " << y;
            EXPECT_TRUE(row_in(y, y == eof_row ? EOF_ATTR : TEXT_ATTR)) << "row " << y;
        }
        EXPECT_EQ(screen_row(0), std::string(80, 'Z'));
        EXPECT_EQ(screen_row(23), std::string(80, 'Z'));
    }
}

TEST(DrawTextPage, SplitCharacterCellsAreTheInvalidPair) {
    std::vector<uint8_t> text = loaded_text(std::string(79, 'x') + "\x88\x9f\r\n");
    draw_text_page(text.data(), 0);
    EXPECT_EQ(cell_code(79, 1), 0xFFE0);
    EXPECT_EQ(cell_code(0, 2), 0xFFE0); // the second byte begins the next row
    EXPECT_EQ(cell_code(1, 2), 0x0060);
}

TEST(DrawTextPage, WhatRowTwentyTwoCarriesOverStaysOnRowTwentyThree) {
    fill_screen('Z');
    std::vector<uint8_t> text = loaded_text(numbered_rows("%d\n", 21) + "\tA\n");
    draw_text_page(text.data(), 0);
    EXPECT_EQ(screen_row(22), padded("    A"));
    EXPECT_EQ(screen_text(0, 23, 4), "   Z");
    EXPECT_EQ(cell_attr(2, 23), TEXT_ATTR);
}

TEST(DrawTextPage, SkipsAtMostNineThousandNineHundredNinetyNineRows) {
    std::vector<uint8_t> text = loaded_text(numbered_rows("%05d\n", 10833));
    for (int16_t top : {9998, 9999, 10000, 20000, INT16_MAX}) {
        SCOPED_TRACE(top);
        uint16_t end = draw_text_page(text.data(), top);
        int16_t shown = top < 9999 ? top : 9999;
        char first[8];
        std::snprintf(first, sizeof first, "%05d", shown);
        EXPECT_EQ(screen_text(0, 1, 5), first);
        EXPECT_EQ(end, (shown + 22) * 6);
    }
}
} // namespace
