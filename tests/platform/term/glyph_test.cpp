// The glyphs the terminal shows for the cells of the text video memory.
#include "platform/pc98/vram.h"
#include "platform/sjis.h"
#include "platform/term/glyph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

namespace {
struct Screen {
    uint16_t codes[VRAM_CELLS];
    Screen() {
        for (uint16_t& c : codes)
            c = 0x20;
    }
};

// Pointer to code point, read from the WHATWG JIS X 0208 index.
std::map<int, char32_t> read_index() {
    std::map<int, char32_t> index;
    FILE* f = std::fopen(JD_TEST_DATA "/index-jis0208.txt", "r");
    if (!f)
        return index;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        int pointer;
        unsigned code;
        if (line[0] != '#' && std::sscanf(line, "%d 0x%x", &pointer, &code) == 2)
            index.emplace(pointer, static_cast<char32_t>(code));
    }
    std::fclose(f);
    return index;
}

// The glyph of the pair that put_text stores for the Shift-JIS code `sjis`.
Glyph glyph_of_pair(uint16_t jis) {
    Screen s;
    uint16_t left = static_cast<uint16_t>((jis & 0xFF) * 256 + (jis >> 8) - 0x20);
    s.codes[100] = left;
    s.codes[101] = static_cast<uint16_t>(left + 0x80);
    return glyph_at(s.codes, 100);
}

int glyph_columns(const Glyph& g) {
    return glyph_width(g.left) + (g.right ? glyph_width(g.right) : 0);
}

TEST(Glyph, EveryAcceptedPairShowsItsCharacterOverExactlyTwoCells) {
    std::map<int, char32_t> index = read_index();
    ASSERT_GT(index.size(), 7000u);
    int checked = 0;
    for (int first = 0x81; first <= 0xFC; ++first) {
        for (int second = 0x40; second <= 0xFC; ++second) {
            uint16_t jis = sjis_to_jis(static_cast<uint16_t>(first * 256 + second));
            if (jis == 0)
                continue;
            int row = (jis >> 8) - 0x20;
            int pointer = (row - 1) * 94 + (jis & 0xFF) - 0x21;
            Glyph g = glyph_of_pair(jis);
            SCOPED_TRACE(testing::Message() << std::hex << "Shift-JIS 0x" << first * 256 + second);
            EXPECT_EQ(g.cells, 2);
            EXPECT_EQ(glyph_columns(g), 2);
            auto it = index.find(pointer);
            if (it != index.end()) {
                EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(it->second));
            } else if (row < 9 || row > 12) {
                EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(GLYPH_MISSING_WIDE));
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 94 * 94 + 3 * 188); // JIS X 0208 and the IBM rows of 0xFA-0xFC
}

TEST(Glyph, IbmExtensionCharactersShowLikeTheirNecSelectedTwins) {
    const std::pair<uint16_t, char32_t> cases[] = {
        {0xFA40, U'ⅰ'}, {0xEEEF, U'ⅰ'}, // the IBM code and the NEC-selected one
        {0xFA42, U'ⅲ'}, {0xFB9C, U'蕫'}, {0xFAB1, U'﨑'}, {0xFBFC, U'髙'}, {0xFC4B, U'黑'},
    };
    for (auto [code, shown] : cases) {
        Glyph g = glyph_of_pair(sjis_to_jis(code));
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << code);
        EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(shown));
        EXPECT_EQ(g.cells, 2);
    }
}

struct PairCase {
    uint16_t sjis;
    char32_t left, right;
};

TEST(Glyph, PcNineEightRowsShowTheirUnicodeCounterparts) {
    const PairCase cases[] = {
        {0x8541, U'"', U' '},            // row 9: half-width ASCII
        {0x857B, U'¥', U' '},            // row 9: the yen sign of JIS X 0201
        {0x859F, U'｡', U' '},            // row 10: half-width katakana
        {0x85E3, U'ｳ', U'ﾞ'},            // row 10: ｳﾞ in two cells
        {0x85FC, U'ﾎ', U'ﾟ'},            // row 10: ﾎﾟ
        {0x85DE, U'ヰ', 0},              // row 10: full-width stand-in for the half-width ヰ
        {0x8643, U'─', U' '},            // row 11: half-width ruled-line piece
        {0x86A2, U'─', U'─'},            // row 12: the piece SAMPLE2.TXT draws its rule with
        {0x86A3, U'━', U'━'},            // row 12: heavy
        {0x86A4, U'│', U' '},            // row 12: vertical, nothing to its right
        {0x86AE, U'┌', U'─'},            // row 12: a corner continues to the right
        {0x86B2, U'┐', U' '},            // row 12: and one that ends at its centre
        {0x86ED, U'╋', U'━'},            // row 12: the last piece
        {0x869F, GLYPH_MISSING_WIDE, 0}, // row 12: an empty cell of the row
        {0x8740, U'①', U' '},            // row 13 through code page 932
        {0x875F, U'㍉', 0},
        {0x889F, U'亜', 0},
        {0x849F, U'─', U'─'}, // row 8: JIS X 0208's own ruled lines join the same way
    };
    for (const PairCase& c : cases) {
        Glyph g = glyph_of_pair(sjis_to_jis(c.sjis));
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.sjis);
        EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(c.left));
        EXPECT_EQ(static_cast<uint32_t>(g.right), static_cast<uint32_t>(c.right));
        EXPECT_EQ(g.cells, 2);
    }
}

