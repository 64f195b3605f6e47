#include "console/frame.h"
#include "console/screen.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        clear_screen();
        set_frame_color(20);
    }
};

TEST_F(Frame, HeaderBoxAndDividingLine) {
    draw_box(0, 0, 79, 5, 1);
    EXPECT_EQ(screen_row(0), "╭" + repeat("─", 78) + "╮");
    for (int y = 1; y <= 4; ++y)
        EXPECT_EQ(screen_row(y), "│" + std::string(78, ' ') + "│") << y;
    EXPECT_EQ(screen_row(5), "╰" + repeat("─", 78) + "╯");
    EXPECT_EQ(cell_attr(0, 0), 0x81);
    EXPECT_EQ(cell_attr(40, 5), 0x81);
    EXPECT_EQ(cell_attr(40, 3), 0xE1);

    draw_line(0, 2, 79, 2);
    EXPECT_EQ(screen_row(2), "├" + repeat("─", 78) + "┤");
}

TEST_F(Frame, LinesJoinByTheMergeTable) {
    draw_line(0, 5, 20, 5);
    draw_line(3, 2, 3, 8); // crosses
    draw_line(6, 5, 6, 9); // starts on it
    draw_line(9, 1, 9, 5); // ends on it
    EXPECT_EQ(screen_text(3, 5, 1), "┼");
    EXPECT_EQ(screen_text(6, 5, 1), "┬");
    EXPECT_EQ(screen_text(9, 5, 1), "┴");

    // Tees and square corners join as though the line ran on through them.
    const struct {
        uint16_t found;
        bool horizontal;
        const char* stored;
    } table[] = {
        {FRAME_TOP_RIGHT, true, "┬"},      {FRAME_BOTTOM_LEFT, false, "├"},
        {FRAME_TOP_LEFT, true, "┬"},       {FRAME_BOTTOM_RIGHT, false, "┤"},
        {FRAME_TEE_LEFT, true, "┼"},       {FRAME_TEE_LEFT, false, "┤"},
        {FRAME_TEE_UP, false, "┼"},        {FRAME_CROSS, true, "┼"},
        {FRAME_ROUND_TOP_LEFT, true, "─"}, {0x94, false, "│"},
    };
    for (const auto& t : table) {
        clear_screen();
        vram_store_code(10 * 80 + 10, t.found); // the pieces are lead bytes to put_text
        if (t.horizontal)
            draw_line(5, 10, 15, 10);
        else
            draw_line(10, 5, 10, 15);
        EXPECT_EQ(screen_text(10, 10, 1), t.stored) << std::hex << t.found << t.horizontal;
    }
}

TEST_F(Frame, LineOverTextAndHalfCharacters) {
    put_text(0, 3, "ab\x91\x95", 7);
    draw_line(0, 3, 2, 3);
    EXPECT_EQ(screen_text(0, 3, 3), "───");
    EXPECT_EQ(cell_code(3, 3), 0x75A1); // the right half stays
    EXPECT_EQ(cell_attr(1, 3), 0x81);
}

TEST_F(Frame, RejectedLinesAndOrderOfEnds) {
    EXPECT_EQ(draw_line(5, 5, 5, 5), -1);
    EXPECT_EQ(draw_line(1, 1, 3, 4), -1);
    EXPECT_EQ(screen_row(5), std::string(80, ' '));
    EXPECT_EQ(draw_line(10, 3, 2, 3), 0);
    EXPECT_EQ(screen_text(1, 3, 10), " ─────────");
    EXPECT_EQ(screen_text(11, 3, 1), " ");
}

TEST_F(Frame, LineStopsAtTheLastCell) {
    EXPECT_EQ(draw_line(0, 20, 0, 30), 0);
    for (int y = 20; y <= 24; ++y)
        EXPECT_EQ(screen_text(0, y, 1), "│");
}

TEST_F(Frame, SquareCornersAndDefaultAttribute) {
    draw_box(2, 2, 6, 4, 0);
    EXPECT_EQ(screen_text(2, 2, 5), "┌───┐");
    EXPECT_EQ(screen_text(2, 4, 5), "└───┘");
}

TEST(FrameColorDeathTest, IsSevenUntilSet) {
    // The frame color is the program's own state from its start: the check runs in a fresh
    // run of this test program (the threadsafe style starts it again), whatever earlier tests
    // of this process set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            clear_screen();
            draw_line(0, 0, 3, 0);
            std::exit(cell_attr(0, 0) == 0x07 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
