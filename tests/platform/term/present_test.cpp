// The presenter's output as a terminal reads it.
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "platform/term/glyph.h"
#include "platform/term/look.h"
#include "platform/term/present.h"
#include "platform/term/term.h"
#include "platform/term/term_caps.h"
#include "support/terminfo_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// A terminal of a single-byte character set, one byte a column: the cursor moves (CSI row ;
// column H, CSI column G, CSI count C, CR, LF), the erase to the end of the row (CSI K) and the
// repeat of the last character (CSI count b) place the bytes; every other sequence is skipped.
struct ByteTerminal {
    std::string rows[VRAM_ROWS];
    int x = 0;
    int y = 0;
    char last = ' ';

    ByteTerminal() {
        for (std::string& r : rows)
            r.assign(VRAM_COLUMNS, ' ');
    }

    void put(char c) {
        if (y < VRAM_ROWS && x < VRAM_COLUMNS)
            rows[y][x] = c;
        ++x;
        last = c;
    }

    void feed(const std::string& out) {
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r') {
                x = 0;
            } else if (out[i] == '\n') {
                ++y;
            } else if (out[i] != '\033') {
                put(out[i]);
            } else {
                size_t end = i + 2;
                while (end < out.size() && !(out[end] >= '@' && out[end] <= '~'))
                    ++end;
                int a = 0, b = 1;
                int n = std::sscanf(out.c_str() + i + 2, "%d;%d", &a, &b);
                if (out[end] == 'H') {
                    y = (n >= 1 ? a : 1) - 1;
                    x = (n == 2 ? b : 1) - 1;
                } else if (out[end] == 'G') {
                    x = (n >= 1 ? a : 1) - 1;
                } else if (out[end] == 'C') {
                    x += n >= 1 ? a : 1;
                } else if (out[end] == 'b') {
                    for (int k = n >= 1 ? a : 1; k > 0; --k)
                        put(last);
                } else if (out[end] == 'K' && y < VRAM_ROWS && x < VRAM_COLUMNS) {
                    rows[y].replace(static_cast<size_t>(x), std::string::npos,
                                    static_cast<size_t>(VRAM_COLUMNS - x), ' ');
                }
                i = end;
            }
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
    bool underline = false;
    bool blink = false;
    bool operator==(const TermCell&) const = default;
};

// Whether two cells look alike: the same, or both showing nothing but the same background (a
// space without reverse video or underline, in any color, blinking or not).
bool look_alike(const TermCell& a, const TermCell& b) {
    auto bare = [](const TermCell& c) { return c.ch == U' ' && !c.reverse && !c.underline; };
    return a == b || (bare(a) && bare(b) && a.bg == b.bg);
}