struct SingleCase {
    uint16_t code;
    char32_t shown;
};

TEST(Glyph, SingleWidthCodes) {
    const SingleCase cases[] = {
        {0x20, U' '},
        {0x41, U'A'},
        {0x5C, U'\\'},
        {0x7E, U'~'},
        {0xA1, U'｡'},
        {0xBC, U'ｼ'},
        {0xDF, U'ﾟ'},
        {0x8F, U'┼'},
        {0x90, U'┴'},
        {0x91, U'┬'},
        {0x92, U'┤'},
        {0x93, U'├'},
        {0x95, U'─'},
        {0x96, U'│'},
        {0x98, U'┌'},
        {0x99, U'┐'},
        {0x9A, U'└'},
        {0x9B, U'┘'},
        {0x9C, U'╭'},
        {0x9D, U'╮'},
        {0x9E, U'╰'},
        {0x9F, U'╯'},
        {0x94, GLYPH_PLACEHOLDER},
        {0x97, GLYPH_PLACEHOLDER},
        {0x00, GLYPH_PLACEHOLDER},
        {0x01, GLYPH_PLACEHOLDER},
        {0x1B, GLYPH_PLACEHOLDER},
        {0x7F, GLYPH_PLACEHOLDER},
        {0x80, GLYPH_PLACEHOLDER},
        {0xA0, GLYPH_PLACEHOLDER},
        {0xE0, GLYPH_PLACEHOLDER},
        {0xFF, GLYPH_PLACEHOLDER},
    };
    for (const SingleCase& c : cases) {
        Screen s;
        s.codes[5] = c.code;
        Glyph g = glyph_at(s.codes, 5);
        EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(c.shown)) << c.code;
        EXPECT_EQ(g.right, 0u) << c.code;
        EXPECT_EQ(g.cells, 1) << c.code;
        EXPECT_EQ(glyph_width(g.left), 1) << c.code;
    }
}

struct BrokenCase {
    const char* what;
    int index;
    std::vector<uint16_t> codes;
    int probe;
};

TEST(Glyph, BrokenPairsShowSingleWidthPlaceholders) {
    const BrokenCase cases[] = {
        {"left half alone", 10, {0x7521, 0x0041}, 10},
        {"right half alone", 10, {0x0041, 0x75A1}, 11},
        {"left half at the end of a row", 79, {0x7521, 0x75A1}, 79},
        {"its right half at the start of the next", 79, {0x7521, 0x75A1}, 80},
        {"invalid pair, left", 10, {0xFFE0, 0x0060}, 10},
        {"invalid pair, right", 10, {0xFFE0, 0x0060}, 11},
        {"invalid pair split across rows", 79, {0xFFE0, 0x0060}, 80},
        {"two left halves", 10, {0x7521, 0x5623}, 10},
        {"a right half of another character", 10, {0x7521, 0x56A3}, 10},
    };
    for (const BrokenCase& c : cases) {
        Screen s;
        for (size_t k = 0; k < c.codes.size(); ++k)
            s.codes[c.index + static_cast<int>(k)] = c.codes[k];
        Glyph g = glyph_at(s.codes, c.probe);
        EXPECT_EQ(static_cast<uint32_t>(g.left), static_cast<uint32_t>(GLYPH_PLACEHOLDER))
            << c.what;
        EXPECT_EQ(g.cells, 1) << c.what;
    }
}

TEST(Glyph, BackquoteAfterAnythingButTheInvalidLeftIsItself) {
    Screen s;
    s.codes[10] = 0x0041;
    s.codes[11] = 0x0060;
    EXPECT_EQ(static_cast<uint32_t>(glyph_at(s.codes, 11).left), static_cast<uint32_t>(U'`'));
}

// Walking a row glyph by glyph covers exactly its 80 cells, whatever the row holds.
TEST(Glyph, EveryRowIsCoveredExactly) {
    Screen s;
    uint32_t seed = 12345;
    for (int i = 0; i < VRAM_CELLS; ++i) {
        seed = seed * 1103515245u + 12345u;
        uint16_t pick = static_cast<uint16_t>(seed >> 16);
        if (pick % 3 == 0 && i % VRAM_COLUMNS < VRAM_COLUMNS - 1) {
            uint16_t left =
                static_cast<uint16_t>(((pick >> 2) % 94 + 0x21) * 256 + (pick % 94) + 1);
            s.codes[i] = left;
            s.codes[++i] = static_cast<uint16_t>(left + 0x80);
        } else {
            s.codes[i] = pick % 2 ? static_cast<uint16_t>(pick & 0xFF) : pick;
        }
    }
    for (int y = 0; y < VRAM_ROWS; ++y) {
        int x = 0;
        while (x < VRAM_COLUMNS) {
            Glyph g = glyph_at(s.codes, y * VRAM_COLUMNS + x);
            ASSERT_TRUE(g.cells == 1 || g.cells == 2);
            ASSERT_EQ(glyph_columns(g), g.cells) << "row " << y << " column " << x;
            x += g.cells;
        }
        EXPECT_EQ(x, VRAM_COLUMNS) << "row " << y;
    }
}
} // namespace
