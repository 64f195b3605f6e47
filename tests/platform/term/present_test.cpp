// The presenter's output as a terminal reads it.
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "platform/term/glyph.h"
#include "platform/term/look.h"
#include "platform/term/present.h"
#include "platform/term/term.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// A terminal of a single-byte character set, one byte a column: the cursor moves (CSI row ;
// column H, CSI column G) place the bytes, every other sequence is skipped.
struct ByteTerminal {
    std::string rows[VRAM_ROWS];
    int x = 0;
    int y = 0;

    ByteTerminal() {
        for (std::string& r : rows)
            r.assign(VRAM_COLUMNS, ' ');
    }

    void feed(const std::string& out) {
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '\033') {
                if (y < VRAM_ROWS && x < VRAM_COLUMNS)
                    rows[y][x] = out[i];
                ++x;
                continue;
            }
            size_t end = i + 2;
            while (end < out.size() && !(out[end] >= '@' && out[end] <= '~'))
                ++end;
            if (out[end] == 'H') {
                int row = 1, column = 1;
                std::sscanf(out.c_str() + i + 2, "%d;%d", &row, &column);
                y = row - 1;
                x = column - 1;
            } else if (out[end] == 'G') {
                int column = 1;
                std::sscanf(out.c_str() + i + 2, "%d", &column);
                x = column - 1;
            }
            i = end;
        }
    }
};

// What a cell of a UTF-8 terminal shows: a character (0 for the second column of a
// double-width one) and the attributes the presenter sets.
struct TermCell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
    bool reverse = false;
    bool operator==(const TermCell&) const = default;
};

// A UTF-8 terminal as the common ones behave: a character is as wide as glyph_width says;
// writing over either column of a double-width character blanks its other column. Any byte
// of a control character other than the presenter's CSI sequences is counted as a fault.
struct Utf8Terminal {
    TermCell cells[VRAM_ROWS][VRAM_COLUMNS];
    TermCell pen;
    int x = 0;
    int y = 0;
    int faults = 0;

    void blank_wide_at(int cx) {
        TermCell* row = cells[y];
        if (row[cx].ch == 0 && cx > 0)
            row[cx - 1].ch = U' ';
        if (cx + 1 < VRAM_COLUMNS && row[cx + 1].ch == 0)
            row[cx + 1].ch = U' ';
    }

    void print(char32_t c) {
        int w = glyph_width(c);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || w == 0 || y >= VRAM_ROWS ||
            x + w > VRAM_COLUMNS) {
            ++faults;
            return;
        }
        for (int k = 0; k < w; ++k)
            blank_wide_at(x + k);
        TermCell cell = pen;
        cell.ch = c;
        cells[y][x] = cell;
        if (w == 2) {
            cell.ch = 0;
            cells[y][x + 1] = cell;
        }
        x += w;
    }

    void sgr(const std::string& params) {
        size_t i = 0;
        do {
            int n = std::atoi(params.c_str() + i);
            if (n == 0)
                pen = TermCell{};
            else if (n == 7)
                pen.reverse = true;
            else if (n >= 30 && n <= 37)
                pen.fg = n - 30;
            else if (n >= 40 && n <= 47)
                pen.bg = n - 40;
            i = params.find(';', i);
        } while (i != std::string::npos && ++i);
    }

    size_t csi(const std::string& out, size_t i) {
        size_t end = i;
        while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
            ++end;
        std::string params = out.substr(i, end - i);
        char final = end < out.size() ? out[end] : 0;
        if (final == 'H') {
            int row = 1, column = 1;
            std::sscanf(params.c_str(), "%d;%d", &row, &column);
            y = row - 1;
            x = column - 1;
        } else if (final == 'G') {
            int column = 1;
            std::sscanf(params.c_str(), "%d", &column);
            x = column - 1;
        } else if (final == 'J' && params == "2") {
            for (auto& row : cells)
                for (TermCell& c : row)
                    c = TermCell{};
        } else if (final == 'm') {
            sgr(params);
        } else if (final != 'J') {
            ++faults;
        }
        return end;
    }

    void feed(const std::string& out) {
        for (size_t i = 0; i < out.size(); ++i) {
            auto b = static_cast<unsigned char>(out[i]);
            if (b == 0x1B) {
                if (i + 1 < out.size() && out[i + 1] == '[')
                    i = csi(out, i + 2);
                else
                    ++faults;
                continue;
            }
            int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
            if (more < 0 || i + more >= out.size() + (more ? 0 : 1)) {
                ++faults;
                continue;
            }
            char32_t c = more ? b & (0x3F >> more) : b;
            for (int k = 1; k <= more; ++k)
                c = c << 6 | (static_cast<unsigned char>(out[i + k]) & 0x3F);
            i += static_cast<size_t>(more);
            print(c);
        }
    }
};

