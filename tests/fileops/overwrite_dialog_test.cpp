// The overwrite dialog: its window, its keys, and the policy each answer gives.
#include "fileops/overwrite_dialog.h"
#include "support/fileops_fixture.h"
#include "support/screen_text.h"

namespace {
using OverwriteDialogTest = FileopsTest;

TEST_F(OverwriteDialogTest, KeysMoveTheSelectionAndOnlyEnterAccepts) {
    struct Case {
        std::initializer_list<KeyCode> keys;
        int16_t result;
        CopyPolicy choice; // COPY_ASK: untouched
    } cases[] = {
        {{KEY_ENTER}, 0, COPY_WHEN_NEWER},
        {{KEY_UP, KEY_ENTER}, 0, COPY_WHEN_NEWER},
        {{KEY_DOWN, KEY_ENTER}, 0, COPY_OVERWRITE},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, 0, COPY_KEEP},
        {{KEY_ESC_DOWN, KEY_X_DOWN, KEY_X_UP, KEY_ENTER}, 0, COPY_OVERWRITE},
        {{KEY_DOWN, KEY_DOWN, KEY_ESC_UP, KEY_ENTER}, 0, COPY_OVERWRITE},
        {{'O', KEY_ENTER}, 0, COPY_OVERWRITE},
        {{'o', 'u', KEY_ENTER}, 0, COPY_WHEN_NEWER},
        {{'N', KEY_ENTER}, 0, COPY_KEEP},
        {{'n', 'O', KEY_ENTER}, 0, COPY_OVERWRITE},
        {{'U', KEY_ENTER}, 0, COPY_WHEN_NEWER},
        {{'x', 'Y', ' ', KEY_DOWN, KEY_ENTER}, 0, COPY_OVERWRITE},
        {{KEY_ESC}, 1, COPY_ASK},
        {{'Q'}, 1, COPY_ASK},
        {{'q'}, 1, COPY_ASK},
        {{'O', KEY_ESC}, 1, COPY_ASK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case ending in result " << c.result << " choice "
                                        << c.choice << ", keys " << c.keys.size());
        press(c.keys);
        CopyPolicy choice = COPY_ASK;
        EXPECT_EQ(ask_overwrite("SRC.TXT", choice), c.result);
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(key_queue_count(), 0);
    }
}

TEST_F(OverwriteDialogTest, TheWindowShowsTheNameAndTheSelectedOption) {
    press({'O', KEY_ESC});
    CopyPolicy choice = COPY_ASK;
    ask_overwrite("README", choice);
    EXPECT_EQ(screen_text(25, 7, 31), "╭" + repeat("─", 29) + "╮");
    EXPECT_EQ(screen_text(25, 18, 31), "╰" + repeat("─", 29) + "╯");
    EXPECT_EQ(screen_text(27, 8, 26), "同名のファイルが存在します");
    EXPECT_EQ(screen_text(35, 10, 15), "[README       ]");
    EXPECT_EQ(screen_text(29, 12, 20), "U:新しいとき複写する");
    EXPECT_EQ(screen_text(29, 13, 20), "O:上書きで複写する  ");
    EXPECT_EQ(screen_text(29, 14, 20), "N:複写しない        ");
    EXPECT_EQ(screen_text(35, 16, 10), "ESC : 中止");
    EXPECT_EQ(screen_text(26, 17, 29), repeat(" ", 29));
    // O moved the selection there; the cancel left it drawn.
    for (int x = 29; x < 49; ++x) {
        EXPECT_EQ(cell_attr(x, 12), color_attr(23));
        EXPECT_EQ(cell_attr(x, 13), color_attr(96));
        EXPECT_EQ(cell_attr(x, 14), color_attr(23));
    }
}
} // namespace