// A UTF-8 terminal as the common ones behave, erasing in the background set (bce): a character
// is as wide as glyph_width says; writing over either column of a double-width character
// blanks its other column. Any byte of a control character or sequence other than the
// presenter's (the moves, erases, repeat, attributes and character set below) is counted as a
// fault.
struct Utf8Terminal {
    TermCell cells[VRAM_ROWS][VRAM_COLUMNS];
    TermCell pen;
    int x = 0;
    int y = 0;
    char32_t last = U' ';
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
        last = c;
    }

    TermCell erased() const {
        TermCell c;
        c.bg = pen.bg;
        return c;
    }

    void sgr(const std::string& params) {
        size_t i = 0;
        do {
            int n = std::atoi(params.c_str() + i);
            if (n == 0)
                pen = TermCell{};
            else if (n == 7 || n == 27)
                pen.reverse = n == 7;
            else if (n == 4 || n == 24)
                pen.underline = n == 4;
            else if (n == 5 || n == 25)
                pen.blink = n == 5;
            else if (n >= 30 && n <= 37)
                pen.fg = n - 30;
            else if (n >= 40 && n <= 47)
                pen.bg = n - 40;
            else
                ++faults;
            i = params.find(';', i);
        } while (i != std::string::npos && ++i);
    }

    size_t csi(const std::string& out, size_t i) {
        size_t end = i;
        while (end < out.size() && ((out[end] >= '0' && out[end] <= '9') || out[end] == ';'))
            ++end;
        std::string params = out.substr(i, end - i);
        char final = end < out.size() ? out[end] : 0;
        int count = params.empty() ? 1 : std::atoi(params.c_str());
        if (final == 'H') {
            int row = 1, column = 1;
            std::sscanf(params.c_str(), "%d;%d", &row, &column);
            y = row - 1;
            x = column - 1;
        } else if (final == 'G') {
            x = count - 1;
        } else if (final == 'C') {
            x += count;
        } else if (final == 'b') {
            for (int k = 0; k < count; ++k)
                print(last);
        } else if (final == 'K' && params.empty() && y < VRAM_ROWS && x < VRAM_COLUMNS) {
            blank_wide_at(x);
            for (int cx = x; cx < VRAM_COLUMNS; ++cx)
                cells[y][cx] = erased();
        } else if (final == 'J' && (params.empty() || params == "2")) {
            // The whole screen, or from the cursor on.
            for (int cy = params.empty() ? y : 0; cy < VRAM_ROWS; ++cy)
                for (int cx = cy == y && params.empty() ? x : 0; cx < VRAM_COLUMNS; ++cx)
                    cells[cy][cx] = erased();
        } else if (final == 'm') {
            sgr(params);
        } else {
            ++faults;
        }
        return end;
    }

    void feed(const std::string& out) {
        for (size_t i = 0; i < out.size(); ++i) {
            auto b = static_cast<unsigned char>(out[i]);
            if (b == 0x0F) // shift in: the ASCII character set, which the presenter never leaves
                continue;
            if (b == '\r' || b == '\n') {
                if (b == '\r')
                    x = 0;
                else if (++y >= VRAM_ROWS)
                    ++faults;
                continue;
            }
            if (b == 0x1B) {
                if (i + 1 < out.size() && out[i + 1] == '[')
                    i = csi(out, i + 2);
                else if (i + 2 < out.size() && out[i + 1] == '(' && out[i + 2] == 'B')
                    i += 2; // the ASCII character set, which the presenter never leaves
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
// blank where a cell is hidden; without color, no color at all.
void expected_screen(TermCell want[VRAM_ROWS][VRAM_COLUMNS], bool color) {
    uint16_t codes[VRAM_CELLS];
    for (int i = 0; i < VRAM_CELLS; ++i)
        codes[i] = vram_code(i);
    auto cell_of = [color](char32_t ch, uint8_t attr) {
        Look l = look_of(attr);
        bool hidden = l.flags & LOOK_HIDDEN;
        TermCell c;
        c.ch = hidden ? U' ' : ch;
        c.fg = !color ? -1 : hidden ? 7 : l.color;
        c.bg = color ? 0 : -1;
        c.reverse = !hidden && (l.flags & LOOK_REVERSE);
        c.underline = !hidden && (l.flags & LOOK_UNDERLINE);
        c.blink = !hidden && (l.flags & LOOK_BLINK);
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

std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// Random changes, a present after each round, on the presenter started on the pipe
// `fds`: "" when the terminal always showed the video memory, cell for cell, else what
// differed first.
std::string random_rounds(const int fds[2], bool color) {
    const uint8_t ATTRS[] = {0xE1, 0x81, 0x85, 0xA5, 0xC5, 0xE5, 0x25, 0xE0,
                             0x07, 0x41, 0x09, 0x23, 0x2D, 0xC1, 0xC3};
    present_start(fds[1], "UTF-8", color);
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
            if (pick % 4 == 0) {
                // A pair of halves, often of a character whose width is not certain.
                uint16_t left = static_cast<uint16_t>((pick >> 3) % 94 + 0x21) << 8 |
                                static_cast<uint16_t>(pick % 2 ? 0x01 + (pick >> 5) % 94 : 0x08);
                vram_store_code(i, left);
                vram_store_code(i + 1, static_cast<uint16_t>(left + 0x80));
            } else if (pick % 4 == 1) {
                vram_store_code(i, static_cast<uint16_t>(pick >> 4 & 0xFF));
            } else if (pick % 4 == 2) {
                // A run of one character in one look, as frames, rules and blanks are.
                const uint16_t RUNS[] = {0x20, 0x95, 0x96, '=', 0x2101};
                uint16_t code = RUNS[(pick >> 4) % 5];
                uint8_t attr = ATTRS[(pick >> 8) % sizeof ATTRS];
                int length = static_cast<int>((pick >> 12) % 70);
                for (int k = 0; k < length && i + k < VRAM_CELLS; ++k) {
                    vram_store_code(i + k, code == 0x2101 && k % 2 ? 0x2181 : code);
                    vram_store_attr(i + k, attr);
                }
            } else {
                vram_store_attr(i, ATTRS[(pick >> 4) % sizeof ATTRS]);
            }
        }
        term_present();
        t.feed(read_all(fds[0]));
        TermCell want[VRAM_ROWS][VRAM_COLUMNS];
        expected_screen(want, color);
        char why[160];
        if (t.faults != 0) {
            std::snprintf(why, sizeof why, "round %d: %d faults", round, t.faults);
            return why;
        }
        for (int y = 0; y < VRAM_ROWS; ++y)
            for (int x = 0; x < VRAM_COLUMNS; ++x)
                if (!look_alike(t.cells[y][x], want[y][x])) {
                    const TermCell& c = t.cells[y][x];
                    const TermCell& w = want[y][x];
                    std::snprintf(why, sizeof why,
                                  "round %d cell %d, %d: shows U+%X fg %d bg %d rev %d ul %d, "
                                  "wanted U+%X fg %d bg %d rev %d ul %d",
                                  round, x, y, static_cast<unsigned>(c.ch), c.fg, c.bg, c.reverse,
                                  c.underline, static_cast<unsigned>(w.ch), w.fg, w.bg, w.reverse,
                                  w.underline);
                    return why;
                }
    }
    return "";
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
        return read_all(fds[0]);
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
    EXPECT_EQ(random_rounds(fds, true), "");
}

// The same with the sequences of a terminfo entry, which the presenter uses where they cost
// less: the column set, the step forward, the erase to the end of the row, the repeat of a
// character, attributes switched off one by one, a clear that erases in color. Each runs in a
// child process of its own, so that no other test meets the entry.
TEST_F(Present, WithATerminfoEntryTheTerminalStillShowsEveryCell) {
    struct Case {
        const char* term;
        bool color;
    };
    for (Case c : {Case{"xterm-256color", true}, Case{"xterm-256color", false},
                   Case{"vt100", false}, Case{"tmux-256color", true}}) {
        if (!has_terminfo_entry(c.term)) {
            ADD_FAILURE() << "no terminfo entry for " << c.term;
            continue;
        }
        EXPECT_EXIT(
            {
                setenv("TERM", c.term, 1);
                term_caps_load(fds[1]);
                std::string why = random_rounds(fds, c.color);
                std::fputs(why.c_str(), stderr);
                std::exit(why.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.term << (c.color ? " in color" : " without color");
    }
}
} // namespace
