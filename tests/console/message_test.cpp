// The message row: up on row 24 in reverse red until the next key, cut by whole characters.
#include "console/colors.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "platform/pc98/keyboard.h"
#include "support/screen_text.h"

#include <gtest/gtest.h>

namespace {
class MessageRow : public ::testing::Test {
protected:
    MessageRow() {
        key_queue_clear();
        clear_screen();
        dismiss_message();
    }
    ~MessageRow() override {
        dismiss_message();
        key_queue_clear();
    }
};

TEST_F(MessageRow, StaysUpUntilTheNextKeyWhichIsStillReturned) {
    show_message(sjis("削除できません: SUB (読み出し専用)").c_str());
    EXPECT_TRUE(message_up());
    EXPECT_EQ(screen_text(0, 24, 34), "削除できません: SUB (読み出し専用)");
    EXPECT_EQ(cell_attr(0, 24), color_attr(COLOR_ERROR));
    EXPECT_EQ(screen_text(34, 24, 46), std::string(46, ' '));
    // A cleared screen loses it; the redraw puts it back while it is up.
    clear_screen();
    redraw_message();
    EXPECT_EQ(screen_text(0, 24, 6), "削除で");
    ASSERT_EQ(key_queue_push_code('q'), 0);
    EXPECT_EQ(read_key(), 'q');
    EXPECT_FALSE(message_up());
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    EXPECT_EQ(cell_attr(0, 24), color_attr(COLOR_CLEAR));
    redraw_message();
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
}

TEST_F(MessageRow, ALongTextIsCutToTheRowByWholeCharacters) {
    // 79 single-byte cells and then a kanji that would need cells 79 and 80.
    std::string text = std::string(79, 'x') + sjis("表") + "tail";
    show_message(text.c_str());
    EXPECT_EQ(screen_text(0, 24, 79), std::string(79, 'x'));
    EXPECT_EQ(screen_text(79, 24, 1), " ");
    // A control byte ends the text; a newer message replaces the older one.
    show_message("first\nsecond");
    EXPECT_EQ(screen_row(24), "first" + std::string(75, ' '));
}
} // namespace
