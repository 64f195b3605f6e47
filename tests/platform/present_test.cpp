// The presenter's output as a terminal reads it.
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "platform/term/present.h"
#include "platform/term/term.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
// A terminal of a single-byte character set, one byte a column: the cursor moves (CSI row ;
// column H) place the bytes, every other sequence is skipped.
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
            }
            i = end;
        }
    }
};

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
} // namespace
