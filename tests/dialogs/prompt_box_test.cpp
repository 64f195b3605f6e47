#include "console/screen.h"
#include "core/texts.h"
#include "dialogs/key_script.h"
#include "dialogs/prompt.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
constexpr uint16_t BACKGROUND = 'x';

void fill_screen() {
    for (int i = 0; i < VRAM_CELLS; ++i) {
        vram_store_code(i, BACKGROUND);
        vram_store_attr(i, 0x41);
    }
}

TEST(PromptBox, DrawsTheWindowAndReturnsTheEditorsResult) {
    fill_screen();
    script({'a', KEY_ENTER});
    DosText text = "";
    EXPECT_EQ(prompt_box(MSG_MKDIR, text), 1);
    EXPECT_STREQ(text, "a");

    EXPECT_EQ(screen_text(10, 8, 61), "╭" + repeat("─", 59) + "╮");
    EXPECT_EQ(screen_text(10, 16, 61), "╰" + repeat("─", 59) + "╯");
    for (int y = 9; y <= 15; ++y) {
        EXPECT_EQ(screen_text(10, y, 1), "│") << y;
        EXPECT_EQ(screen_text(70, y, 1), "│") << y;
        EXPECT_EQ(cell_code(9, y), BACKGROUND) << y; // nothing outside the window
        EXPECT_EQ(cell_code(71, y), BACKGROUND) << y;
    }
    struct Run {
        int x, y, cells;
        std::string text;
    };
    const std::string spaces(59, ' ');
    const Run runs[] = {
        {11, 9, 59, spaces},
        {11, 10, 1, " "},
        {12, 10, 38, "作成するディレクトリ名を入力して下さい"},
        {50, 10, 20, spaces.substr(0, 20)},
        {11, 11, 59, spaces},
        {11, 12, 59, " a" + spaces.substr(0, 57)},
        {11, 13, 59, spaces},
        {11, 14, 24, spaces.substr(0, 24)},
        {35, 14, 10, "ESC : 中止"},
        {45, 14, 25, spaces.substr(0, 25)},
        {11, 15, 59, spaces},
    };
    for (const Run& r : runs)
        EXPECT_EQ(screen_text(r.x, r.y, r.cells), r.text) << r.x << ", " << r.y;
    // The body in color 23 (white), the field in 112 (reverse white), the cursor in 64.
    EXPECT_EQ(cell_attr(11, 10), 0xE1);
    EXPECT_EQ(cell_attr(11, 12), 0xE1);
    EXPECT_EQ(cell_attr(12, 12), 0xE5);
    EXPECT_EQ(cell_attr(13, 12), 0x85);
    EXPECT_EQ(cell_attr(67, 12), 0xE5);
    EXPECT_EQ(cell_attr(68, 12), 0xE1);
    EXPECT_EQ(cell_attr(35, 14), 0xE1);
}

TEST(PromptBox, EscKeepsTheDefaultText) {
    script({KEY_LEFT, KEY_LEFT, KEY_ESC});
    DosText text = "OLD.TXT";
    EXPECT_EQ(prompt_box(MSG_RENAME, text), -1);
    EXPECT_STREQ(text, "OLD.TXT");
}
} // namespace
