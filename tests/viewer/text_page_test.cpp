// What the viewer draws: the page, the position and the title row.
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"
#include "viewer/text_page.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
constexpr uint8_t TEXT_ATTR = 0xE1; // ColorCode 7
constexpr uint8_t EOF_ATTR = 0xC5;  // ColorCode 96
constexpr uint8_t TOP_ATTR = 0xE5;  // ColorCode 112

void fill_screen(uint16_t code) {
    for (int i = 0; i < VRAM_CELLS; ++i) {
        vram_store_code(i, code);
        vram_store_attr(i, 0);
    }
}

std::string padded(const std::string& s) {
    return s + std::string(80 - s.size(), ' ');
}

bool row_in(int y, uint8_t attr) {
    for (int x = 0; x < 80; ++x)
        if (cell_attr(x, y) != attr)
            return false;
    return true;
}

struct PageCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows; // rows 1 on as shown; the last one holds "[EOF]"
    uint64_t end;
};

TEST(DrawTextPage, RowsColoursAndTheEndOffset) {
    const PageCase cases[] = {
        {"two lines", "a\r\nb", {"a", "b[EOF]"}, 4},
        {"never one past the size", "fourteen bytes", {"fourteen bytes[EOF]"}, 14},
        {"a line end at the end", "a\r\nb\r\n", {"a", "b", "[EOF]"}, 6},
        {"a last 0x1A counts in the size", "a\r\n\x1A", {"a", "[EOF]"}, 4},
        {"empty", "", {"[EOF]"}, 0},
        {"blank lines of LF", "a\n\n\nb", {"a", "", "", "b[EOF]"}, 5},
        {"blank lines of CR", "a\r\r\rb", {"a", "", "", "b[EOF]"}, 5},
        {"a placeholder", "a\x80z", {"a?z[EOF]"}, 3},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        fill_screen('Z');
        TestText text(c.bytes);
        PageEnd page = draw_text_page(text.t, text_start(text.t));
        EXPECT_EQ(page.offset, c.end);
        EXPECT_TRUE(page.at_end);
        int eof_row = static_cast<int>(c.rows.size());
        for (int y = 1; y <= 22; ++y) {
            std::string want = y <= eof_row ? c.rows[static_cast<size_t>(y - 1)] : "";
            EXPECT_EQ(screen_row(y), padded(want)) << "row " << y;
            EXPECT_TRUE(row_in(y, y == eof_row ? EOF_ATTR : TEXT_ATTR)) << "row " << y;
        }
        for (int y : {0, 23, 24})
            EXPECT_EQ(screen_row(y), std::string(80, 'Z')) << "row " << y;
    }
}

TEST(DrawTextPage, APageBeforeTheEndEndsAtTheNextRow) {
    TestText text(numbered_rows("%02d\r\n", 30));
    PageEnd page = draw_text_page(text.t, text_start(text.t));
    EXPECT_FALSE(page.at_end);
    EXPECT_EQ(page.offset, 22u * 4);
    EXPECT_EQ(screen_text(0, 22, 3), "21 ");
}

TEST(DrawTextPage, NothingReachesRowTwentyThree) {
    // Row 22 holds a line of TABs that is wider than 80 cells: it goes on in the next row of
    // the text, which is not on this page, and row 23 keeps what it had.
    fill_screen('Z');
    TestText text(numbered_rows("%d\n", 21) + std::string(21, '\t') + "tail\n");
    draw_text_page(text.t, text_start(text.t));
    EXPECT_EQ(screen_row(22), std::string(80, ' '));
    EXPECT_EQ(screen_row(23), std::string(80, 'Z'));
}

TEST(DrawTextPage, ADoubleByteCharacterThatDoesNotFitStartsTheNextRow) {
    // らなければ with ら at cell 79: row 1 ends in a blank cell, row 2 begins with ら.
    TestText text(std::string(79, 'x') + "\x82\xE7\x82\xC8\x82\xAF\x82\xEA\x82\xCE");
    draw_text_page(text.t, text_start(text.t));
    EXPECT_EQ(cell_code(79, 1), 0x0020);
    EXPECT_EQ(screen_text(0, 2, 15), "らなければ[EOF]");
}

TEST(DrawTextPage, IbmExtensionCharactersArePairs) {
    TestText text("\xFA\x40\xFB\xFC");
    draw_text_page(text.t, text_start(text.t));
    EXPECT_EQ(screen_text(0, 1, 4), "ⅰ髙");
    EXPECT_EQ(cell_code(0, 1), 0x2173);
    EXPECT_EQ(cell_code(1, 1), 0x21F3);
}

struct PositionCase {
    uint64_t end, size;
    const char* shown;
};

TEST(FormatPosition, OffsetsWhileTheSizeHasFiveDigitsElsePercentAndUnit) {
    const PositionCase cases[] = {
        {0, 0, "    0/    0"},
        {14, 14, "   14/   14"},
        {154, 700, "  154/  700"},
        {99999, 99999, "99999/99999"},
        {0, 100000, "   0%/  98K"},
        {50000, 100000, "  50%/  98K"},
        {99999, 100000, "  99%/  98K"},
        {100000, 100000, " 100%/  98K"},
        {161211, 161211, " 100%/ 157K"},
        {5000, 104857600, "   0%/ 100M"},
        {44040192, 104857600, "  42%/ 100M"},
        {10239ull << 10, 10239ull << 10, " 100%/  10M"},
        {1, 5ull << 40, "   0%/5120G"},
        {1, 20000ull << 30, "   0%/  20T"},
    };
    for (const PositionCase& c : cases) {
        char shown[12];
        format_position(c.end, c.size, shown);
        EXPECT_STREQ(shown, c.shown) << c.end << "/" << c.size;
    }
}

TEST(DrawViewTitle, PathAndEncoding) {
    fill_screen('Z');
    draw_view_title("A:\\DOC\\MEMO.TXT", CODE_EUC_JP);
    EXPECT_EQ(screen_row(0), padded("A:\\DOC\\MEMO.TXT [EUC-JP]"));
    for (int x = 0; x < 24; ++x)
        EXPECT_EQ(cell_attr(x, 0), TOP_ATTR) << x;
    EXPECT_EQ(cell_attr(24, 0), TEXT_ATTR);
}

TEST(DrawViewTitle, ALongPathShowsItsEndAfterAnEllipsis) {
    // 3 + 8 * 9 + 12 = 87 characters; with " [Shift-JIS]" the title has 67 cells.
    std::string path = "A:\\" + repeat("ABCDEFG\\", 9) + "LONGNAME.TXT";
    draw_view_title(path.c_str(), CODE_SHIFT_JIS);
    std::string shown = "…" + path.substr(path.size() - 53) + " [Shift-JIS]";
    EXPECT_EQ(screen_text(0, 0, 67), shown);
    EXPECT_EQ(screen_text(67, 0, 1), " ");
}

TEST(DrawViewTitle, TheEllipsisNeverSplitsADoubleByteCharacter) {
    // Kanji directories: the cut would fall inside a character, so one more byte goes.
    std::string dir = sjis("漢字のディレクトリ");
    std::string path = "A:\\" + dir + "\\" + dir + "\\" + dir + "\\X.TXT";
    draw_view_title(path.c_str(), CODE_UTF8);
    std::string title = screen_text(0, 0, 67);
    EXPECT_EQ(title.substr(0, 3), "…");
    EXPECT_NE(title.find("X.TXT [UTF-8]"), std::string::npos);
    EXPECT_EQ(title.find('?'), std::string::npos);
}
} // namespace