// What the terminal should show for the video memory: the glyph of every cell in its look,
// blank where a cell is hidden.
void expected_screen(TermCell want[VRAM_ROWS][VRAM_COLUMNS]) {
    uint16_t codes[VRAM_CELLS];
    for (int i = 0; i < VRAM_CELLS; ++i)
        codes[i] = vram_code(i);
    auto cell_of = [](char32_t ch, uint8_t attr) {
        Look l = look_of(attr);
        TermCell c;
        c.ch = l.flags & LOOK_HIDDEN ? U' ' : ch;
        c.fg = l.flags & LOOK_HIDDEN ? 7 : l.color;
        c.bg = 0;
        c.reverse = (l.flags & (LOOK_HIDDEN | LOOK_REVERSE)) == LOOK_REVERSE;
        return c;
    };
    for (int y = 0; y < VRAM_ROWS; ++y) {
        for (int x = 0; x < VRAM_COLUMNS;) {
            int i = y * VRAM_COLUMNS + x;
            Glyph g = glyph_at(codes, i);
            TermCell* row = want[y];
            if (g.cells == 2 && !g.right) {
                bool hidden = !(vram_attr(i) & 1) || !(vram_attr(i + 1) & 1);
                row[x] = cell_of(hidden ? U' ' : g.left, vram_attr(i));
                row[x + 1] = cell_of(hidden ? U' ' : 0, hidden ? vram_attr(i + 1) : vram_attr(i));
            } else {
                row[x] = cell_of(g.left, vram_attr(i));
                if (g.cells == 2)
                    row[x + 1] = cell_of(g.right, vram_attr(i + 1));
            }
            x += g.cells;
        }
    }
}

class Present : public ::testing::Test {
protected:
    int fds[2] = {-1, -1};

    void SetUp() override {
        ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
        clear_screen();
    }
    void TearDown() override {
        present_stop();
        close(fds[0]);
        close(fds[1]);
    }
    std::string sent() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

TEST_F(Present, CharacterTheLocaleLacksKeepsTheCellsItStandsFor) {
    // 装 (a pair), "A"; then "B" after the ruled line piece ─.
    vram_store_code(0, 0x7521);
    vram_store_code(1, 0x75A1);
    vram_store_code(2, 'A');
    vram_store_code(VRAM_COLUMNS, 0x95);
    vram_store_code(VRAM_COLUMNS + 1, 'B');
    present_start(fds[1], "ISO-8859-1", false);
    present_resize(VRAM_COLUMNS, VRAM_ROWS);
    term_present();
    ByteTerminal t;
    t.feed(sent());
    EXPECT_EQ(t.rows[0].substr(0, 4), "??A ");
    EXPECT_EQ(t.rows[1].substr(0, 3), "?B ");
}

// Random changes, a present after each round: the terminal always shows the video memory,
// cell for cell, though only the changes are sent.
TEST_F(Present, OnlyChangesAreSentAndTheTerminalShowsEveryCell) {
    const uint8_t ATTRS[] = {0xE1, 0x81, 0x85, 0xA5, 0xC5, 0xE5, 0x25, 0xE0, 0x07, 0x41};
    present_start(fds[1], "UTF-8", true);
    present_resize(VRAM_COLUMNS, VRAM_ROWS);
    Utf8Terminal t;
    uint32_t seed = 2024;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        for (int n = next() % 40; n >= 0; --n) {
            int i = static_cast<int>(next() % VRAM_CELLS);
            uint32_t pick = next();
            if (pick % 3 == 0) {
                // A pair of halves, often of a character whose width is not certain.
                uint16_t left = static_cast<uint16_t>((pick >> 3) % 94 + 0x21) << 8 |
                                static_cast<uint16_t>(pick % 2 ? 0x01 + (pick >> 5) % 94 : 0x08);
                vram_store_code(i, left);
                vram_store_code(i + 1, static_cast<uint16_t>(left + 0x80));
            } else if (pick % 3 == 1) {
                vram_store_code(i, static_cast<uint16_t>(pick >> 4 & 0xFF));
            } else {
                vram_store_attr(i, ATTRS[(pick >> 4) % sizeof ATTRS]);
            }
        }
        term_present();
        t.feed(sent());
        TermCell want[VRAM_ROWS][VRAM_COLUMNS];
        expected_screen(want);
        ASSERT_EQ(t.faults, 0) << "round " << round;
        for (int y = 0; y < VRAM_ROWS; ++y)
            for (int x = 0; x < VRAM_COLUMNS; ++x)
                ASSERT_TRUE(t.cells[y][x] == want[y][x])
                    << "round " << round << " cell " << x << ", " << y << ": shows U+" << std::hex
                    << static_cast<uint32_t>(t.cells[y][x].ch) << ", wanted U+"
                    << static_cast<uint32_t>(want[y][x].ch);
    }
}
} // namespace
